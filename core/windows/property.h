// Window properties: named, typed arrays of 8-, 16- or 32-bit units attached to windows.
//
// A window's properties are a singly linked list headed in its optional record, most recently
// created first; names are unique within a window. Every change goes through the property
// store (lbx/property_store.h), which owns the rules of replace, prepend and append.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/atom.h"
#include "wire/xproto_constants.h" // change modes and PropertyNotify states (PropModeReplace ...)

struct WindowRecord;

struct PropertyRec {
    PropertyRec *next;
    Atom propertyName;
    Atom type;
    std::int16_t format;      // 8, 16 or 32 bits per unit
    std::uint32_t size;       // units
    void *data;               // size * format / 8 bytes; null when that is 0
    std::uint16_t ownerProxy; // low-bandwidth proxy holding the current data; 0: the server
    std::uint32_t tagId;      // low-bandwidth tag of the data; 0: none
};

// Delivers PropertyNotify of the property's state (new value or deleted) on the window, stamped
// with the server's current time.
void SendPropertyEvent(WindowRecord *window, Atom name, std::uint8_t state);

// The largest value a property may hold, in bytes: its unit count and byte count stay within
// 32 bits, and so do the lengths of the replies that carry it.
constexpr std::uint64_t MaxPropertyBytes = 0xFFFFFFFCu;

// The byte size of count units of the format, in 64 bits (never wraps).
[[nodiscard]] constexpr std::uint64_t PropertyBytes(std::uint64_t count, int format) {
    return count * static_cast<std::uint64_t>(format / 8);
}

// The server's one property store. Every property change, from a client request, from the
// server itself or from a low-bandwidth proxy, goes through LbxStoreWindowProperty, because a
// property's value may be held by a proxy instead of the server (the proxy's part is reached
// through core/lbx_hooks.h).
// Stores count units of the format on the window's property (mode PropModeReplace, Prepend or
// Append). haveData: the server holds the value (data points at it); otherwise the client's
// proxy keeps it (replace only: the value is zero at the server until the proxy sends it, and
// the property gets a tag the proxy holds). Returns Success, BadMatch (format, or type other
// than COMPOUND_TEXT, differs from the stored one with a mode other than replace), BadAlloc
// (memory, or a value that would grow past MaxPropertyBytes) or, for a change by the server
// that would add to a value only a proxy holds, BadAccess; a failure leaves the property valid.
// A client's prepend or append to such a value is put aside until the value comes (the result
// is then the client's exception status). On success, with sendEvent, PropertyNotify
// (NewValue) is delivered; the property's tag (0 when none) goes to *tag when asked; the
// Windows side hears of the change last. client may be null (a change by the server).
[[nodiscard]] int LbxStoreWindowProperty(ClientPtr client, WindowRecord *window, Atom property,
                                         Atom type, int format, int mode, std::uint32_t count,
                                         bool haveData, const void *data, bool sendEvent,
                                         std::uint32_t *tag);

// The Windows side's hook told of every stored change (WPropertyChanged), which it registers
// at start-up; the default does nothing.
extern void (*PropertyChangedHook)(WindowRecord *window, PropertyRec *property);

// Likewise told when a property is removed from a live window (DeleteProperty, a GetProperty
// that deletes it), after it is gone; the default does nothing.
extern void (*PropertyDeletedHook)(WindowRecord *window, Atom propertyName);

// The window's property with that name, or null.
[[nodiscard]] PropertyRec *FindWindowProperty(Atom propertyName, WindowRecord *window);

// A change made by the server itself (no client; the data is the server's): the property
// store's result (Success, BadMatch, BadAlloc). count is in units of the format.
[[nodiscard]] int ChangeWindowProperty(WindowRecord *window, Atom property, Atom type, int format,
                                       int mode, std::uint32_t count, const void *data,
                                       bool sendEvent);

// Removes the window's property of that name with PropertyNotify Deleted; a missing property
// is not an error. Success.
int DeleteProperty(WindowRecord *window, Atom propertyName);

// Frees every property of a window being destroyed, each with PropertyNotify Deleted. The
// list head is left to the caller, which frees the optional record next.
void DeleteAllWindowProperties(WindowRecord *window);

// Unlinks the property from the window's list (an emptied list lets the optional record go
// when it has become default) and frees it with its data and tag. Sends no event.
void RemoveWindowProperty(WindowRecord *window, PropertyRec *property);

// Request handlers.
int ProcChangeProperty(ClientPtr client);
int DoChangeProperty(ClientPtr client);
int ProcDeleteProperty(ClientPtr client);
int ProcGetProperty(ClientPtr client);
int ProcListProperties(ClientPtr client);
int ProcRotateProperties(ClientPtr client);
