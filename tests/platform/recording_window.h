// A window class for tests: its procedure records every message it receives and can be given
// a hook that answers some messages itself.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/user_driver.h"

namespace tx_test {

struct ReceivedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<ReceivedMessage> received;
// Called first; an answer ends the message there, none falls through to DefWindowProcA.
inline std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> messageHook;

inline LRESULT CALLBACK RecordingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(ReceivedMessage{hwnd, message, wParam, lParam});
    if (messageHook) {
        if (std::optional<LRESULT> answer = messageHook(hwnd, message, wParam, lParam)) {
            return *answer;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr const char *kRecordingClass = "TxRecordingWindow";
constexpr int kRecordingExtraBytes = 8;

// Starts every test with an empty USER layer and the class registered.
class UserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::testing::ResetUser();
        received.clear();
        messageHook = nullptr;
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingWindowProc;
        wc.cbWndExtra = kRecordingExtraBytes;
        wc.lpszClassName = kRecordingClass;
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        messageHook = nullptr;
        platform::testing::ResetUser();
    }

    static HWND MakeWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
        return CreateWindowExA(0, kRecordingClass, "test", style, 0, 0, 100, 100, parent, nullptr,
                               nullptr, nullptr);
    }

    // The messages received with this number, in order.
    static std::vector<ReceivedMessage> ReceivedOf(UINT message) {
        std::vector<ReceivedMessage> of;
        for (const ReceivedMessage &m : received) {
            if (m.message == message) {
                of.push_back(m);
            }
        }
        return of;
    }
};

} // namespace tx_test
