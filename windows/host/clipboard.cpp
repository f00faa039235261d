// FIXME: the viewer chain, the formats and the import come with the clipboard bridge.
#include "windows/host/clipboard.h"

bool InitClipboardBridge() {
    return false;
}
