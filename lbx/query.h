// The query requests of a proxy (LbxQueryExtension, LbxInternAtoms, LbxGetWinAttrAndGeom);
// the extension list itself is declared in lbx/extension.h for the core's registry.
#pragma once

#include "core/client.h"

int LbxDispatchQueryRequest(ClientPtr client);
// Brings a query request of the other byte order into host order (the name lengths of
// LbxInternAtoms included); false when the request is too short for what it announces.
[[nodiscard]] bool LbxSwapQueryRequest(ClientPtr client);
