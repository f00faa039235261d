// The device registry: adding, starting and closing devices, the core devices' registration,
// and the building of their key, button, valuator, focus and feedback classes.
#include "core/input/input_device.h"

#include <cstring>

#include "core/events/events.h"
#include "core/input/grabs.h"
#include "core/input/processing.h"
#include "core/input/xkb_hooks.h"
#include "core/protocol/x_errors.h"
#include "core/time.h"
#include "os/alloc.h"

InputInfo inputInfo;
TimeStamp LastDeviceEventTime = {0, 0};

KeyboardControl defaultKeyboardControl = {0, 50, 400, 100, true, {}, 0, 0};
PointerControl defaultPointerControl = {2, 1, 4};

namespace {

void NoInput(ProtocolEvent *, InputDevice *, int) {
}

void FreeKeyClass(KeyClassRec *key) {
    if (key == nullptr) {
        return;
    }
    xkbCoreHooks.freeDeviceInfo(key->xkbInfo);
    ServerFree(key->curKeySyms.map);
    ServerFree(key->modifierKeyMap);
    ServerFree(key);
}

} // namespace

InputDevice *AddInputDevice(DeviceProc deviceProc, bool autoStart) {
    if (inputInfo.numDevices >= MAX_DEVICES) {
        return nullptr;
    }
    auto *device = static_cast<InputDevice *>(ServerAllocZeroed(sizeof(InputDevice)));
    if (device == nullptr) {
        return nullptr;
    }
    device->id = static_cast<std::uint8_t>(inputInfo.numDevices++);
    device->processInputProc = NoInput;
    device->realInputProc = NoInput;
    device->enqueueInputProc = QueueFrozenEvent;
    device->deviceProc = deviceProc;
    device->startup = autoStart;
    device->sync.state = NotGrabbed;
    device->grabTime = ServerCurrentTime;
    device->next = inputInfo.off_devices;
    inputInfo.off_devices = device;
    return device;
}

int InitAndStartDevices() {
    for (InputDevice *device = inputInfo.off_devices; device != nullptr; device = device->next) {
        device->inited = device->deviceProc(device, DEVICE_INIT) == Success;
    }
    for (InputDevice *device = inputInfo.off_devices; device != nullptr;) {
        InputDevice *next = device->next;
        if (device->inited && device->startup && device->deviceProc(device, DEVICE_ON) == Success) {
            // Move it from the off list to the head of the on list.
            InputDevice **link = &inputInfo.off_devices;
            while (*link != device) {
                link = &(*link)->next;
            }
            *link = device->next;
            device->next = inputInfo.devices;
            inputInfo.devices = device;
        }
        device = next;
    }
    bool keyboardOn = false;
    bool pointerOn = false;
    for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
        keyboardOn = keyboardOn || device == inputInfo.keyboard;
        pointerOn = pointerOn || device == inputInfo.pointer;
    }
    return keyboardOn && pointerOn ? Success : BadImplementation;
}

void CloseDevice(InputDevice *device) {
    if (device->inited) {
        (void)device->deviceProc(device, DEVICE_CLOSE);
    }
    xkbCoreHooks.removeDeviceInterests(device);
    FreeKeyClass(device->key);
    ServerFree(device->valuator);
    if (device->button != nullptr) {
        ServerFree(device->button->xkbActions);
    }
    ServerFree(device->button);
    if (device->focus != nullptr) {
        ServerFree(device->focus->trace);
        ServerFree(device->focus);
    }
    for (KbdFeedbackRec *feedback = device->kbdfeed; feedback != nullptr;) {
        KbdFeedbackRec *next = feedback->next;
        xkbCoreHooks.freeLedInfo(feedback->xkbLedInfo);
        ServerFree(feedback);
        feedback = next;
    }
    for (PtrFeedbackRec *feedback = device->ptrfeed; feedback != nullptr;) {
        PtrFeedbackRec *next = feedback->next;
        ServerFree(feedback);
        feedback = next;
    }
    ServerFree(device->sync.event);
    ServerFree(device);
}

void CloseDownDevices() {
    // The registry is emptied as the devices go, so that a later fatal-error clean-up finds
    // nothing to close twice.
    for (InputDevice **list : {&inputInfo.devices, &inputInfo.off_devices}) {
        InputDevice *device = *list;
        *list = nullptr;
        while (device != nullptr) {
            InputDevice *next = device->next;
            CloseDevice(device);
            device = next;
        }
    }
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
}

namespace {

// Makes the device the core pointer or keyboard: its event processing (the keyboard extension's
// when it is on), its grab functions and, when it has none, its name.
void RegisterCoreDevice(InputDevice *&slot, InputDevice *device, ProcessInputProc process,
                        DeviceGrabProc activate, DeviceUngrabProc deactivate, const char *name) {
    slot = device;
    device->processInputProc = process;
    device->realInputProc = device->processInputProc;
    device->ActivateGrab = activate;
    device->DeactivateGrab = deactivate;
    if (device->name == nullptr) {
        device->name = name;
    }
}

} // namespace

void RegisterPointerDevice(InputDevice *device) {
    RegisterCoreDevice(inputInfo.pointer, device,
                       XkbEnabled ? xkbCoreHooks.processPointerEvent : ProcessCorePointerEvent,
                       ActivatePointerGrabWithCapture, DeactivatePointerGrabWithCapture, "pointer");
}

void RegisterKeyboardDevice(InputDevice *device) {
    RegisterCoreDevice(inputInfo.keyboard, device,
                       XkbEnabled ? xkbCoreHooks.processKeyboardEvent : ProcessCoreKeyboardEvent,
                       StartKeyboardGrab, EndKeyboardGrab, "keyboard");
}

InputDevice *LookupKeyboardDevice() {
    return inputInfo.keyboard;
}

InputDevice *LookupPointerDevice() {
    return inputInfo.pointer;
}

InputDevice *LookupDeviceById(int id) {
    for (InputDevice *list : {inputInfo.devices, inputInfo.off_devices}) {
        for (InputDevice *device = list; device != nullptr; device = device->next) {
            if (device->id == id) {
                return device;
            }
        }
    }
    return nullptr;
}

void QueryMinMaxKeyCodes(std::uint8_t *minCode, std::uint8_t *maxCode) {
    if (inputInfo.keyboard != nullptr && inputInfo.keyboard->key != nullptr) {
        *minCode = inputInfo.keyboard->key->curKeySyms.minKeyCode;
        *maxCode = inputInfo.keyboard->key->curKeySyms.maxKeyCode;
    }
}

std::uint32_t GetMotionHistorySize() {
    InputDevice *pointer = inputInfo.pointer;
    return pointer != nullptr && pointer->valuator != nullptr ? pointer->valuator->numMotionEvents
                                                              : 0;
}

bool SetKeySymsMap(KeySymsRec *dst, const KeySymsRec *src) {
    const int srcRows = src->maxKeyCode - src->minKeyCode + 1;
    const int rowOffset = src->minKeyCode - dst->minKeyCode;
    if (rowOffset < 0 || src->maxKeyCode > dst->maxKeyCode || src->mapWidth <= 0) {
        return false;
    }
    if (src->mapWidth < dst->mapWidth) {
        for (int row = 0; row < srcRows; ++row) {
            std::uint32_t *to = dst->map + static_cast<std::size_t>(row + rowOffset) * dst->mapWidth;
            for (int column = 0; column < dst->mapWidth; ++column) {
                to[column] = column < src->mapWidth
                                 ? src->map[static_cast<std::size_t>(row) * src->mapWidth + column]
                                 : 0;
            }
        }
        return true;
    }
    if (src->mapWidth > dst->mapWidth) {
        const int dstRows = dst->maxKeyCode - dst->minKeyCode + 1;
        const std::size_t count = static_cast<std::size_t>(dstRows) * src->mapWidth;
        auto *map = static_cast<std::uint32_t *>(
            ServerAllocZeroed(static_cast<long>(count * sizeof(std::uint32_t))));
        if (map == nullptr) {
            return false;
        }
        if (dst->map != nullptr) {
            for (int row = 0; row < dstRows; ++row) {
                std::memcpy(map + static_cast<std::size_t>(row) * src->mapWidth,
                            dst->map + static_cast<std::size_t>(row) * dst->mapWidth,
                            static_cast<std::size_t>(dst->mapWidth) * sizeof(std::uint32_t));
            }
            ServerFree(dst->map);
        }
        dst->map = map;
        dst->mapWidth = src->mapWidth;
    }
    std::memcpy(dst->map + static_cast<std::size_t>(rowOffset) * dst->mapWidth, src->map,
                static_cast<std::size_t>(srcRows) * dst->mapWidth * sizeof(std::uint32_t));
    return true;
}

bool InitKeyClass(InputDevice *device, const KeySymsRec *keySyms, const std::uint8_t *modifiers) {
    if (keySyms->minKeyCode > keySyms->maxKeyCode || keySyms->mapWidth <= 0) {
        return false;
    }
    auto *key = static_cast<KeyClassRec *>(ServerAllocZeroed(sizeof(KeyClassRec)));
    if (key == nullptr) {
        return false;
    }
    key->curKeySyms.minKeyCode = keySyms->minKeyCode;
    key->curKeySyms.maxKeyCode = keySyms->maxKeyCode;
    if (modifiers != nullptr) {
        std::memcpy(key->modifierMap, modifiers, sizeof key->modifierMap);
    }
    int keysPerModifier[8] = {};
    int maxKeys = 0;
    for (int code = 8; code < 256; ++code) {
        for (int bit = 0; bit < 8; ++bit) {
            if ((key->modifierMap[code] & (1 << bit)) != 0) {
                ++keysPerModifier[bit];
                if (keysPerModifier[bit] > maxKeys) {
                    maxKeys = keysPerModifier[bit];
                }
            }
        }
    }
    key->maxKeysPerModifier = static_cast<std::uint8_t>(maxKeys);
    if (maxKeys > 0) {
        key->modifierKeyMap = static_cast<std::uint8_t *>(ServerAllocZeroed(8 * maxKeys));
        if (key->modifierKeyMap == nullptr) {
            ServerFree(key);
            return false;
        }
        int filled[8] = {};
        for (int code = 8; code < 256; ++code) {
            for (int bit = 0; bit < 8; ++bit) {
                if ((key->modifierMap[code] & (1 << bit)) != 0) {
                    key->modifierKeyMap[bit * maxKeys + filled[bit]++] =
                        static_cast<std::uint8_t>(code);
                }
            }
        }
    }
    if (!SetKeySymsMap(&key->curKeySyms, keySyms)) {
        FreeKeyClass(key);
        return false;
    }
    device->key = key;
    if (XkbEnabled) {
        xkbCoreHooks.initDevice(device);
    }
    return true;
}

bool InitPointerDevice(InputDevice *device, const std::uint8_t *map, int numButtons,
                       GetMotionProc motionProc, PtrCtrlProc controlProc,
                       std::uint32_t numMotionEvents) {
    if (numButtons < 0 || numButtons > 255) {
        return false;
    }
    auto *button = static_cast<ButtonClassRec *>(ServerAllocZeroed(sizeof(ButtonClassRec)));
    auto *valuator = static_cast<ValuatorClassRec *>(ServerAllocZeroed(sizeof(ValuatorClassRec)));
    auto *feedback = static_cast<PtrFeedbackRec *>(ServerAllocZeroed(sizeof(PtrFeedbackRec)));
    if (button == nullptr || valuator == nullptr || feedback == nullptr) {
        ServerFree(button);
        ServerFree(valuator);
        ServerFree(feedback);
        return false;
    }
    button->numButtons = static_cast<std::uint8_t>(numButtons);
    for (int i = 1; i <= numButtons; ++i) {
        button->map[i] = map[i];
    }
    valuator->GetMotionEvents = motionProc;
    valuator->numMotionEvents = numMotionEvents;
    valuator->numAxes = 2;
    feedback->CtrlProc = controlProc;
    feedback->ctrl = defaultPointerControl;
    feedback->next = device->ptrfeed;
    device->button = button;
    device->valuator = valuator;
    device->ptrfeed = feedback;
    if (controlProc != nullptr) {
        controlProc(device, &feedback->ctrl);
    }
    return true;
}

bool InitKeyboardDevice(InputDevice *device, const KeySymsRec *keySyms,
                        const std::uint8_t *modifiers, BellProcPtr bellProc, KbdCtrlProc controlProc) {
    if (!InitKeyClass(device, keySyms, modifiers)) {
        return false;
    }
    auto *focus = static_cast<FocusClassRec *>(ServerAllocZeroed(sizeof(FocusClassRec)));
    auto *feedback = static_cast<KbdFeedbackRec *>(ServerAllocZeroed(sizeof(KbdFeedbackRec)));
    if (focus == nullptr || feedback == nullptr) {
        ServerFree(focus);
        ServerFree(feedback);
        return false;
    }
    focus->win = PointerRootWin;
    focus->revert = 0;
    focus->time = ServerCurrentTime;
    feedback->BellProc = bellProc;
    feedback->CtrlProc = controlProc;
    // Auto-repeat is on unless the command line said "-r" (each parse switches it on first).
    feedback->ctrl = defaultKeyboardControl;
    feedback->next = device->kbdfeed;
    device->focus = focus;
    device->kbdfeed = feedback;
    if (XkbEnabled) {
        (void)xkbCoreHooks.finishKeyboardInit(device);
    }
    if (feedback->CtrlProc != nullptr) {
        feedback->CtrlProc(device, &feedback->ctrl);
    }
    return true;
}

void SendMappingNotify(int request, unsigned firstKeyCode, unsigned count, ClientPtr client) {
    if (XkbEnabled && (request == 0 || request == 1) && inputInfo.keyboard != nullptr) {
        xkbCoreHooks.applyCoreMappingChange(inputInfo.keyboard, request,
                                            static_cast<int>(firstKeyCode),
                                            static_cast<int>(count), client);
    }
    ProtocolEvent event{};
    event.u.type = MappingNotify;
    event.mappingNotify.request = static_cast<std::uint8_t>(request);
    if (request == 1) {
        event.mappingNotify.firstKeyCode = static_cast<std::uint8_t>(firstKeyCode);
        event.mappingNotify.count = static_cast<std::uint8_t>(count);
    }
    for (int i = 1; i < ClientHighWater; ++i) {
        ClientPtr each = clients[i];
        if (each == nullptr || each->clientState != ClientStateRunning) {
            continue;
        }
        // An XKB client that selected key-symbol map events learns of the change from those.
        if (XkbEnabled && request == 1 && each->xkbClientFlags != 0 &&
            (each->mapNotifyMask & XKB_MAP_NOTIFY_KEY_SYMS) != 0) {
            continue;
        }
        event.u.sequenceNumber = static_cast<std::uint16_t>(each->sequence);
        WriteEventsToClient(each, 1, &event);
    }
}

int CountSetBits(std::uint32_t mask) {
    return __builtin_popcount(mask);
}

void NoteEventTime(ProtocolEvent *event) {
    std::uint32_t &time = event->keyButtonPointer.time;
    if (time < ServerCurrentTime.milliseconds) {
        if (ServerCurrentTime.milliseconds - time > 300000) {
            ++ServerCurrentTime.months;
        } else {
            time = ServerCurrentTime.milliseconds;
        }
    }
    ServerCurrentTime.milliseconds = time;
    LastDeviceEventTime = ServerCurrentTime;
}
