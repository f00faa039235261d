// Event delivery: the 32-byte wire event, the per-window selections (owner mask, other
// clients' masks, do-not-propagate masks, the derived deliverable-events mask), the choice of
// receiving clients, propagation of device events up the tree, and the one road by which
// events reach a client's connection (trace, keyboard extension, callbacks, byte swapping).
#pragma once

#include <cstdint>

#include "core/client.h"
#include "wire/xproto_constants.h" // event types (KeyPress ...), event masks, Notify details

struct GrabRecord;
struct InputDevice;
struct WindowRecord;

using Mask = std::uint32_t;

constexpr std::uint8_t LASTEvent = 35; // the first type past the core events
// Set in the type of an event that came from SendEvent.
constexpr std::uint8_t SEND_EVENT_BIT = 0x80;

// The filter of events that no client can select (types 0 and 1).
constexpr Mask CantBeFiltered = 0x80000000;
// The events that propagate from a window to its ancestors; the only bits allowed in a
// do-not-propagate mask and the only bits a child inherits in its deliverable-events mask.
constexpr Mask PropagateMask = 0x3f4f;
// The selections only one client at a time may hold on a window.
constexpr Mask AtMostOneClient = SubstructureRedirectMask | ResizeRedirectMask | ButtonPressMask;

// The 32-byte wire event, built in the server's byte order (least significant byte first).
// Every shape starts with type, detail and sequence number; the layouts are those of the
// protocol. Pad bytes stay zero: build events from a zeroed record.
struct ProtocolEvent {
    union {
        struct {
            std::uint8_t type; // bit 7: sent by SendEvent
            std::uint8_t detail;
            std::uint16_t sequenceNumber;
        } u;
        // KeyPress ... MotionNotify.
        struct {
            std::uint32_t pad00;
            std::uint32_t time;
            std::uint32_t root, event, child;
            std::int16_t rootX, rootY, eventX, eventY;
            std::uint16_t state;
            std::uint8_t sameScreen;
            std::uint8_t pad1;
        } keyButtonPointer;
        // EnterNotify, LeaveNotify.
        struct {
            std::uint32_t pad00;
            std::uint32_t time;
            std::uint32_t root, event, child;
            std::int16_t rootX, rootY, eventX, eventY;
            std::uint16_t state;
            std::uint8_t mode;
            std::uint8_t flags; // bit 0 focus, bit 1 same screen
        } enterLeave;
        // FocusIn, FocusOut.
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint8_t mode;
        } focus;
        // KeymapNotify: bits of keys 8-255 from byte 1 on (no sequence number).
        struct {
            std::uint8_t type;
            std::uint8_t map[31];
        } keymap;
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint16_t x, y, width, height;
            std::uint16_t count;
        } expose;
        struct {
            std::uint32_t pad00;
            std::uint32_t drawable;
            std::uint16_t x, y, width, height;
            std::uint16_t minorEvent;
            std::uint16_t count;
            std::uint8_t majorEvent;
        } graphicsExposure;
        struct {
            std::uint32_t pad00;
            std::uint32_t drawable;
            std::uint16_t minorEvent;
            std::uint8_t majorEvent;
        } noExposure;
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint8_t state;
        } visibility;
        struct {
            std::uint32_t pad00;
            std::uint32_t parent, window;
            std::int16_t x, y;
            std::uint16_t width, height, borderWidth;
            std::uint8_t override;
        } createNotify;
        // DestroyNotify; also the shape shared by the structure events whose event window is at
        // byte 4.
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window;
        } destroyNotify;
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window;
            std::uint8_t fromConfigure;
        } unmapNotify;
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window;
            std::uint8_t override;
        } mapNotify;
        struct {
            std::uint32_t pad00;
            std::uint32_t parent, window;
        } mapRequest;
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window, parent;
            std::int16_t x, y;
            std::uint8_t override;
        } reparent;
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window, aboveSibling;
            std::int16_t x, y;
            std::uint16_t width, height, borderWidth;
            std::uint8_t override;
        } configureNotify;
        // ConfigureRequest: the stack mode is the detail.
        struct {
            std::uint32_t pad00;
            std::uint32_t parent, window, sibling;
            std::int16_t x, y;
            std::uint16_t width, height, borderWidth;
            std::uint16_t valueMask;
        } configureRequest;
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window;
            std::int16_t x, y;
        } gravity;
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint16_t width, height;
        } resizeRequest;
        // CirculateNotify, CirculateRequest.
        struct {
            std::uint32_t pad00;
            std::uint32_t event, window, parent;
            std::uint8_t place;
        } circulate;
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint32_t atom;
            std::uint32_t time;
            std::uint8_t state; // 0 NewValue, 1 Deleted
        } property;
        struct {
            std::uint32_t pad00;
            std::uint32_t time;
            std::uint32_t window;
            std::uint32_t atom;
        } selectionClear;
        struct {
            std::uint32_t pad00;
            std::uint32_t time;
            std::uint32_t owner, requestor;
            std::uint32_t selection, target, property;
        } selectionRequest;
        struct {
            std::uint32_t pad00;
            std::uint32_t time;
            std::uint32_t requestor;
            std::uint32_t selection, target, property;
        } selectionNotify;
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint32_t colormap;
            std::uint8_t isNew;
            std::uint8_t state;
        } colormap;
        struct {
            std::uint32_t pad00;
            std::uint8_t request;
            std::uint8_t firstKeyCode;
            std::uint8_t count;
        } mappingNotify;
        // ClientMessage: the format is the detail.
        struct {
            std::uint32_t pad00;
            std::uint32_t window;
            std::uint32_t type;
            std::uint8_t data[20];
        } clientMessage;
        std::uint8_t bytes[32];
    };
};
static_assert(sizeof(ProtocolEvent) == 32);

// A client other than the window's owner that selected events on the window. The entry is
// the value of a resource of type RT_OTHERCLIENT (a server-invented id of the selecting
// client) whose delete function is DeleteOtherClientEntry.
struct OtherClientEntry {
    OtherClientEntry *next;
    XID resource;
    Mask mask;
};

// What EventCallback's callbacks get as call data: the events about to be written.
struct EventInfoRec {
    ClientPtr client;
    const ProtocolEvent *events;
    int count;
};

// What DeviceEventCallback's callbacks get as call data: the device events being processed.
struct DeviceEventInfoRec {
    ProtocolEvent *events;
    int count;
};

// The masks that select each event type; 0: only the window's owner gets the event.
extern Mask EventFilterMasks[128];
// The event types whose delivery asks for a flush before the next wait (bit per type).
extern std::uint8_t CriticalEventTypes[16];
// The highest valid event-mask bit; a mask with any higher bit is invalid.
extern Mask HighestEventMask;
// Do-not-propagate masks shared between windows: slot 0 is no mask, slots 1-7 distinct masks
// with their reference counts.
extern Mask DontPropagateMaskTable[8];
extern int DontPropagateRefCounts[8];

// Writes the events to the client whatever its selections (errors, MappingNotify, extension
// events): the protocol trace, the keyboard extension's adjustment, EventCallback, and the
// client's byte order. The caller sets the sequence numbers.
void WriteEventsToClient(ClientPtr client, int count, const ProtocolEvent *events);

// Delivers to one client with its mask: 1 delivered (or swallowed as a repeated motion hint),
// 0 not for this client (no client, serverClient, gone, or mask without a filter bit),
// -1 when a grab is given that belongs to another client. Sets the sequence numbers.
int TryDeliverToClient(ClientPtr client, ProtocolEvent *events, int count, Mask mask, Mask filter,
                       GrabRecord *grab);

// Delivers to the clients that selected the filter on the window (filter 0: the owner only).
// Returns the number of clients reached; when none, minus the number refused because of the
// grab (0 when nobody selected it). maskIndex is always 0.
int DeliverEventsToWindow(WindowRecord *window, ProtocolEvent *events, int count, Mask filter,
                          GrabRecord *grab, int maskIndex);

// For the redirect events (MapRequest, ConfigureRequest, CirculateRequest, ResizeRequest):
// delivers to the one client that selected the filter on the window. Returns that result,
// 0 when that client is skipClient, 2 when nobody selected the filter.
int DeliverToRedirectingClient(WindowRecord *window, ProtocolEvent *events, int count, Mask filter,
                               ClientPtr skipClient);

// Propagates a device event from the window upward until a delivery, the stop window or a
// do-not-propagate mask ends it. Deliveries (> 0) or 0.
int DeliverDeviceEvents(WindowRecord *window, ProtocolEvent *event, GrabRecord *grab,
                        WindowRecord *stopAt, InputDevice *device, int count);

// Fills root, event, child, event x, event y and same-screen of a device event for a window.
void FixUpEventFromWindow(ProtocolEvent *event, WindowRecord *window, XID child, bool computeChild);

// The window code's structure, property, colormap and visibility events: fills the event
// window field where the filter has SubstructureNotifyMask (not for CreateNotify) and
// delivers to the window, and for structure events also to the parent (and to otherParent
// for ReparentNotify). Returns the number of deliveries; count 0 gives 0.
int DeliverEvents(WindowRecord *window, ProtocolEvent *events, int count,
                  WindowRecord *otherParent);

// Selects the client's event mask on the window: BadValue, BadAccess (a redirect or
// ButtonPress selection held by another client), BadAlloc, or Success. Allocation failures
// leave the previous selection in force.
[[nodiscard]] int SetWindowEventMask(WindowRecord *window, ClientPtr client, Mask mask);

// Sets the window's do-not-propagate mask. *checkOptional becomes true when the caller must
// check whether the window's optional record is still needed. BadValue, BadAlloc or Success.
[[nodiscard]] int SetDontPropagateMask(WindowRecord *window, ClientPtr client, Mask mask,
                                       bool *checkOptional);

// The window's effective do-not-propagate mask: its optional record's when it has one, else
// the shared table entry of its index.
[[nodiscard]] Mask WindowDontPropagateMask(const WindowRecord *window);

// Rebuilds the other-clients mask and the deliverable-events mask of the window and its whole
// subtree; called after any selection or tree change.
void RecomputeDeliverableEvents(WindowRecord *window);

// The mask the client selected on the window (0 when none).
[[nodiscard]] Mask GetClientEventMask(WindowRecord *window, ClientPtr client);

// Forgets the window in the event state: called when it is unrealized (freeResources false)
// and when its resources are released at destruction (true: its do-not-propagate slot loses
// its reference, and every other client's selection and passive grab on it is freed through
// its resource). Grabs and focus on the window end first once the input devices exist.
void ForgetWindowInEvents(WindowRecord *window, bool freeResources);

// SendEvent (opcode 25).
int ProcSendEvent(ClientPtr client);

// Per-generation reset of the event state.
void InitEventState();
