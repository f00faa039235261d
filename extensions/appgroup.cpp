// FIXME: application groups come with XC-APPGROUP; until then no client is in a group.
#include "extensions/appgroup.h"

void AppGroupConnectionInfo(ClientPtr client, xConnSetupPrefix **prefix, std::uint8_t **block,
                            int *numScreens) {
}
