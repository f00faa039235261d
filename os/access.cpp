#include "os/access.h"

bool LocalHostAllowed = false;
bool XdmcpManagesAccess = false;

void UseXdmcpForLocalAccess() {
    XdmcpManagesAccess = true;
    LocalHostAllowed = false;
}
