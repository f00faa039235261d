// MIT-SUNDRY-NONSTANDARD: the server's bug-compatibility mode.
#pragma once

#include "core/client.h"

// Registers MIT-SUNDRY-NONSTANDARD (no events, no errors).
void SundryExtensionInit();
int ProcSundryDispatch(ClientPtr client);
int ProcSundryDispatchSwapped(ClientPtr client);
