// Authorization protocols (MIT-MAGIC-COOKIE-1) for clients at connection set-up.
#pragma once

#include "core/client.h"

// The authorization file named by "-auth"; null when none was named.
extern const char *authorizationFile;

// Remembers the file ("-auth") whose records are loaded at each reset.
void SetAuthorizationFile(const char *fileName);
// The id of the authorization record that admits the client, or -1 when no protocol admits
// it (*reason may then be set to a refusal text).
[[nodiscard]] int CheckClientAuthorization(unsigned nameLength, const char *name,
                                           unsigned dataLength, const char *data, ClientPtr client,
                                           const char **reason);
// At every server reset.
void ResetAuthorizationProtocols();
