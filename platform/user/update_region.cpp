#include "platform/user/update_region.h"

namespace platform {

HWND NextWindowToPaint(HWND) {
    return nullptr;
}

void ValidateWholeWindow(HWND) {
}

} // namespace platform
