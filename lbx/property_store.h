// LBX's part of the server's property store (LbxStoreWindowProperty, core/windows/property.h):
// values a proxy holds, and their tags.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/atom.h"
#include "core/windows/property.h" // LbxStoreWindowProperty

struct PropertyRec;
struct WindowRecord;

// Postpones a request touching a property whose value only a proxy holds; the caller returns
// the client's exception status.
void LbxWaitForPropertyData(ClientPtr client, PropertyRec *property);

// Invalidates a tag at every proxy that caches it; called before a property's data is
// replaced or the property goes. Tag 0 is none.
void LbxDiscardTag(std::uint32_t tag);

// The Windows side's hook, told of every stored change.
void WPropertyChanged(WindowRecord *window, PropertyRec *property);
