#include "core/events/events.h"

#include <cstddef>
#include <cstring>

#include <windows.h>

#include "core/callback.h"
#include "core/input/focus.h"
#include "core/input/grab.h"
#include "core/input/grabs.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/input/xkb_hooks.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/trace.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/clipboard_hooks.h"
#include "core/windows/property.h"
#include "core/windows/selection.h"
#include "core/windows/window.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/io.h"
#include "os/log.h"
#include "os/options.h"
#include "wire/xproto.h"

// The filters of the core events at the start of every generation; the extension events and
// the events nobody can select stay 0.
Mask EventFilterMasks[128] = {
    CantBeFiltered,                               // 0: no such event (errors)
    CantBeFiltered,                               // 1: no such event (replies)
    KeyPressMask,                                 // KeyPress
    KeyReleaseMask,                               // KeyRelease
    ButtonPressMask,                              // ButtonPress
    ButtonReleaseMask,                            // ButtonRelease
    PointerMotionMask,                            // MotionNotify (changed by buttons)
    EnterWindowMask,                              // EnterNotify
    LeaveWindowMask,                              // LeaveNotify
    FocusChangeMask,                              // FocusIn
    FocusChangeMask,                              // FocusOut
    KeymapStateMask,                              // KeymapNotify
    ExposureMask,                                 // Expose
    0,                                            // GraphicsExpose
    0,                                            // NoExpose
    VisibilityChangeMask,                         // VisibilityNotify
    SubstructureNotifyMask,                       // CreateNotify
    StructureNotifyMask | SubstructureNotifyMask, // DestroyNotify
    StructureNotifyMask | SubstructureNotifyMask, // UnmapNotify
    StructureNotifyMask | SubstructureNotifyMask, // MapNotify
    SubstructureRedirectMask,                     // MapRequest
    StructureNotifyMask | SubstructureNotifyMask, // ReparentNotify
    StructureNotifyMask | SubstructureNotifyMask, // ConfigureNotify
    SubstructureRedirectMask,                     // ConfigureRequest
    StructureNotifyMask | SubstructureNotifyMask, // GravityNotify
    ResizeRedirectMask,                           // ResizeRequest
    StructureNotifyMask | SubstructureNotifyMask, // CirculateNotify
    SubstructureRedirectMask,                     // CirculateRequest
    PropertyChangeMask,                           // PropertyNotify
    0,                                            // SelectionClear
    0,                                            // SelectionRequest
    0,                                            // SelectionNotify
    ColormapChangeMask,                           // ColormapNotify
    0,                                            // ClientMessage
    0,                                            // MappingNotify
};
// KeyPress, KeyRelease, ButtonPress and ButtonRelease (bits 2 to 5).
std::uint8_t CriticalEventTypes[16] = {0x3c};
Mask HighestEventMask = OwnerGrabButtonMask;
Mask DontPropagateMaskTable[8];
int DontPropagateRefCounts[8];

namespace {

// A copy of the table above, restored at every generation.
Mask initialFilters[LASTEvent];
const bool kSavedFilters = [] {
    std::memcpy(initialFilters, EventFilterMasks, sizeof initialFilters);
    return true;
}();

// Structure events whose event window is the field this code rewrites per receiving window.
constexpr Mask StructureAndSubstructure = StructureNotifyMask | SubstructureNotifyMask;

// The owner's and the other clients' selections together.
Mask AllEventMasks(const WindowRecord *window) {
    return window->eventMask |
           (window->optional != nullptr ? window->optional->otherEventMasks : 0);
}

ClientPtr WindowOwner(const WindowRecord *window) {
    return clients[CLIENT_ID(window->drawable.id)];
}

ClientPtr EntryClient(const OtherClientEntry *entry) {
    return clients[CLIENT_ID(entry->resource)];
}

bool SameClient(const OtherClientEntry *entry, const ClientRec *client) {
    return CLIENT_ID(entry->resource) == client->index;
}

OtherClientEntry *OtherClients(const WindowRecord *window) {
    return window->optional != nullptr ? window->optional->otherClients : nullptr;
}

Mask ValidEventMasks() {
    return (HighestEventMask << 1) - 1;
}

bool IsCriticalEvent(std::uint8_t type) {
    type &= 0x7f;
    return (CriticalEventTypes[type >> 3] & (1u << (type & 7))) != 0;
}

} // namespace

void WriteEventsToClient(ClientPtr client, int count, const ProtocolEvent *events) {
    if (count <= 0 || client == nullptr || client->clientGone) {
        return;
    }
    if (traceMode != 0) {
        for (int i = 0; i < count; ++i) {
            TraceRecord(client, 32, &events[i], TraceEventRecord);
        }
    }
    // The events are always the sender's own temporaries; the keyboard extension adjusts
    // their state in place.
    if (XkbEnabled &&
        !xkbCoreHooks.adjustEventsForClient(client, count, const_cast<ProtocolEvent *>(events))) {
        return;
    }
    if (EventCallback != nullptr) {
        EventInfoRec info{client, events, count};
        CallCallbacks(&EventCallback, &info);
    }
    if (client->swapped) {
        for (int i = 0; i < count; ++i) {
            const int code = events[i].u.type & 0x7f;
            EventSwapProc swapper = EventSwapVector[code];
            // An event nobody can put into this client's byte order (another client may send
            // any extension event code) is dropped rather than sent garbled.
            if (swapper == nullptr || swapper == NotImplementedEvent) {
                LogPrintf("event %d dropped: no byte-swapping for client %d\n", code,
                          client->index);
                continue;
            }
            ProtocolEvent swapped{};
            swapper(&events[i], &swapped);
            WriteClientOutput(client, 32, &swapped);
        }
    } else {
        WriteClientOutput(client, 32 * count, events);
    }
}

int TryDeliverToClient(ClientPtr client, ProtocolEvent *events, int count, Mask mask, Mask filter,
                       GrabRecord *grab) {
    if (client == nullptr || client == serverClient || client->clientGone ||
        (filter != 0 && (mask & filter) == 0)) {
        return 0;
    }
    if (grab != nullptr && CLIENT_ID(grab->resource) != client->index) {
        return -1;
    }
    if (events->u.type == MotionNotify) {
        if ((mask & PointerMotionHintMask) != 0) {
            InputDevice *pointer = inputInfo.pointer;
            WindowRecord *hint = pointer != nullptr && pointer->valuator != nullptr
                                     ? pointer->valuator->motionHintWindow
                                     : nullptr;
            if (hint != nullptr && hint->drawable.id == events->keyButtonPointer.event) {
                return 1; // one hint per window until the client asks again
            }
            events->u.detail = NotifyHint;
        } else {
            events->u.detail = NotifyNormal;
        }
    }
    if ((events->u.type & 0x7f) != KeymapNotify) {
        for (int i = 0; i < count; ++i) {
            events[i].u.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
        }
    }
    if (IsCriticalEvent(events->u.type)) {
        SetCriticalOutputPending();
    }
    WriteEventsToClient(client, count, events);
    return 1;
}

int DeliverEventsToWindow(WindowRecord *window, ProtocolEvent *events, int count, Mask filter,
                          GrabRecord *grab, int maskIndex) {
    const std::uint8_t type = events->u.type;
    const bool extensionEvent = (type & EXTENSION_EVENT_BASE) != 0;
    int deliveries = 0;
    int refusals = 0;
    ClientPtr receiver = nullptr;
    Mask receiverMask = 0;
    auto note = [&](int result, ClientPtr client, Mask mask) {
        if (result > 0) {
            ++deliveries;
            receiver = client;
            receiverMask = mask;
        } else if (result < 0) {
            ++refusals;
        }
    };

    if (filter == 0 || !extensionEvent) {
        const Mask others = window->optional != nullptr ? window->optional->otherEventMasks : 0;
        if (filter != 0 && ((window->eventMask | others) & filter) == 0) {
            return 0;
        }
        note(
            TryDeliverToClient(WindowOwner(window), events, count, window->eventMask, filter, grab),
            WindowOwner(window), window->eventMask);
    }
    if (filter != 0) {
        if (extensionEvent) {
            return 0;
        }
        for (OtherClientEntry *other = OtherClients(window); other != nullptr;) {
            // A delivery cannot free the entry (writes never close a client), but read the
            // link first anyway.
            OtherClientEntry *next = other->next;
            note(TryDeliverToClient(EntryClient(other), events, count, other->mask, filter, grab),
                 EntryClient(other), other->mask);
            other = next;
        }
    }
    InputDevice *pointer = inputInfo.pointer;
    if (deliveries > 0 && pointer != nullptr) {
        if (type == ButtonPress && grab == nullptr) {
            // The automatic grab: the pointer belongs to the receiver until the buttons are up.
            GrabRecord automatic{};
            automatic.resource = receiver->clientAsMask;
            automatic.device = pointer;
            automatic.window = window;
            automatic.ownerEvents = (receiverMask & OwnerGrabButtonMask) != 0;
            automatic.keyboardMode = GrabModeAsync;
            automatic.pointerMode = GrabModeAsync;
            automatic.coreGrab = 1;
            automatic.coreMods = 1;
            automatic.modifierDevice = inputInfo.keyboard;
            automatic.eventMask = receiverMask;
            pointer->ActivateGrab(pointer, &automatic, ServerCurrentTime, true);
        } else if (type == MotionNotify && pointer->valuator != nullptr) {
            pointer->valuator->motionHintWindow = window;
        }
    }
    return deliveries != 0 ? deliveries : -refusals;
}

int DeliverToRedirectingClient(WindowRecord *window, ProtocolEvent *events, int count, Mask filter,
                               ClientPtr skipClient) {
    if ((window->eventMask & filter) != 0) {
        ClientPtr owner = WindowOwner(window);
        if (owner == skipClient) {
            return 0;
        }
        return TryDeliverToClient(owner, events, count, window->eventMask, filter, nullptr);
    }
    for (OtherClientEntry *other = OtherClients(window); other != nullptr; other = other->next) {
        if ((other->mask & filter) != 0) {
            if (skipClient != nullptr && SameClient(other, skipClient)) {
                return 0;
            }
            return TryDeliverToClient(EntryClient(other), events, count, other->mask, filter,
                                      nullptr);
        }
    }
    return 2;
}

void FixUpEventFromWindow(ProtocolEvent *event, WindowRecord *window, XID child,
                          bool computeChild) {
    if (computeChild) {
        for (int i = spriteTraceGood - 1; i >= 0; --i) {
            WindowRecord *traced = spriteTrace[i];
            if (traced == window) {
                child = 0;
                break;
            }
            if (traced->parent == window) {
                child = traced->drawable.id;
                break;
            }
        }
    }
    WindowRecord *root = GetCurrentRootWindow();
    event->keyButtonPointer.root = root != nullptr ? root->drawable.id : 0;
    event->keyButtonPointer.event = window->drawable.id;
    ScreenRec *screen = sprite.hot.pScreen != nullptr
                            ? sprite.hot.pScreen
                            : (root != nullptr ? root->drawable.screen : nullptr);
    if (screen == window->drawable.screen) {
        event->keyButtonPointer.sameScreen = 1;
        event->keyButtonPointer.child = child;
        event->keyButtonPointer.eventX =
            static_cast<std::int16_t>(event->keyButtonPointer.rootX - window->drawable.x);
        event->keyButtonPointer.eventY =
            static_cast<std::int16_t>(event->keyButtonPointer.rootY - window->drawable.y);
    } else {
        event->keyButtonPointer.sameScreen = 0;
        event->keyButtonPointer.child = 0;
        event->keyButtonPointer.eventX = 0;
        event->keyButtonPointer.eventY = 0;
    }
}

int DeliverDeviceEvents(WindowRecord *window, ProtocolEvent *event, GrabRecord *grab,
                        WindowRecord *stopAt, InputDevice *device, int count) {
    (void)device;
    const Mask filter = EventFilterMasks[event->u.type & 0x7f];
    if ((filter & window->deliverableEvents) == 0) {
        return 0;
    }
    XID child = 0;
    for (; window != nullptr; window = window->parent) {
        if ((AllEventMasks(window) & filter) != 0) {
            FixUpEventFromWindow(event, window, child, false);
            int deliveries = DeliverEventsToWindow(window, event, count, filter, grab, 0);
            if (deliveries > 0) {
                return deliveries;
            }
            if (deliveries < 0) {
                return 0;
            }
        }
        if (window == stopAt || (WindowDontPropagateMask(window) & filter) != 0) {
            return 0;
        }
        child = window->drawable.id;
    }
    return 0;
}

int DeliverEvents(WindowRecord *window, ProtocolEvent *events, int count,
                  WindowRecord *otherParent) {
    if (count == 0) {
        return 0;
    }
    const std::uint8_t type = events->u.type & 0x7f;
    const Mask filter = EventFilterMasks[type];
    if ((filter & SubstructureNotifyMask) != 0 && type != CreateNotify) {
        events->destroyNotify.event = window->drawable.id;
    }
    if (filter != StructureAndSubstructure) {
        return DeliverEventsToWindow(window, events, count, filter, nullptr, 0);
    }
    int deliveries = DeliverEventsToWindow(window, events, count, StructureNotifyMask, nullptr, 0);
    if (window->parent != nullptr) {
        events->destroyNotify.event = window->parent->drawable.id;
        deliveries += DeliverEventsToWindow(window->parent, events, count, SubstructureNotifyMask,
                                            nullptr, 0);
        if (type == ReparentNotify && otherParent != nullptr) {
            events->destroyNotify.event = otherParent->drawable.id;
            deliveries += DeliverEventsToWindow(otherParent, events, count, SubstructureNotifyMask,
                                                nullptr, 0);
        }
    }
    return deliveries;
}

int SetWindowEventMask(WindowRecord *window, ClientPtr client, Mask mask) {
    if ((mask & ~ValidEventMasks()) != 0) {
        client->errorValue = mask;
        return BadValue;
    }
    const Mask exclusive = mask & AtMostOneClient;
    if (exclusive != 0 && (AllEventMasks(window) & AtMostOneClient) != 0) {
        if (WindowOwner(window) != client && (window->eventMask & exclusive) != 0) {
            return BadAccess;
        }
        for (OtherClientEntry *other = OtherClients(window); other != nullptr;
             other = other->next) {
            if (!SameClient(other, client) && (other->mask & exclusive) != 0) {
                return BadAccess;
            }
        }
    }
    const Mask oldMask = GetClientEventMask(window, client);
    InputDevice *pointer = inputInfo.pointer;
    if (pointer != nullptr && pointer->valuator != nullptr &&
        pointer->valuator->motionHintWindow == window && pointer->grab == nullptr &&
        (mask & PointerMotionHintMask) != 0 && (oldMask & PointerMotionHintMask) == 0) {
        pointer->valuator->motionHintWindow = nullptr;
    }
    if (WindowOwner(window) == client) {
        window->eventMask = mask;
    } else {
        OtherClientEntry *entry = OtherClients(window);
        while (entry != nullptr && !SameClient(entry, client)) {
            entry = entry->next;
        }
        if (entry != nullptr) {
            if (mask == 0) {
                // The entry's delete function unlinks it and recomputes the masks.
                FreeResource(entry->resource, RT_NONE);
                return Success;
            }
            entry->mask = mask;
        } else if (mask != 0) {
            if (window->optional == nullptr && !MakeWindowOptional(window)) {
                return BadAlloc;
            }
            entry = static_cast<OtherClientEntry *>(ServerAlloc(sizeof(OtherClientEntry)));
            if (entry == nullptr) {
                return BadAlloc;
            }
            entry->mask = mask;
            entry->resource = FakeClientID(client->index);
            entry->next = window->optional->otherClients;
            window->optional->otherClients = entry;
            // On failure the resource database runs the delete function, which takes the
            // entry out again.
            if (!AddResource(entry->resource, RT_OTHERCLIENT, window)) {
                return BadAlloc;
            }
        }
    }
    RecomputeDeliverableEvents(window);
    return Success;
}

int SetDontPropagateMask(WindowRecord *window, ClientPtr client, Mask mask, bool *checkOptional) {
    *checkOptional = false;
    if ((mask & ~PropagateMask) != 0 && !bugCompatibility) {
        client->errorValue = mask;
        return BadValue;
    }
    const unsigned oldSlot = window->dontPropagate;
    if (oldSlot != 0) {
        --DontPropagateRefCounts[oldSlot];
    }
    int slot = -1;
    if (mask == 0) {
        slot = 0;
    } else {
        for (int i = 7; i > 0; --i) {
            if (DontPropagateRefCounts[i] > 0 && DontPropagateMaskTable[i] == mask) {
                slot = i;
                break;
            }
        }
        for (int i = 1; slot < 0 && i < 8; ++i) {
            if (DontPropagateRefCounts[i] == 0) {
                DontPropagateMaskTable[i] = mask;
                slot = i;
            }
        }
    }
    if (slot >= 0) {
        window->dontPropagate = static_cast<unsigned>(slot);
        if (slot != 0) {
            ++DontPropagateRefCounts[slot];
        }
        if (window->optional != nullptr) {
            window->optional->dontPropagateMask = mask;
            *checkOptional = true;
        }
    } else {
        // Every shared slot holds another mask: this window keeps its own.
        if (window->optional == nullptr && !MakeWindowOptional(window)) {
            if (oldSlot != 0) {
                ++DontPropagateRefCounts[oldSlot];
            }
            return BadAlloc;
        }
        window->dontPropagate = 0;
        window->optional->dontPropagateMask = mask;
    }
    RecomputeDeliverableEvents(window);
    return Success;
}

Mask WindowDontPropagateMask(const WindowRecord *window) {
    return window->optional != nullptr ? window->optional->dontPropagateMask
                                       : DontPropagateMaskTable[window->dontPropagate];
}

void RecomputeDeliverableEvents(WindowRecord *window) {
    WindowRecord *current = window;
    while (current != nullptr) {
        if (current->optional != nullptr) {
            Mask others = 0;
            for (OtherClientEntry *other = current->optional->otherClients; other != nullptr;
                 other = other->next) {
                others |= other->mask;
            }
            current->optional->otherEventMasks = others;
        }
        Mask deliverable = AllEventMasks(current);
        if (current->parent != nullptr) {
            deliverable |= current->parent->deliverableEvents & ~WindowDontPropagateMask(current) &
                           PropagateMask;
        }
        current->deliverableEvents = static_cast<std::uint16_t>(deliverable);

        // Pre-order within the subtree.
        current = NextInSubtree(current, window);
    }
}

Mask GetClientEventMask(WindowRecord *window, ClientPtr client) {
    if (WindowOwner(window) == client) {
        return window->eventMask;
    }
    for (OtherClientEntry *other = OtherClients(window); other != nullptr; other = other->next) {
        if (SameClient(other, client)) {
            return other->mask;
        }
    }
    return 0;
}

int DeleteOtherClientEntry(void *value, XID id) {
    auto *window = static_cast<WindowRecord *>(value);
    OtherClientEntry **link =
        window->optional != nullptr ? &window->optional->otherClients : nullptr;
    while (link != nullptr && *link != nullptr && (*link)->resource != id) {
        link = &(*link)->next;
    }
    if (link == nullptr || *link == nullptr) {
        ReportFatalServerError("client not on event list");
    }
    OtherClientEntry *entry = *link;
    *link = entry->next;
    ServerFree(entry);
    RecomputeDeliverableEvents(window);
    if (window->optional->otherClients == nullptr) {
        FreeWindowOptionalIfDefault(window);
    }
    return Success;
}

void InitEventState() {
    inputInfo = InputInfo{};
    ResetSprite();
    ResetFrozenEvents();
    std::memset(EventFilterMasks, 0, sizeof EventFilterMasks);
    std::memcpy(EventFilterMasks, initialFilters, sizeof initialFilters);
    HighestEventMask = OwnerGrabButtonMask;
    EventFilterMasks[MotionNotify] = PointerMotionMask;
    ServerCurrentTime.months = 0;
    ServerCurrentTime.milliseconds = GetTickCount();
    std::memset(DontPropagateMaskTable, 0, sizeof DontPropagateMaskTable);
    std::memset(DontPropagateRefCounts, 0, sizeof DontPropagateRefCounts);
}

namespace {

constexpr int IconicState = 3;

WindowRecord *ScreenZeroRoot() {
    return RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
}

Atom ExistingAtom(const char *name) {
    Atom atom = MakeAtom(name, std::strlen(name), false);
    return atom == BAD_RESOURCE ? 0 : atom;
}

// The target the clipboard bridge asks for after the owner could not convert `failed`.
Atom NextClipboardTarget(Atom failed) {
    const bool kanji = KanjiDllLoaded() != nullptr;
    const Atom targets = ExistingAtom("TARGETS");
    if (failed != 0 && failed == targets) {
        return ATOM_PIXMAP;
    }
    switch (failed) {
    case ATOM_PIXMAP:
        return ATOM_BITMAP;
    case ATOM_BITMAP:
        return kanji ? ATOM_COMPOUND_TEXT : ATOM_STRING;
    case ATOM_COMPOUND_TEXT:
        return kanji ? ATOM_STRING : 0;
    case ATOM_STRING:
        return ExtraClipboardTarget();
    default:
        return 0;
    }
}

// The first usable target of the owner's TARGETS answer, stored on the root under the
// selection's name; 0 when none. The list is read only as the ATOM list it must be.
Atom ChooseClipboardTarget(WindowRecord *root, Atom selection) {
    PropertyRec *list = FindWindowProperty(selection, root);
    if (list == nullptr || list->format != 32 || list->type != ATOM_ATOM || list->ownerProxy != 0) {
        return 0;
    }
    const bool kanji = KanjiDllLoaded() != nullptr;
    const Atom extra = ExtraClipboardTarget();
    const auto *atoms = static_cast<const Atom *>(list->data);
    for (std::uint32_t i = 0; i < list->size; ++i) {
        const Atom atom = atoms[i];
        if (atom == ATOM_PIXMAP || atom == ATOM_BITMAP || (atom == ATOM_COMPOUND_TEXT && kanji) ||
            (extra != 0 && atom == extra)) {
            return atom;
        }
        if (atom == ATOM_STRING) {
            return kanji ? ATOM_COMPOUND_TEXT : ATOM_STRING;
        }
    }
    return 0;
}

// The clipboard bridge's negotiation with the owner of the bridged selection: acts only on
// the answer to the conversion the bridge is waiting for, from the selection's owner.
void ClipboardNegotiation(ClientPtr client, const ProtocolEvent *event, WindowRecord *root) {
    const Atom selection = event->selectionNotify.selection;
    const Atom target = event->selectionNotify.target;
    if (PendingSelectionTarget == 0 || selection != BridgedSelectionAtom ||
        target != PendingSelectionTarget) {
        return;
    }
    const SelectionRec *owner = nullptr;
    for (int i = 0; i < SelectionCount; ++i) {
        if (SelectionTable[i].selection == selection) {
            owner = &SelectionTable[i];
        }
    }
    if (owner == nullptr || owner->client != client) {
        return;
    }
    if (event->selectionNotify.property == 0) {
        PendingSelectionTarget = NextClipboardTarget(target);
        if (PendingSelectionTarget != 0) {
            RequestSelectionConversion(selection);
        }
        return;
    }
    const Atom targets = ExistingAtom("TARGETS");
    if (targets != 0 && target == targets) {
        PendingSelectionTarget = 0;
        const Atom chosen = ChooseClipboardTarget(root, selection);
        if (chosen != 0) {
            PendingSelectionTarget = chosen;
            RequestSelectionConversion(BridgedSelectionAtom);
        }
    }
    // Any other target: the data arrived; the bridge reads it from the root property.
}

// The keyboard focus for SendEvent's InputFocus destination: false when the focus is None.
bool FocusWindowForSendEvent(WindowRecord **focus) {
    InputDevice *keyboard = inputInfo.keyboard;
    WindowRecord *window =
        keyboard != nullptr && keyboard->focus != nullptr ? FocusOf(keyboard) : PointerRootWin;
    if (window == NoneWin) {
        return false;
    }
    *focus = window == PointerRootWin ? GetCurrentRootWindow() : window;
    return true;
}

// The Windows side's hooks, on the event as the client sent it.
void SendEventHooks(ClientPtr client, const ProtocolEvent *event, WindowRecord *destination,
                    bool propagate, Mask mask) {
    WindowRecord *root = ScreenZeroRoot();
    if (root == nullptr || destination != root) {
        return;
    }
    // A client withdrawing its top-level the ICCCM way: a synthetic UnmapNotify to the root.
    if (!propagate && mask == (SubstructureRedirectMask | SubstructureNotifyMask) &&
        event->u.type == UnmapNotify && event->unmapNotify.event == root->drawable.id &&
        event->unmapNotify.fromConfigure == 0) {
        auto *window =
            static_cast<WindowRecord *>(LookupIDByType(event->unmapNotify.window, RT_WINDOW));
        if (window != nullptr) {
            UpdateWmState(window, event, 0);
        }
    }
    // WM_CHANGE_STATE to IconicState minimises the Windows window.
    if (event->u.type == ClientMessage && (mask & StructureAndSubstructure) != 0 &&
        event->u.detail == 32 && event->clientMessage.type != 0 &&
        event->clientMessage.type == ExistingAtom("WM_CHANGE_STATE")) {
        std::uint32_t state;
        std::memcpy(&state, event->clientMessage.data, sizeof state);
        auto *window =
            static_cast<WindowRecord *>(LookupIDByType(event->clientMessage.window, RT_WINDOW));
        if (window != nullptr && state == IconicState) {
            IconifyTopLevel(window);
        }
    }
    if (event->u.type == SelectionNotify && event->selectionNotify.requestor == root->drawable.id) {
        ClipboardNegotiation(client, event, root);
    }
}

} // namespace

int ProcSendEvent(ClientPtr client) {
    return OnFixedRequest<wire::xproto::SendEventRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t propagate = request.propagate;
            const XID destination = request.destination;
            Mask mask = request.event_mask;
            ProtocolEvent event;
            static_assert(sizeof request.event == sizeof event);
            std::memcpy(&event, request.event, sizeof event);

            const std::uint8_t type = event.u.type;
            if (!((type >= KeyPress && type < LASTEvent) ||
                  (type >= EXTENSION_EVENT_BASE && type < NextExtensionEvent))) {
                client->errorValue = type;
                return BadValue;
            }
            if (type == ClientMessage && event.u.detail != 8 && event.u.detail != 16 &&
                event.u.detail != 32 && !bugCompatibility) {
                client->errorValue = event.u.detail;
                return BadValue;
            }
            if ((mask & ~ValidEventMasks()) != 0 && !bugCompatibility) {
                client->errorValue = mask;
                return BadValue;
            }

            WindowRecord *window = nullptr;
            WindowRecord *effectiveFocus = nullptr;
            if (destination == PointerWindow) {
                window = GetSpriteWindow();
            } else if (destination == InputFocus) {
                WindowRecord *focus = nullptr;
                if (!FocusWindowForSendEvent(&focus)) {
                    return Success;
                }
                WindowRecord *spriteWindow = GetSpriteWindow();
                if (IsAncestor(focus, spriteWindow)) {
                    effectiveFocus = focus;
                    window = spriteWindow;
                } else {
                    effectiveFocus = window = focus;
                }
            } else {
                window = LookupWindow(destination, client);
            }
            if (window == nullptr) {
                return BadWindow;
            }
            if (propagate > 1) {
                client->errorValue = propagate;
                return BadValue;
            }

            SendEventHooks(client, &event, window, propagate != 0, mask);

            event.u.type |= SEND_EVENT_BIT;
            if (propagate == 0) {
                DeliverEventsToWindow(window, &event, 1, mask, nullptr, 0);
                return Success;
            }
            for (; window != nullptr; window = window->parent) {
                if (DeliverEventsToWindow(window, &event, 1, mask, nullptr, 0) != 0) {
                    return Success;
                }
                if (window == effectiveFocus) {
                    break;
                }
                mask &= ~WindowDontPropagateMask(window);
                if (mask == 0) {
                    break;
                }
            }
            return Success;
        });
}
