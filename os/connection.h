// Client connections (the parts the core calls so far).
#pragma once

#include "core/client.h"

// Stops reading requests from the client (its buffered input is kept for later).
void SuspendClient(ClientPtr client);
// Reads the client's requests again.
void ResumeClient(ClientPtr client);
