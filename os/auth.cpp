#include "os/auth.h"

const char *authorizationFile = nullptr;

// FIXME: load and reload the file's records with the cookie protocol.
void SetAuthorizationFile(const char *fileName) {
    authorizationFile = fileName;
}

// FIXME: the least authorization until the protocols come: no record admits anyone, so
// clients are judged by the host list alone.
int CheckClientAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                             const char *data, ClientPtr client, const char **reason) {
    return -1;
}

void ResetAuthorizationProtocols() {
}
