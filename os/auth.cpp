#include "os/auth.h"

const char *authorizationFile = nullptr;

// FIXME: load and reload the file's records with the cookie protocol.
void SetAuthorizationFile(const char *fileName) {
    authorizationFile = fileName;
}
