// The handlers of XKEYBOARD's requests, one file per group, and their swappers: a swapper swaps
// its request's fields in place for a client of the other byte order (the length field is
// swapped already) and runs the handler. Both return an X error code, 0 for success.
#pragma once

#include "core/client.h"

// Keyboard map.
int ProcXkbGetMap(ClientPtr client);
int SProcXkbGetMap(ClientPtr client);
int ProcXkbSetMap(ClientPtr client);
int SProcXkbSetMap(ClientPtr client);

// Compatibility map and indicators.
int ProcXkbGetCompatMap(ClientPtr client);
int SProcXkbGetCompatMap(ClientPtr client);
int ProcXkbSetCompatMap(ClientPtr client);
int SProcXkbSetCompatMap(ClientPtr client);
int ProcXkbGetIndicatorState(ClientPtr client);
int SProcXkbGetIndicatorState(ClientPtr client);
int ProcXkbGetIndicatorMap(ClientPtr client);
int SProcXkbGetIndicatorMap(ClientPtr client);
int ProcXkbSetIndicatorMap(ClientPtr client);
int SProcXkbSetIndicatorMap(ClientPtr client);
int ProcXkbGetNamedIndicator(ClientPtr client);
int SProcXkbGetNamedIndicator(ClientPtr client);
int ProcXkbSetNamedIndicator(ClientPtr client);
int SProcXkbSetNamedIndicator(ClientPtr client);

// Names.
int ProcXkbGetNames(ClientPtr client);
int SProcXkbGetNames(ClientPtr client);
int ProcXkbSetNames(ClientPtr client);
int SProcXkbSetNames(ClientPtr client);

// Geometry.
int ProcXkbGetGeometry(ClientPtr client);
int SProcXkbGetGeometry(ClientPtr client);
int ProcXkbSetGeometry(ClientPtr client);
int SProcXkbSetGeometry(ClientPtr client);

// Components and keyboards by name.
int ProcXkbListComponents(ClientPtr client);
int SProcXkbListComponents(ClientPtr client);
int ProcXkbGetKbdByName(ClientPtr client);
int SProcXkbGetKbdByName(ClientPtr client);

// Device information and debugging.
int ProcXkbGetDeviceInfo(ClientPtr client);
int SProcXkbGetDeviceInfo(ClientPtr client);
int ProcXkbSetDeviceInfo(ClientPtr client);
int SProcXkbSetDeviceInfo(ClientPtr client);
int ProcXkbSetDebuggingFlags(ClientPtr client);
int SProcXkbSetDebuggingFlags(ClientPtr client);
