// The extension registry's requests.
#pragma once

#include "core/client.h"

int ProcQueryExtension(ClientPtr client);
int ProcListExtensions(ClientPtr client);
int SProcQueryExtension(ClientPtr client);
