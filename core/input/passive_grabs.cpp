#include "core/input/passive_grabs.h"

#include <cstring>
#include <vector>

#include "core/events/events.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/windows/window.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/options.h"
#include "wire/xproto.h"

namespace {

constexpr int MasksPerDetail = 8;

bool MaskHas(const std::uint32_t *mask, unsigned value) {
    // Values beyond the mask's 256 bits are never in it.
    return value < 256 && (mask[value >> 5] & (1u << (value & 31))) != 0;
}

bool DetailInMask(const DetailRec &first, const DetailRec &second, std::uint16_t wildcard) {
    if (first.exact != wildcard) {
        return false;
    }
    if (first.pMask == nullptr) {
        return true;
    }
    return second.exact != wildcard && MaskHas(first.pMask, second.exact);
}

bool SameExactDetail(std::uint16_t a, std::uint16_t b, std::uint16_t wildcard) {
    return a != wildcard && b != wildcard && a == b;
}

bool DetailCovers(const DetailRec &first, const DetailRec &second, std::uint16_t wildcard) {
    return DetailInMask(first, second, wildcard) ||
           SameExactDetail(first.exact, second.exact, wildcard);
}

bool GrabSupersedes(const GrabRecord *first, const GrabRecord *second) {
    return DetailCovers(first->modifiersDetail, second->modifiersDetail, AnyModifier) &&
           DetailCovers(first->detail, second->detail, AnyKey);
}

// A copy of the mask (all ones without one) with the value's bit cleared; null without memory.
std::uint32_t *MaskWithout(const std::uint32_t *mask, unsigned value) {
    auto *copy = static_cast<std::uint32_t *>(
        ServerAlloc(static_cast<long>(MasksPerDetail * sizeof(std::uint32_t))));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < MasksPerDetail; ++i) {
        copy[i] = mask != nullptr ? mask[i] : ~0u;
    }
    if (value < 256) {
        copy[value >> 5] &= ~(1u << (value & 31));
    }
    return copy;
}

void FreeGrabRecord(GrabRecord *grab) {
    ServerFree(grab->modifiersDetail.pMask);
    ServerFree(grab->detail.pMask);
    ReleaseCursor(grab->cursor);
    ServerFree(grab);
}

WindowRecord *LookupOptionalWindow(ClientPtr client, XID id, int *error) {
    *error = Success;
    if (id == 0) {
        return nullptr;
    }
    WindowRecord *window = LookupWindow(id, client);
    if (window == nullptr) {
        *error = BadWindow;
    }
    return window;
}

bool ValidModifiers(std::uint16_t modifiers) {
    return modifiers == AnyModifier || (modifiers & ~0xffu) == 0;
}

// A modifier mask a grab request may not name: the error value is set.
bool BadModifiers(ClientPtr client, std::uint16_t modifiers) {
    if (!ValidModifiers(modifiers)) {
        client->errorValue = modifiers;
        return true;
    }
    return false;
}

// A key a key grab may not name (neither AnyKey nor one of the keyboard's): the error value is
// set.
bool BadGrabKey(ClientPtr client, const InputDevice *keyboard, std::uint8_t key) {
    const KeySymsRec &keys = keyboard->key->curKeySyms;
    if (key != AnyKey && (key < keys.minKeyCode || key > keys.maxKeyCode)) {
        client->errorValue = key;
        return true;
    }
    return false;
}

// Adds a grab NewPassiveGrab made (BadAlloc when it could not).
int AddNewPassiveGrab(GrabRecord *grab) {
    return grab != nullptr ? AddPassiveGrab(grab) : BadAlloc;
}

// Removes the client's grabs of the window that the type, detail and modifiers match.
int RemoveClientGrabs(ClientPtr client, InputDevice *device, WindowRecord *window,
                      std::uint16_t modifiers, InputDevice *modifierDevice, std::uint8_t type,
                      std::uint8_t detail) {
    GrabRecord pattern{};
    pattern.resource = client->clientAsMask;
    pattern.device = device;
    pattern.window = window;
    pattern.modifiersDetail.exact = modifiers;
    pattern.modifierDevice = modifierDevice;
    pattern.type = type;
    pattern.detail.exact = detail;
    return RemovePassiveGrab(&pattern) ? Success : BadAlloc;
}

} // namespace

GrabRecord *NewPassiveGrab(int clientIndex, InputDevice *device, WindowRecord *window,
                           std::uint32_t eventMask, bool ownerEvents, unsigned keyboardMode,
                           unsigned pointerMode, InputDevice *modifierDevice,
                           std::uint16_t modifiers, std::uint8_t type, std::uint16_t detail,
                           WindowRecord *confineTo, CursorRecord *cursor) {
    auto *grab = static_cast<GrabRecord *>(ServerAllocZeroed(sizeof(GrabRecord)));
    if (grab == nullptr) {
        return nullptr;
    }
    grab->resource = FakeClientID(clientIndex);
    grab->device = device;
    grab->window = window;
    grab->eventMask = eventMask;
    grab->ownerEvents = ownerEvents;
    grab->keyboardMode = keyboardMode;
    grab->pointerMode = pointerMode;
    grab->coreGrab = 1;
    grab->coreMods = 1;
    grab->modifierDevice = modifierDevice;
    grab->modifiersDetail.exact = modifiers;
    grab->type = type;
    grab->detail.exact = detail;
    grab->confineTo = confineTo;
    grab->cursor = cursor;
    HoldCursor(cursor);
    return grab;
}

int FreePassiveGrab(void *value, XID) {
    auto *grab = static_cast<GrabRecord *>(value);
    WindowRecord *window = grab->window;
    // A grab whose resource failed before it was linked is on no list.
    if (window->optional != nullptr) {
        for (GrabRecord **link = &window->optional->passiveGrabs; *link != nullptr;
             link = &(*link)->next) {
            if (*link == grab) {
                *link = grab->next;
                break;
            }
        }
        if (window->optional->passiveGrabs == nullptr) {
            FreeWindowOptionalIfDefault(window);
        }
    }
    FreeGrabRecord(grab);
    return Success;
}

bool GrabCoversGrab(const GrabRecord *first, const GrabRecord *second) {
    if (first->device != second->device || first->modifierDevice != second->modifierDevice ||
        first->type != second->type) {
        return false;
    }
    if (GrabSupersedes(first, second) || GrabSupersedes(second, first)) {
        return true;
    }
    if (DetailCovers(second->detail, first->detail, AnyKey) &&
        DetailCovers(first->modifiersDetail, second->modifiersDetail, AnyModifier)) {
        return true;
    }
    return DetailCovers(first->detail, second->detail, AnyKey) &&
           DetailCovers(second->modifiersDetail, first->modifiersDetail, AnyModifier);
}

int AddPassiveGrab(GrabRecord *grab) {
    WindowRecord *window = grab->window;
    if (window->optional != nullptr) {
        for (GrabRecord *other = window->optional->passiveGrabs; other != nullptr;
             other = other->next) {
            if (GrabCoversGrab(grab, other) &&
                CLIENT_ID(grab->resource) != CLIENT_ID(other->resource)) {
                FreeGrabRecord(grab);
                return BadAccess;
            }
        }
    }
    if (window->optional == nullptr && !MakeWindowOptional(window)) {
        FreeGrabRecord(grab);
        return BadAlloc;
    }
    grab->next = window->optional->passiveGrabs;
    window->optional->passiveGrabs = grab;
    // On failure the resource database runs FreePassiveGrab, which unlinks and frees it.
    if (!AddResource(grab->resource, RT_PASSIVEGRAB, grab)) {
        return BadAlloc;
    }
    return Success;
}

bool RemovePassiveGrab(const GrabRecord *pattern) {
    WindowRecord *window = pattern->window;
    if (window->optional == nullptr) {
        return true;
    }
    struct MaskUpdate {
        std::uint32_t **target;
        std::uint32_t *mask;
    };
    std::vector<GrabRecord *> deletes;
    std::vector<GrabRecord *> adds;
    std::vector<MaskUpdate> updates;
    bool ok = true;
    auto update = [&](std::uint32_t **target, const std::uint32_t *old, unsigned value) {
        std::uint32_t *mask = MaskWithout(old, value);
        if (mask == nullptr) {
            ok = false;
            return;
        }
        updates.push_back(MaskUpdate{target, mask});
    };
    for (GrabRecord *grab = window->optional->passiveGrabs; grab != nullptr && ok;
         grab = grab->next) {
        if (CLIENT_ID(grab->resource) != CLIENT_ID(pattern->resource) ||
            !GrabCoversGrab(grab, pattern)) {
            continue;
        }
        if (GrabSupersedes(pattern, grab)) {
            deletes.push_back(grab);
        } else if (grab->detail.exact == AnyKey && grab->modifiersDetail.exact != AnyModifier) {
            update(&grab->detail.pMask, grab->detail.pMask, pattern->detail.exact);
        } else if (grab->modifiersDetail.exact == AnyModifier && grab->detail.exact != AnyKey) {
            update(&grab->modifiersDetail.pMask, grab->modifiersDetail.pMask,
                   pattern->modifiersDetail.exact);
        } else if (pattern->detail.exact != AnyKey &&
                   pattern->modifiersDetail.exact != AnyModifier) {
            update(&grab->detail.pMask, grab->detail.pMask, pattern->detail.exact);
            if (!ok) {
                break;
            }
            GrabRecord *added = NewPassiveGrab(
                CLIENT_ID(grab->resource), grab->device, window, grab->eventMask, grab->ownerEvents,
                grab->keyboardMode, grab->pointerMode, grab->modifierDevice, AnyModifier,
                grab->type, pattern->detail.exact, grab->confineTo, grab->cursor);
            if (added == nullptr) {
                ok = false;
                break;
            }
            added->modifiersDetail.pMask = MaskWithout(nullptr, pattern->modifiersDetail.exact);
            if (added->modifiersDetail.pMask == nullptr) {
                FreeGrabRecord(added);
                ok = false;
                break;
            }
            adds.push_back(added);
            if (!AddResource(added->resource, RT_PASSIVEGRAB, added)) {
                adds.pop_back(); // freed by its delete function
                ok = false;
            }
        } else if (pattern->detail.exact == AnyKey) {
            update(&grab->modifiersDetail.pMask, grab->modifiersDetail.pMask,
                   pattern->modifiersDetail.exact);
        } else {
            update(&grab->detail.pMask, grab->detail.pMask, pattern->detail.exact);
        }
    }
    if (!ok) {
        for (GrabRecord *added : adds) {
            FreeResource(added->resource, RT_NONE);
        }
        for (MaskUpdate &entry : updates) {
            ServerFree(entry.mask);
        }
        return false;
    }
    for (MaskUpdate &entry : updates) {
        ServerFree(*entry.target);
        *entry.target = entry.mask;
    }
    for (GrabRecord *added : adds) {
        added->next = window->optional->passiveGrabs;
        window->optional->passiveGrabs = added;
    }
    for (GrabRecord *grab : deletes) {
        FreeResource(grab->resource, RT_NONE);
    }
    return true;
}

bool TryPassiveGrabsOnWindow(WindowRecord *window, InputDevice *device, ProtocolEvent *events,
                             int count) {
    if (window->optional == nullptr) {
        return false;
    }
    for (GrabRecord *grab = window->optional->passiveGrabs; grab != nullptr; grab = grab->next) {
        GrabRecord pattern{};
        pattern.window = window;
        pattern.device = device;
        pattern.type = events->u.type;
        pattern.detail.exact = events->u.detail;
        pattern.modifierDevice = grab->modifierDevice;
        InputDevice *modifiers = grab->modifierDevice;
        std::uint16_t state = 0;
        if (modifiers != nullptr && modifiers->key != nullptr) {
            state = modifiers->key->state;
            if (events->u.type == KeyPress && modifiers == device) {
                state = modifiers->key->prevState;
            }
        }
        pattern.modifiersDetail.exact = state & 0xff;
        if (!GrabCoversGrab(&pattern, grab)) {
            continue;
        }
        if (grab->confineTo != nullptr &&
            (!grab->confineTo->realized || !RegionNotEmpty(&grab->confineTo->borderSize))) {
            continue;
        }
        device->ActivateGrab(device, grab, ServerCurrentTime, true);
        FixUpEventFromWindow(events, grab->window, 0, true);
        const Mask filter = EventFilterMasks[events->u.type];
        (void)TryDeliverToClient(clients[CLIENT_ID(grab->resource)], events, count, filter, filter,
                                 grab);
        if (device->sync.state == FrozenNoEvent) {
            SaveFrozenEvents(device, events, count);
            device->sync.state = FrozenWithEvent;
        }
        return true;
    }
    return false;
}

bool CheckPassiveGrabsAlongTrace(InputDevice *device, ProtocolEvent *events, int firstIndex,
                                 int count) {
    if (events->u.type == ButtonPress &&
        (device->button == nullptr || device->button->buttonsDown != 1)) {
        return false;
    }
    int i = firstIndex;
    if (device->focus != nullptr) {
        FocusClassRec *focus = device->focus;
        for (; i < focus->traceGood; ++i) {
            if (focus->trace[i]->optional != nullptr &&
                TryPassiveGrabsOnWindow(focus->trace[i], device, events, count)) {
                return true;
            }
        }
        if (focus->win == NoneWin || i >= spriteTraceGood ||
            (i > firstIndex && focus->trace[i - 1] != spriteTrace[i - 1])) {
            return false;
        }
    }
    for (; i < spriteTraceGood; ++i) {
        if (spriteTrace[i]->optional != nullptr &&
            TryPassiveGrabsOnWindow(spriteTrace[i], device, events, count)) {
            return true;
        }
    }
    return false;
}

int ProcGrabKey(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GrabKeyRequest>(
        client, [client](const auto &request) -> int {
            InputDevice *keyboard = inputInfo.keyboard;
            const std::uint8_t ownerEvents = request.owner_events;
            const std::uint16_t modifiers = request.modifiers;
            const std::uint8_t key = request.key;
            const std::uint8_t pointerMode = request.pointer_mode;
            const std::uint8_t keyboardMode = request.keyboard_mode;
            for (std::uint8_t value : {ownerEvents, pointerMode, keyboardMode}) {
                if (value > 1) {
                    client->errorValue = value;
                    return BadValue;
                }
            }
            if (BadGrabKey(client, keyboard, key)) {
                return BadValue;
            }
            if (BadModifiers(client, modifiers)) {
                return BadValue;
            }
            WindowRecord *window = LookupWindow(request.grab_window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            GrabRecord *grab = NewPassiveGrab(
                client->index, keyboard, window, KeyPressMask | KeyReleaseMask, ownerEvents != 0,
                keyboardMode, pointerMode, keyboard, modifiers, KeyPress, key, nullptr, nullptr);
            return AddNewPassiveGrab(grab);
        });
}

int ProcUngrabKey(ClientPtr client) {
    return OnFixedRequest<wire::xproto::UngrabKeyRequest>(
        client, [client](const auto &request) -> int {
            InputDevice *keyboard = inputInfo.keyboard;
            WindowRecord *window = LookupWindow(request.grab_window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            const std::uint8_t key = request.key;
            if (BadGrabKey(client, keyboard, key)) {
                return BadValue;
            }
            const std::uint16_t modifiers = request.modifiers;
            if (BadModifiers(client, modifiers)) {
                return BadValue;
            }
            return RemoveClientGrabs(client, keyboard, window, modifiers, keyboard, KeyPress, key);
        });
}

int ProcGrabButton(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GrabButtonRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t ownerEvents = request.owner_events;
            Mask eventMask = request.event_mask;
            const std::uint8_t pointerMode = request.pointer_mode;
            const std::uint8_t keyboardMode = request.keyboard_mode;
            const std::uint8_t button = request.button;
            const std::uint16_t modifiers = request.modifiers;
            for (std::uint8_t value : {pointerMode, keyboardMode}) {
                if (value > 1) {
                    client->errorValue = value;
                    return BadValue;
                }
            }
            if (BadModifiers(client, modifiers)) {
                return BadValue;
            }
            if (ownerEvents > 1) {
                client->errorValue = ownerEvents;
                return BadValue;
            }
            if ((eventMask & 0x8003) != 0) {
                client->errorValue = eventMask;
                return BadValue;
            }
            WindowRecord *window = LookupWindow(request.grab_window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            int error = Success;
            WindowRecord *confineTo = LookupOptionalWindow(client, request.confine_to, &error);
            if (error != Success) {
                return error;
            }
            CursorRecord *cursor = nullptr;
            if (XID cursorId = request.cursor; cursorId != 0) {
                cursor = static_cast<CursorRecord *>(LookupIDByType(cursorId, RT_CURSOR));
                if (cursor == nullptr) {
                    client->errorValue = cursorId;
                    return BadCursor;
                }
            }
            if (bugCompatibility) {
                eventMask |= ButtonPressMask | ButtonReleaseMask;
            }
            GrabRecord *grab = NewPassiveGrab(
                client->index, inputInfo.pointer, window, eventMask, ownerEvents != 0, keyboardMode,
                pointerMode, inputInfo.keyboard, modifiers, ButtonPress, button, confineTo, cursor);
            return AddNewPassiveGrab(grab);
        });
}

int ProcUngrabButton(ClientPtr client) {
    return OnFixedRequest<wire::xproto::UngrabButtonRequest>(
        client, [client](const auto &request) -> int {
            const std::uint16_t modifiers = request.modifiers;
            if (BadModifiers(client, modifiers)) {
                return BadValue;
            }
            WindowRecord *window = LookupWindow(request.grab_window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            return RemoveClientGrabs(client, inputInfo.pointer, window, modifiers,
                                     inputInfo.keyboard, ButtonPress, request.button);
        });
}
