// The server's one property store. Every property change, from a client request, from the
// server itself or from a low-bandwidth proxy, goes through LbxStoreWindowProperty, because a
// property's value may be held by a proxy instead of the server.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/atom.h"

struct PropertyRec;
struct WindowRecord;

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

// Postpones a request touching a property whose value only a proxy holds; the caller returns
// the client's exception status.
void LbxWaitForPropertyData(ClientPtr client, PropertyRec *property);

// Invalidates a tag at every proxy that caches it; called before a property's data is
// replaced or the property goes. Tag 0 is none.
void LbxDiscardTag(std::uint32_t tag);

// The Windows side's hook, told of every stored change.
void WPropertyChanged(WindowRecord *window, PropertyRec *property);
