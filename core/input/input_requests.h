// QueryBestSize (the other device requests are in core/input/).
#pragma once

#include "core/client.h"

int ProcQueryBestSize(ClientPtr client);
