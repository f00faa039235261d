// The QueryExtension and ListExtensions requests.
#pragma once

#include "core/client.h"

int ProcQueryExtension(ClientPtr client);
int SProcQueryExtension(ClientPtr client);
int ProcListExtensions(ClientPtr client);
