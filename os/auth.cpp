// FIXME: the least authorization until the protocols come: no record admits anyone, so
// clients are judged by the host list alone.
#include "os/auth.h"

int CheckClientAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                             const char *data, ClientPtr client, const char **reason) {
    return -1;
}

void ResetAuthorizationProtocols() {
}
