#include "core/input/grabs.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "core/events/events.h"
#include "core/input/focus.h"
#include "core/input/input_hooks.h"
#include "core/input/passive_grabs.h"
#include "core/input/sprite.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_internal.h"
#include "os/alloc.h"
#include "os/log.h"
#include "os/options.h"
#include "wire/xproto.h"

FrozenEventQueue syncEvents;

// One device's events held while it was frozen, followed by the events themselves.
struct QueuedDeviceEvent {
    QueuedDeviceEvent *next;
    InputDevice *device;
    ScreenRec *pScreen;
    std::uint32_t months;
    ProtocolEvent *event;
    int evcount;
};

namespace {

// The bits a pointer grab's event mask may not hold.
constexpr Mask PointerGrabForbidden = 0x8003;

bool IsFrozen(const InputDevice *device) {
    return device->sync.frozen;
}

ClientPtr GrabClient(const GrabRecord *grab) {
    return clients[CLIENT_ID(grab->resource)];
}

// The end of both activations: this device's state and the others' freeze by the modes.
void SyncModeBookkeeping(InputDevice *device, GrabRecord *grab, unsigned thisMode,
                         unsigned otherMode) {
    if (thisMode == GrabModeSync) {
        device->sync.state = FrozenNoEvent;
    } else {
        device->sync.state = Thawed;
        if (device->sync.other != nullptr &&
            CLIENT_ID(device->sync.other->resource) == CLIENT_ID(grab->resource)) {
            device->sync.other = nullptr;
        }
    }
    for (InputDevice *other = inputInfo.devices; other != nullptr; other = other->next) {
        if (other == device) {
            continue;
        }
        if (otherMode == GrabModeSync) {
            other->sync.other = grab;
        } else if (other->sync.other != nullptr &&
                   CLIENT_ID(other->sync.other->resource) == CLIENT_ID(grab->resource)) {
            other->sync.other = nullptr;
        }
    }
    RecomputeFreezes();
}

void ClearOthersOf(const GrabRecord *grab) {
    for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
        if (device->sync.other == grab) {
            device->sync.other = nullptr;
        }
    }
}

void PlayReleasedEvents() {
    for (;;) {
        QueuedDeviceEvent **link = &syncEvents.pending;
        QueuedDeviceEvent *played = nullptr;
        while (*link != nullptr) {
            if (!IsFrozen((*link)->device)) {
                played = *link;
                *link = played->next;
                if (syncEvents.pendtail == &played->next) {
                    syncEvents.pendtail = link;
                }
                break;
            }
            link = &(*link)->next;
        }
        if (played == nullptr) {
            return;
        }
        if (played->event->u.type == MotionNotify) {
            ConfineVirtualSprite(played->event, nullptr);
        }
        syncEvents.time.months = played->months;
        syncEvents.time.milliseconds = played->event->keyButtonPointer.time;
        played->device->processInputProc(played->event, played->device, played->evcount);
        ServerFree(played);
        bool allFrozen = true;
        for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
            allFrozen = allFrozen && IsFrozen(device);
        }
        if (allFrozen) {
            return;
        }
    }
}

void ReplayFrozenEvent() {
    InputDevice *device = syncEvents.replayDev;
    syncEvents.replayDev = nullptr;
    const int count = device->sync.evcount;
    if (count == 0) {
        return;
    }
    // The saved events stay in the device's buffer while they are replayed; a copy is
    // delivered, so that a new freeze may refill the buffer.
    auto *events =
        static_cast<ProtocolEvent *>(ServerAlloc(static_cast<long>(count * sizeof(ProtocolEvent))));
    if (events == nullptr) {
        LogPrintf("Frozen input dropped: no memory to replay it\n");
        return;
    }
    std::memcpy(events, device->sync.event, count * sizeof(ProtocolEvent));
    device->sync.evcount = 0;
    WindowRecord *window = syncEvents.replayWin;
    (void)FindWindowAtPoint(events->keyButtonPointer.rootX, events->keyButtonPointer.rootY);
    int index = -1;
    for (int i = 0; i < spriteTraceGood; ++i) {
        if (spriteTrace[i] == window) {
            index = i;
            break;
        }
    }
    if (index < 0 || !CheckPassiveGrabsAlongTrace(device, events, index + 1, count)) {
        if (device->focus != nullptr) {
            DeliverToFocus(device, events, GetSpriteWindow(), count);
        } else {
            (void)DeliverDeviceEvents(GetSpriteWindow(), events, nullptr, nullptr, device, count);
        }
    }
    ServerFree(events);
}

} // namespace

bool SameClientGrab(const GrabRecord *grab, const ClientRec *client) {
    return grab != nullptr && CLIENT_ID(grab->resource) == client->index;
}

void StartPointerGrab(InputDevice *device, GrabRecord *grab, TimeStamp time, bool automatic) {
    WindowRecord *oldWindow = device->grab != nullptr ? device->grab->window : GetSpriteWindow();
    if (grab->confineTo != nullptr) {
        if (grab->confineTo->drawable.screen != sprite.hotPhys.pScreen) {
            sprite.hotPhys.x = sprite.hotPhys.y = 0;
        }
        ConfineSpriteToWindow(grab->confineTo, false, true);
    }
    SendEnterLeaveEvents(oldWindow, grab->window, NotifyGrab);
    if (device->valuator != nullptr) {
        device->valuator->motionHintWindow = nullptr;
    }
    device->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
    HoldCursor(grab->cursor);
    device->activeGrab = *grab;
    device->grab = &device->activeGrab;
    device->fromPassiveGrab = automatic;
    ChooseSpriteCursor();
    SyncModeBookkeeping(device, device->grab, grab->pointerMode, grab->keyboardMode);
}

void StartKeyboardGrab(InputDevice *device, GrabRecord *grab, TimeStamp time, bool passive) {
    WindowRecord *oldWindow = device->grab != nullptr ? device->grab->window : FocusOf(device);
    SendFocusEvents(device, oldWindow, grab->window, NotifyGrab);
    device->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
    device->activeGrab = *grab;
    device->grab = &device->activeGrab;
    device->fromPassiveGrab = passive;
    SyncModeBookkeeping(device, device->grab, grab->keyboardMode, grab->pointerMode);
}

void ActivatePointerGrabWithCapture(InputDevice *device, GrabRecord *grab, TimeStamp time,
                                    bool automatic) {
    StartPointerGrab(device, grab, time, automatic);
    BeginPointerCapture(automatic);
}

void DeactivatePointerGrabWithCapture(InputDevice *device) {
    GrabRecord *grab = device->grab;
    if (grab == nullptr) {
        return;
    }
    if (device->valuator != nullptr) {
        device->valuator->motionHintWindow = nullptr;
    }
    device->grab = nullptr;
    device->sync.state = NotGrabbed;
    device->fromPassiveGrab = false;
    ClearOthersOf(grab);
    SendEnterLeaveEvents(grab->window, GetSpriteWindow(), NotifyUngrab);
    if (grab->confineTo != nullptr) {
        ConfineSpriteToWindow(GetCurrentRootWindow(), false, false);
    }
    ChooseSpriteCursor();
    ReleaseCursor(grab->cursor);
    RecomputeFreezes();
    EndPointerCapture();
}

void EndKeyboardGrab(InputDevice *device) {
    GrabRecord *grab = device->grab;
    if (grab == nullptr) {
        return;
    }
    WindowRecord *focus = FocusOf(device);
    device->grab = nullptr;
    device->sync.state = NotGrabbed;
    device->fromPassiveGrab = false;
    ClearOthersOf(grab);
    SendFocusEvents(device, grab->window, focus, NotifyUngrab);
    RecomputeFreezes();
}

void RecomputeFreezes() {
    for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
        device->sync.frozen = device->sync.other != nullptr || device->sync.state >= FrozenNoEvent;
        device->processInputProc =
            device->sync.frozen ? device->enqueueInputProc : device->realInputProc;
    }
    if (syncEvents.playingEvents ||
        (syncEvents.replayDev == nullptr && syncEvents.pending == nullptr)) {
        return;
    }
    syncEvents.playingEvents = true;
    if (syncEvents.replayDev != nullptr) {
        ReplayFrozenEvent();
    }
    bool anyThawed = false;
    for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
        anyThawed = anyThawed || !IsFrozen(device);
    }
    if (anyThawed) {
        PlayReleasedEvents();
    }
    syncEvents.playingEvents = false;
    InputDevice *pointer = inputInfo.pointer;
    if (pointer != nullptr && pointer->grab != nullptr && pointer->grab->confineTo != nullptr) {
        if (pointer->grab->confineTo->drawable.screen != sprite.hotPhys.pScreen) {
            sprite.hotPhys.x = sprite.hotPhys.y = 0;
        }
        ConfineSpriteToWindow(pointer->grab->confineTo, true, true);
    } else if (sprite.hotPhys.pScreen != nullptr && RootWindowTable != nullptr) {
        ConfineSpriteToWindow(RootWindowTable[sprite.hotPhys.pScreen->index], true, false);
    }
    ChooseSpriteCursor();
}

void QueueFrozenEvent(ProtocolEvent *events, InputDevice *device, int count) {
    NoteEventTime(events);
    if (events->u.type == MotionNotify) {
        sprite.hotPhys.x = events->keyButtonPointer.rootX;
        sprite.hotPhys.y = events->keyButtonPointer.rootY;
        if (syncEvents.pending != nullptr) {
            auto *last = reinterpret_cast<QueuedDeviceEvent *>(
                reinterpret_cast<char *>(syncEvents.pendtail) - offsetof(QueuedDeviceEvent, next));
            if (last->event->u.type == MotionNotify && last->pScreen == sprite.hotPhys.pScreen) {
                last->event->keyButtonPointer.rootX = events->keyButtonPointer.rootX;
                last->event->keyButtonPointer.rootY = events->keyButtonPointer.rootY;
                last->event->keyButtonPointer.time = events->keyButtonPointer.time;
                last->months = ServerCurrentTime.months;
                return;
            }
        }
    }
    auto *queued = static_cast<QueuedDeviceEvent *>(
        ServerAlloc(static_cast<long>(sizeof(QueuedDeviceEvent) + count * sizeof(ProtocolEvent))));
    if (queued == nullptr) {
        // The input is lost; say so, since a lost release can leave a grab standing.
        LogPrintf("Frozen input dropped: no memory to queue it\n");
        return;
    }
    queued->next = nullptr;
    queued->device = device;
    queued->pScreen = sprite.hotPhys.pScreen;
    queued->months = ServerCurrentTime.months;
    queued->event = reinterpret_cast<ProtocolEvent *>(queued + 1);
    queued->evcount = count;
    std::memcpy(queued->event, events, count * sizeof(ProtocolEvent));
    if (syncEvents.pending == nullptr) {
        syncEvents.pendtail = &syncEvents.pending;
    }
    *syncEvents.pendtail = queued;
    syncEvents.pendtail = &queued->next;
}

void SaveFrozenEvents(InputDevice *device, const ProtocolEvent *events, int count) {
    if (device->sync.evsize < count) {
        auto *buffer = static_cast<ProtocolEvent *>(
            ServerRealloc(device->sync.event, static_cast<long>(count * sizeof(ProtocolEvent))));
        if (buffer == nullptr) {
            ReportFatalServerError("no memory for the frozen events");
        }
        device->sync.event = buffer;
        device->sync.evsize = count;
    }
    std::memcpy(device->sync.event, events, count * sizeof(ProtocolEvent));
    device->sync.evcount = count;
}

void ResetFrozenEvents() {
    while (syncEvents.pending != nullptr) {
        QueuedDeviceEvent *next = syncEvents.pending->next;
        ServerFree(syncEvents.pending);
        syncEvents.pending = next;
    }
    syncEvents = FrozenEventQueue{};
    syncEvents.pendtail = &syncEvents.pending;
}

void DeliverUnderGrab(ProtocolEvent *events, InputDevice *device, bool deactivateGrab, int count) {
    GrabRecord *grab = device->grab;
    int deliveries = 0;
    if (grab->ownerEvents) {
        WindowRecord *focus = device->focus != nullptr ? FocusOf(device) : PointerRootWin;
        WindowRecord *spriteWindow = GetSpriteWindow();
        if (focus == PointerRootWin) {
            deliveries = DeliverDeviceEvents(spriteWindow, events, grab, nullptr, device, count);
        } else if (focus != NoneWin && (focus == spriteWindow || IsAncestor(focus, spriteWindow))) {
            deliveries = DeliverDeviceEvents(spriteWindow, events, grab, focus, device, count);
        } else if (focus != NoneWin) {
            deliveries = DeliverDeviceEvents(focus, events, grab, focus, device, count);
        }
    }
    if (deliveries == 0) {
        FixUpEventFromWindow(events, grab->window, 0, true);
        deliveries = TryDeliverToClient(GrabClient(grab), events, count, grab->eventMask,
                                        EventFilterMasks[events->u.type], grab);
        if (deliveries > 0 && events->u.type == MotionNotify && device->valuator != nullptr) {
            device->valuator->motionHintWindow = grab->window;
        }
    }
    if (deliveries != 0 && events->u.type != MotionNotify && !deactivateGrab) {
        switch (device->sync.state) {
        case FreezeBothNext:
            for (InputDevice *other = inputInfo.devices; other != nullptr; other = other->next) {
                if (other == device) {
                    continue;
                }
                if (other->sync.state == FreezeBothNext && other->grab != nullptr &&
                    CLIENT_ID(other->grab->resource) == CLIENT_ID(grab->resource)) {
                    other->sync.state = FrozenNoEvent;
                } else {
                    other->sync.other = grab;
                }
                other->sync.frozen = true;
                other->processInputProc = other->enqueueInputProc;
            }
            [[fallthrough]];
        case FreezeNext:
            device->sync.state = FrozenWithEvent;
            device->sync.frozen = true;
            device->processInputProc = device->enqueueInputProc;
            SaveFrozenEvents(device, events, count);
            break;
        default:
            break;
        }
    }
}

void AllowDeviceEvents(ClientPtr client, TimeStamp time, InputDevice *device, int newState) {
    const bool thisGrabbed = SameClientGrab(device->grab, client);
    bool thisSynced = false;
    bool othersFrozen = true;
    TimeStamp grabTime = device->grabTime;
    bool anyGrabbed = thisGrabbed;
    for (InputDevice *other = inputInfo.devices; other != nullptr; other = other->next) {
        if (other == device) {
            continue;
        }
        if (SameClientGrab(other->grab, client)) {
            if (!anyGrabbed || CompareTimeStamps(other->grabTime, grabTime) == LATER) {
                grabTime = other->grabTime;
            }
            anyGrabbed = true;
            if (device->sync.other == other->grab) {
                thisSynced = true;
            }
            othersFrozen = othersFrozen && other->sync.state >= FrozenNoEvent;
        } else if (other->sync.other == nullptr || !SameClientGrab(other->sync.other, client)) {
            othersFrozen = false;
        }
    }
    if (!((thisGrabbed && device->sync.frozen) || thisSynced)) {
        return;
    }
    if (CompareTimeStamps(time, ServerCurrentTime) == LATER ||
        CompareTimeStamps(time, grabTime) == EARLIER) {
        return;
    }
    switch (newState) {
    case Thawed:
        if (thisGrabbed) {
            device->sync.state = Thawed;
        }
        if (thisSynced) {
            device->sync.other = nullptr;
        }
        RecomputeFreezes();
        break;
    case FreezeNext:
        if (thisGrabbed) {
            device->sync.state = FreezeNext;
            if (thisSynced) {
                device->sync.other = nullptr;
            }
            RecomputeFreezes();
        }
        break;
    case ThawBoth:
    case FreezeBothNext:
        if (othersFrozen) {
            for (InputDevice *other = inputInfo.devices; other != nullptr; other = other->next) {
                if (SameClientGrab(other->grab, client)) {
                    other->sync.state = newState == ThawBoth ? Thawed : FreezeBothNext;
                }
                if (other->sync.other != nullptr && SameClientGrab(other->sync.other, client)) {
                    other->sync.other = nullptr;
                }
            }
            RecomputeFreezes();
        }
        break;
    case NotGrabbed:
        if (thisGrabbed && device->sync.state == FrozenWithEvent) {
            if (thisSynced) {
                device->sync.other = nullptr;
            }
            syncEvents.replayDev = device;
            syncEvents.replayWin = device->grab->window;
            device->DeactivateGrab(device);
            syncEvents.replayDev = nullptr;
        }
        break;
    default:
        break;
    }
}

void ReleaseClientGrabs(ClientPtr client) {
    bool found = true;
    while (found) {
        found = false;
        for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
            if (SameClientGrab(device->grab, client)) {
                device->DeactivateGrab(device);
                found = true;
            }
        }
    }
}

namespace {

int CheckFlag(ClientPtr client, std::uint8_t value) {
    if (value > 1) {
        client->errorValue = value;
        return BadValue;
    }
    return Success;
}

bool LookupCursorValue(ClientPtr client, XID id, CursorRecord **cursor) {
    *cursor = nullptr;
    if (id == 0) {
        return true;
    }
    *cursor = static_cast<CursorRecord *>(LookupIDByType(id, RT_CURSOR));
    if (*cursor == nullptr) {
        client->errorValue = id;
        return false;
    }
    return true;
}

bool FrozenByOther(const InputDevice *device, const ClientRec *client) {
    return device->sync.frozen && device->sync.other != nullptr &&
           !SameClientGrab(device->sync.other, client);
}

bool TimeUsable(TimeStamp time, const InputDevice *device) {
    return CompareTimeStamps(time, ServerCurrentTime) != LATER &&
           CompareTimeStamps(time, device->grabTime) != EARLIER;
}

void SendGrabReply(ClientPtr client, std::uint8_t status) {
    // GrabKeyboard's reply has GrabPointer's layout.
    wire::xproto::GrabPointerReply reply;
    StartReply(reply, client, 0);
    reply.status = status;
    WriteReplyToClient(client, sizeof reply, &reply);
}

GrabRecord MakeTemplate(ClientPtr client, InputDevice *device, WindowRecord *window) {
    GrabRecord grab{};
    grab.resource = client->clientAsMask;
    grab.device = device;
    grab.window = window;
    grab.coreGrab = 1;
    grab.coreMods = 1;
    grab.modifierDevice = inputInfo.keyboard;
    return grab;
}

} // namespace

int ProcGrabPointer(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GrabPointerRequest>(
        client, [client](const auto &request) -> int {
            InputDevice *device = inputInfo.pointer;
            UpdateCurrentTime();
            const std::uint8_t ownerEvents = request.owner_events;
            const Mask eventMask = request.event_mask;
            const std::uint8_t pointerMode = request.pointer_mode;
            const std::uint8_t keyboardMode = request.keyboard_mode;
            for (std::uint8_t value : {pointerMode, keyboardMode, ownerEvents}) {
                if (int result = CheckFlag(client, value); result != Success) {
                    return result;
                }
            }
            if ((eventMask & PointerGrabForbidden) != 0 && !bugCompatibility) {
                client->errorValue = eventMask;
                return BadValue;
            }
            WindowRecord *window = LookupWindow(request.grab_window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            WindowRecord *confineTo = nullptr;
            if (XID confineId = request.confine_to; confineId != 0) {
                confineTo = LookupWindow(confineId, client);
                if (confineTo == nullptr) {
                    return BadWindow;
                }
            }
            CursorRecord *cursor = nullptr;
            if (!LookupCursorValue(client, request.cursor, &cursor)) {
                return BadCursor;
            }
            const TimeStamp time = ClientTimeToServerTime(request.time);
            std::uint8_t status = GrabSuccess;
            if (device->grab != nullptr && !SameClientGrab(device->grab, client)) {
                status = AlreadyGrabbed;
            } else if (!window->realized ||
                       (confineTo != nullptr &&
                        (!confineTo->realized || !RegionNotEmpty(&confineTo->borderSize)))) {
                status = GrabNotViewable;
            } else if (FrozenByOther(device, client)) {
                status = GrabFrozen;
            } else if (!TimeUsable(time, device)) {
                status = GrabInvalidTime;
            } else {
                GrabRecord *old = device->grab;
                if (old != nullptr && old->confineTo != nullptr && confineTo == nullptr) {
                    ConfineSpriteToWindow(GetCurrentRootWindow(), false, false);
                }
                CursorRecord *oldCursor = old != nullptr ? old->cursor : nullptr;
                GrabRecord grab = MakeTemplate(client, device, window);
                grab.ownerEvents = ownerEvents;
                grab.eventMask = eventMask;
                grab.pointerMode = pointerMode;
                grab.keyboardMode = keyboardMode;
                grab.confineTo = confineTo;
                grab.cursor = cursor;
                device->ActivateGrab(device, &grab, time, false);
                ReleaseCursor(oldCursor);
            }
            SendGrabReply(client, status);
            return Success;
        });
}

int ProcChangeActivePointerGrab(ClientPtr client) {
    return OnFixedRequest<wire::xproto::ChangeActivePointerGrabRequest>(
        client, [client](const auto &request) -> int {
            InputDevice *device = inputInfo.pointer;
            const Mask eventMask = request.event_mask;
            if ((eventMask & PointerGrabForbidden) != 0 && !bugCompatibility) {
                client->errorValue = eventMask;
                return BadValue;
            }
            CursorRecord *cursor = nullptr;
            if (!LookupCursorValue(client, request.cursor, &cursor)) {
                return BadCursor;
            }
            const TimeStamp time = ClientTimeToServerTime(request.time);
            GrabRecord *grab = device->grab;
            if (!SameClientGrab(grab, client) || !TimeUsable(time, device)) {
                return Success;
            }
            CursorRecord *oldCursor = grab->cursor;
            HoldCursor(cursor);
            grab->cursor = cursor;
            ChooseSpriteCursor();
            ReleaseCursor(oldCursor);
            grab->eventMask = eventMask;
            return Success;
        });
}

namespace {

int Ungrab(ClientPtr client, InputDevice *device) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::UngrabPointerRequest>(client);
    UpdateCurrentTime();
    const TimeStamp time = ClientTimeToServerTime(request.time);
    if (TimeUsable(time, device) && SameClientGrab(device->grab, client)) {
        device->DeactivateGrab(device);
    }
    return Success;
}

} // namespace

int ProcUngrabPointer(ClientPtr client) {
    return Ungrab(client, inputInfo.pointer);
}

int ProcUngrabKeyboard(ClientPtr client) {
    return Ungrab(client, inputInfo.keyboard);
}

int ProcGrabKeyboard(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GrabKeyboardRequest>(
        client, [client](const auto &request) -> int {
            InputDevice *device = inputInfo.keyboard;
            UpdateCurrentTime();
            const std::uint8_t ownerEvents = request.owner_events;
            const std::uint8_t pointerMode = request.pointer_mode;
            const std::uint8_t keyboardMode = request.keyboard_mode;
            for (std::uint8_t value : {keyboardMode, pointerMode, ownerEvents}) {
                if (int result = CheckFlag(client, value); result != Success) {
                    return result;
                }
            }
            WindowRecord *window = LookupWindow(request.grab_window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            const TimeStamp time = ClientTimeToServerTime(request.time);
            std::uint8_t status = GrabSuccess;
            if (device->grab != nullptr && !SameClientGrab(device->grab, client)) {
                status = AlreadyGrabbed;
            } else if (!window->realized) {
                status = GrabNotViewable;
            } else if (!TimeUsable(time, device)) {
                status = GrabInvalidTime;
            } else if (FrozenByOther(device, client)) {
                status = GrabFrozen;
            } else {
                GrabRecord grab = MakeTemplate(client, device, window);
                grab.ownerEvents = ownerEvents;
                grab.eventMask = KeyPressMask | KeyReleaseMask;
                grab.keyboardMode = keyboardMode;
                grab.pointerMode = pointerMode;
                device->ActivateGrab(device, &grab, time, false);
            }
            SendGrabReply(client, status);
            return Success;
        });
}

int ProcAllowEvents(ClientPtr client) {
    return OnFixedRequest<wire::xproto::AllowEventsRequest>(
        client, [client](const auto &request) -> int {
            const TimeStamp time = ClientTimeToServerTime(request.time);
            const std::uint8_t mode = request.mode;
            // By mode (AsyncPointer .. SyncBoth): the device it speaks of and the state it asks
            // for.
            struct Allowance {
                bool keyboard;
                int newState;
            };
            static constexpr Allowance allowances[] = {
                {false, Thawed        },
                {false, FreezeNext    },
                {false, NotGrabbed    },
                {true,  Thawed        },
                {true,  FreezeNext    },
                {true,  NotGrabbed    },
                {true,  ThawBoth      },
                {true,  FreezeBothNext},
            };
            if (mode >= std::size(allowances)) {
                client->errorValue = mode;
                return BadValue;
            }
            const Allowance &allowance = allowances[mode];
            AllowDeviceEvents(client, time,
                              allowance.keyboard ? inputInfo.keyboard : inputInfo.pointer,
                              allowance.newState);
            return Success;
        });
}
