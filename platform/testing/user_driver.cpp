#include "platform/testing/user_driver.h"

#include "platform/user/cursor.h"
#include "platform/user/dialog.h"
#include "platform/user/menu.h"
#include "platform/user/menu_track.h"
#include "platform/user/message_clock.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"
#include "platform/winsock/socket_state.h"

namespace platform::testing {

void ResetUser() {
    ResetMessageQueueForTest();
    ResetSocketsForTest();
    ResetWindowsForTest();
    ResetWindowModelForTest();
    ResetCursorForTest();
    ResetMenuTrackingForTest();
    ResetMenusForTest();
    ResetDialogsForTest();
}

void AdvanceTimers(std::uint64_t ms) {
    AdvanceMessageClock(ms);
}

} // namespace platform::testing
