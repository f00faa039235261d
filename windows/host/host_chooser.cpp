#include "windows/host/host_chooser.h"

#include "os/log.h"

// FIXME: the modeless dialog (list, OK, double click calling StartSessionWithChosenHost)
// comes with the system-menu and dialogs work; until then the list is only logged.
void OpenHostChooser() {
    LogPrintf("XDMCP host chooser opened\n");
}

void AddChooserHost(int index, const char *name) {
    LogPrintf("XDMCP host chooser: %d %s\n", index, name);
}
