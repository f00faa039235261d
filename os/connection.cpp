// FIXME: the socket sets come with the client connections; until then no client is read, so
// there is nothing to stop or restart.
#include "os/connection.h"

void SuspendClient(ClientPtr client) {
}

void ResumeClient(ClientPtr client) {
}
