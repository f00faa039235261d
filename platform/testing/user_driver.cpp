#include "platform/testing/user_driver.h"

#include "platform/user/window.h"
#include "platform/winsock/socket_state.h"

namespace platform {

void ResetUserForTest() {
    ResetMessageQueueForTest();
    ResetSocketsForTest();
    ResetWindowsForTest();
}

} // namespace platform
