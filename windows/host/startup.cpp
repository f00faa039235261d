#include "windows/host/startup.h"

#include "windows/host/log_file.h"
#include "windows/host/resources.h"

// FIXME: the banner, the network start, the configuration message and the reading of the
// configuration groups come with the server spine.
bool StartUpServer(HINSTANCE instance, const char *commandLine) {
    LoadStringA(instance, IDS_PRODUCT_NAME, ProductCaption, sizeof ProductCaption);
    return OpenLogFile();
}
