// The device requests: keyboard, pointer and modifier mappings, keyboard and pointer control,
// Bell, GetMotionEvents and QueryKeymap.
#include "core/input/device_requests.h"

#include <cstring>
#include <vector>

#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/input/input_hooks.h"
#include "core/input/sprite.h"
#include "core/input/xkb_hooks.h"
#include "core/lbx_hooks.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "os/alloc.h"
#include "wire/xproto.h"

namespace {

constexpr std::uint8_t MappingSuccess = 0;
constexpr std::uint8_t MappingBusy = 1;
constexpr std::uint8_t MappingFailed = 2;

bool KeyDown(const KeyClassRec *key, unsigned code) {
    return (key->down[code >> 3] & (1u << (code & 7))) != 0;
}

// SetModifierMapping's and SetPointerMapping's reply: the status alone.
template <class Reply> void SendStatusReply(ClientPtr client, std::uint8_t status) {
    Reply reply;
    StartReply(reply, client, 0);
    reply.status = status;
    WriteReplyToClient(client, sizeof reply, &reply);
}

} // namespace

int ProcSetModifierMapping(ClientPtr client) {
    const auto request = RequestFields<wire::xproto::SetModifierMappingRequest>(client);
    KeyClassRec *key = inputInfo.keyboard->key;
    const unsigned n = request.keycodes_per_modifier;
    if (RequestLength(client) != 2 * n + 1) {
        return BadLength;
    }
    const std::uint8_t *codes = RequestData<wire::xproto::SetModifierMappingRequest>(client);
    for (int i = static_cast<int>(8 * n) - 1; i >= 0; --i) {
        if (codes[i] != 0 &&
            (codes[i] < key->curKeySyms.minKeyCode || codes[i] > key->curKeySyms.maxKeyCode)) {
            client->errorValue = codes[i];
            return BadValue;
        }
    }
    // A held key may not change its modifier row.
    std::uint8_t newMap[256] = {};
    for (unsigned i = 0; i < 8 * n; ++i) {
        if (codes[i] != 0) {
            newMap[codes[i]] = static_cast<std::uint8_t>(newMap[codes[i]] | (1u << (i / n)));
        }
    }
    std::uint8_t status = MappingSuccess;
    for (unsigned code = 8; code < 256; ++code) {
        if (KeyDown(key, code) && key->modifierMap[code] != newMap[code]) {
            status = MappingBusy;
            break;
        }
    }
    for (unsigned i = 0; status == MappingSuccess && i < 8 * n; ++i) {
        if (codes[i] != 0 && !IsLegalModifier(codes[i], inputInfo.keyboard)) {
            status = MappingFailed;
        }
    }
    if (status == MappingSuccess) {
        std::uint8_t *copy = nullptr;
        if (n != 0) {
            copy = static_cast<std::uint8_t *>(ServerAlloc(8 * n));
            if (copy == nullptr) {
                return BadAlloc;
            }
            std::memcpy(copy, codes, 8 * n);
        }
        ServerFree(key->modifierKeyMap);
        key->modifierKeyMap = copy;
        key->maxKeysPerModifier = static_cast<std::uint8_t>(n);
        std::memcpy(key->modifierMap, newMap, sizeof newMap);
        lbxCoreHooks.discardModifierMapTag();
        SendMappingNotify(0, 0, 0, client);
    }
    SendStatusReply<wire::xproto::SetModifierMappingReply>(client, status);
    return client->noClientException;
}

int ProcGetModifierMapping(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    KeyClassRec *key = inputInfo.keyboard->key;
    const unsigned n = key->maxKeysPerModifier;
    wire::xproto::GetModifierMappingReply reply;
    StartReply(reply, client, 2 * n);
    reply.keycodes_per_modifier = static_cast<std::uint8_t>(n);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (n != 0) {
        WriteReplyData(client, static_cast<int>(8 * n), key->modifierKeyMap, nullptr);
    }
    return client->noClientException;
}

int ProcChangeKeyboardMapping(ClientPtr client) {
    const auto request = RequestFields<wire::xproto::ChangeKeyboardMappingRequest>(client);
    KeyClassRec *key = inputInfo.keyboard->key;
    const std::uint32_t length = RequestLength(client);
    if (length < 2) {
        return BadLength;
    }
    const unsigned count = request.keycode_count;
    const unsigned first = request.first_keycode;
    const unsigned width = request.keysyms_per_keycode;
    if (static_cast<std::uint64_t>(length) != static_cast<std::uint64_t>(count) * width + 2) {
        return BadLength;
    }
    if (first < key->curKeySyms.minKeyCode || first > key->curKeySyms.maxKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    if (first + count - 1 > key->curKeySyms.maxKeyCode || width == 0 || count == 0) {
        client->errorValue = width;
        return BadValue;
    }
    KeySymsRec source;
    source.minKeyCode = static_cast<std::uint8_t>(first);
    source.maxKeyCode = static_cast<std::uint8_t>(first + count - 1);
    source.mapWidth = static_cast<int>(width);
    std::vector<std::uint32_t> symbols(static_cast<std::size_t>(count) * width);
    std::memcpy(symbols.data(), RequestData<wire::xproto::ChangeKeyboardMappingRequest>(client),
                symbols.size() * 4);
    source.map = symbols.data();
    if (!SetKeySymsMap(&key->curKeySyms, &source)) {
        return BadAlloc;
    }
    lbxCoreHooks.discardKeyboardMapTag();
    SendMappingNotify(1, first, count, client);
    return client->noClientException;
}

int CheckKeyCodeRange(ClientPtr client, const KeySymsRec &keys, unsigned first, unsigned count) {
    if (first < keys.minKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    if (first + count > static_cast<unsigned>(keys.maxKeyCode) + 1) {
        client->errorValue = count;
        return BadValue;
    }
    return Success;
}

int ProcGetKeyboardMapping(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::GetKeyboardMappingRequest>(client);
    const KeySymsRec &keys = inputInfo.keyboard->key->curKeySyms;
    const unsigned first = request.first_keycode;
    const unsigned count = request.count;
    if (const int status = CheckKeyCodeRange(client, keys, first, count); status != Success) {
        return status;
    }
    const std::uint32_t symbols = count * static_cast<std::uint32_t>(keys.mapWidth);
    wire::xproto::GetKeyboardMappingReply reply;
    StartReply(reply, client, symbols);
    reply.keysyms_per_keycode = static_cast<std::uint8_t>(keys.mapWidth);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (symbols != 0) {
        WriteReplyData(client, static_cast<int>(symbols * 4),
                       &keys.map[static_cast<std::size_t>(first - keys.minKeyCode) * keys.mapWidth],
                       CopySwap32Write);
    }
    return client->noClientException;
}

int ProcChangeKeyboardControl(ClientPtr client) {
    const auto fields = RequestFields<wire::xproto::ChangeKeyboardControlRequest>(client);
    const std::uint32_t length = RequestLength(client);
    if (length < 2) {
        return BadLength;
    }
    const std::uint32_t mask = fields.value_mask;
    if (length != 2u + static_cast<std::uint32_t>(CountSetBits(mask))) {
        return BadLength;
    }
    InputDevice *keyboard = inputInfo.keyboard;
    KbdFeedbackRec *feedback = keyboard->kbdfeed;
    KeyboardControl control = feedback->ctrl;
    const KeySymsRec &keys = keyboard->key->curKeySyms;
    std::size_t index = 0;
    int led = -1;
    int key = -1;
    int repeatKey = -1; // the key whose auto-repeat mode the request sets, or -1
    std::uint32_t ledBits = 0;
    std::uint32_t ledValues = 0;
    // Every value is checked before anything changes, so that an error changes nothing.
    for (std::uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
        if ((mask & bit) == 0) {
            continue;
        }
        const auto value =
            RequestListItem<wire::xproto::ChangeKeyboardControlRequest, std::uint32_t>(client,
                                                                                       index++);
        switch (bit) {
        case 0x1:
        case 0x2: {
            const int percent = static_cast<std::int8_t>(value);
            int *target = bit == 0x1 ? &control.click : &control.bell;
            if (percent == -1) {
                *target = bit == 0x1 ? defaultKeyboardControl.click : defaultKeyboardControl.bell;
            } else if (percent < 0 || percent > 100) {
                client->errorValue = static_cast<XID>(percent);
                return BadValue;
            } else {
                *target = percent;
            }
            break;
        }
        case 0x4:
        case 0x8: {
            const int number = static_cast<std::int16_t>(value);
            int *target = bit == 0x4 ? &control.bellPitch : &control.bellDuration;
            if (number == -1) {
                *target = bit == 0x4 ? defaultKeyboardControl.bellPitch
                                     : defaultKeyboardControl.bellDuration;
            } else if (number < 0) {
                client->errorValue = static_cast<XID>(number);
                return BadValue;
            } else {
                *target = number;
            }
            break;
        }
        case 0x10:
            led = static_cast<std::uint8_t>(value);
            if (led < 1 || led > 32) {
                client->errorValue = static_cast<XID>(led);
                return BadValue;
            }
            if ((mask & 0x20) == 0) {
                return BadMatch;
            }
            break;
        case 0x20: {
            const std::uint32_t mode = static_cast<std::uint8_t>(value);
            if (mode > 1) {
                client->errorValue = mode;
                return BadValue;
            }
            const std::uint32_t bits = led == -1 ? ~0u : 1u << (led - 1);
            control.leds = mode == 1 ? control.leds | bits : control.leds & ~bits;
            ledBits = bits;
            ledValues = mode == 1 ? bits : 0;
            break;
        }
        case 0x40:
            key = static_cast<std::uint8_t>(value);
            if (key < keys.minKeyCode || key > keys.maxKeyCode) {
                client->errorValue = static_cast<XID>(key);
                return BadValue;
            }
            if ((mask & 0x80) == 0) {
                return BadMatch;
            }
            break;
        case 0x80: {
            const std::uint32_t mode = static_cast<std::uint8_t>(value);
            if (mode > 2) {
                client->errorValue = mode;
                return BadValue;
            }
            if (key == -1) {
                control.autoRepeat = mode == 2 ? defaultKeyboardControl.autoRepeat : mode == 1;
            } else {
                const std::uint8_t bitOfKey = static_cast<std::uint8_t>(1u << (key & 7));
                bool on = mode == 1;
                if (mode == 2) {
                    on = (defaultKeyboardControl.autoRepeats[key >> 3] & bitOfKey) != 0;
                }
                control.autoRepeats[key >> 3] =
                    static_cast<std::uint8_t>(on ? control.autoRepeats[key >> 3] | bitOfKey
                                                 : control.autoRepeats[key >> 3] & ~bitOfKey);
                repeatKey = key;
            }
            break;
        }
        default:
            client->errorValue = mask;
            return BadValue;
        }
    }
    if (XkbEnabled) {
        if (repeatKey != -1) {
            xkbCoreHooks.markExplicitAutoRepeat(keyboard, repeatKey);
        }
        if (ledBits != 0) {
            XkbEventCause cause{0, 0, 102, 0, client};
            xkbCoreHooks.applyCoreLedChange(keyboard, ledBits, ledValues, &cause);
        }
        feedback->ctrl = control;
        xkbCoreHooks.applyCoreAutoRepeat(keyboard, key, feedback->ctrl.autoRepeat);
        return Success;
    }
    feedback->ctrl = control;
    if (feedback->CtrlProc != nullptr) {
        feedback->CtrlProc(keyboard, &feedback->ctrl);
    }
    return Success;
}

int ProcGetKeyboardControl(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    const KeyboardControl &control = inputInfo.keyboard->kbdfeed->ctrl;
    wire::xproto::GetKeyboardControlReply reply;
    StartReply(reply, client, 5);
    reply.global_auto_repeat = control.autoRepeat ? 1 : 0;
    reply.led_mask = control.leds;
    reply.key_click_percent = static_cast<std::uint8_t>(control.click);
    reply.bell_percent = static_cast<std::uint8_t>(control.bell);
    reply.bell_pitch = static_cast<std::uint16_t>(control.bellPitch);
    reply.bell_duration = static_cast<std::uint16_t>(control.bellDuration);
    static_assert(sizeof reply.auto_repeats == sizeof control.autoRepeats);
    std::memcpy(reply.auto_repeats, control.autoRepeats, sizeof reply.auto_repeats);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcBell(ClientPtr client) {
    return OnFixedRequest<wire::xproto::BellRequest>(client, [client](const auto &request) -> int {
        const int percent = static_cast<std::int8_t>(static_cast<std::uint8_t>(request.percent));
        if (percent < -100 || percent > 100) {
            client->errorValue = static_cast<XID>(percent);
            return BadValue;
        }
        InputDevice *keyboard = inputInfo.keyboard;
        KbdFeedbackRec *feedback = keyboard->kbdfeed;
        const int base = feedback->ctrl.bell;
        const int volume =
            percent >= 0 ? base - base * percent / 100 + percent : base + base * percent / 100;
        if (XkbEnabled) {
            xkbCoreHooks.ringBellAndNotify(false, false, keyboard, volume, &feedback->ctrl, 0, 0,
                                           nullptr, client);
        } else if (feedback->BellProc != nullptr) {
            feedback->BellProc(volume, keyboard, &feedback->ctrl, 0);
        }
        return Success;
    });
}

int ProcChangePointerControl(ClientPtr client) {
    return OnFixedRequest<wire::xproto::ChangePointerControlRequest>(
        client, [client](const auto &request) -> int {
            InputDevice *pointer = inputInfo.pointer;
            PtrFeedbackRec *feedback = pointer->ptrfeed;
            PointerControl control = feedback->ctrl;
            const int numerator = request.acceleration_numerator;
            const int denominator = request.acceleration_denominator;
            const int threshold = request.threshold;
            const std::uint8_t doAccel = request.do_acceleration;
            const std::uint8_t doThreshold = request.do_threshold;
            for (std::uint8_t flag : {doAccel, doThreshold}) {
                if (flag > 1) {
                    client->errorValue = flag;
                    return BadValue;
                }
            }
            if (doAccel != 0) {
                if (numerator == -1) {
                    control.num = defaultPointerControl.num;
                } else if (numerator < 0) {
                    client->errorValue = static_cast<XID>(numerator);
                    return BadValue;
                } else {
                    control.num = numerator;
                }
                if (denominator == -1) {
                    control.den = defaultPointerControl.den;
                } else if (denominator <= 0) {
                    client->errorValue = static_cast<XID>(denominator);
                    return BadValue;
                } else {
                    control.den = denominator;
                }
            }
            if (doThreshold != 0) {
                if (threshold == -1) {
                    control.threshold = defaultPointerControl.threshold;
                } else if (threshold < 0) {
                    client->errorValue = static_cast<XID>(threshold);
                    return BadValue;
                } else {
                    control.threshold = threshold;
                }
            }
            feedback->ctrl = control;
            if (feedback->CtrlProc != nullptr) {
                feedback->CtrlProc(pointer, &feedback->ctrl);
            }
            return Success;
        });
}

int ProcGetPointerControl(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    const PointerControl &control = inputInfo.pointer->ptrfeed->ctrl;
    wire::xproto::GetPointerControlReply reply;
    StartReply(reply, client, 0);
    reply.acceleration_numerator = static_cast<std::uint16_t>(control.num);
    reply.acceleration_denominator = static_cast<std::uint16_t>(control.den);
    reply.threshold = static_cast<std::uint16_t>(control.threshold);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcSetPointerMapping(ClientPtr client) {
    const auto request = RequestFields<wire::xproto::SetPointerMappingRequest>(client);
    const unsigned n = request.map_len;
    if (RequestLength(client) != (4 + n + 3) / 4) {
        return BadLength;
    }
    ButtonClassRec *button = inputInfo.pointer->button;
    if (n != button->numButtons) {
        client->errorValue = n;
        return BadValue;
    }
    const std::uint8_t *map = RequestData<wire::xproto::SetPointerMappingRequest>(client);
    bool seen[256] = {};
    for (unsigned i = 0; i < n; ++i) {
        if (map[i] != 0) {
            if (seen[map[i]]) {
                client->errorValue = map[i];
                return BadValue;
            }
            seen[map[i]] = true;
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        const unsigned physical = i + 1;
        if ((button->down[physical >> 3] & (1u << (physical & 7))) != 0 &&
            button->map[physical] != map[i]) {
            SendStatusReply<wire::xproto::SetPointerMappingReply>(client, MappingBusy);
            return client->noClientException;
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        button->map[i + 1] = map[i];
    }
    SendMappingNotify(2, 0, 0, client);
    SendStatusReply<wire::xproto::SetPointerMappingReply>(client, MappingSuccess);
    return client->noClientException;
}

int ProcGetPointerMapping(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    ButtonClassRec *button = inputInfo.pointer->button;
    const unsigned n = button->numButtons;
    wire::xproto::GetPointerMappingReply reply;
    StartReply(reply, client, (n + 3) / 4);
    reply.map_len = static_cast<std::uint8_t>(n);
    WriteReplyToClient(client, sizeof reply, &reply);
    std::uint8_t data[256 + 3] = {};
    std::memcpy(data, button->map + 1, n);
    if (n != 0) {
        WriteReplyData(client, static_cast<int>((n + 3) & ~3u), data, nullptr);
    }
    return client->noClientException;
}

int ProcGetMotionEvents(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GetMotionEventsRequest>(
        client, [client](const auto &request) -> int {
            if (LookupWindow(request.window, client) == nullptr) {
                return BadWindow;
            }
            InputDevice *pointer = inputInfo.pointer;
            if (pointer->valuator != nullptr && pointer->valuator->motionHintWindow != nullptr) {
                StopMotionHintForClient(pointer, client);
            }
            // The pointer keeps no motion history.
            wire::xproto::GetMotionEventsReply reply;
            StartReply(reply, client, 0);
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}

int ProcQueryKeymap(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    wire::xproto::QueryKeymapReply reply;
    StartReply(reply, client, 2);
    std::memcpy(reply.keys, inputInfo.keyboard->key->down, sizeof reply.keys);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}
