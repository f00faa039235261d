// FIXME: application groups come with XC-APPGROUP; until then no client is in a group.
#include "extensions/appgroup.h"

#include "core/protocol/extension.h"

// Holds XC-APPGROUP's slot in the extension numbering until the extension is offered.
void AppGroupExtensionInit() {
    (void)ReserveExtensionSlot(0, 1);
}

void AppGroupConnectionInfo(ClientPtr client, xConnSetupPrefix **prefix, std::uint8_t **block,
                            int *numScreens) {
}

std::uint32_t AppGroupRootVisual(ClientPtr client) {
    return 0;
}

XID AppGroupDefaultColormap(ClientPtr client) {
    return 0;
}

ClientPtr AppGroupLeader(ClientPtr client) {
    return nullptr;
}

bool AppGroupControlsParent(ClientPtr client, WindowRecord *parent) {
    return false;
}

XID AppGroupId(ClientPtr client) {
    return 0;
}
