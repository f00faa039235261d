// A person's input from the Windows message to the X client: mouse and key messages of a
// server window reach the input event queue, and the core delivers the X events with their
// windows, key codes and state. The keyboard is the built-in one (no keymap file).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "core/input/input_device.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "drawing/event_queue.h"
#include "platform/testing/input.h"
#include "tests/core/input_devices.h"
#include "tests/core/window_fixture.h"
#include "tests/platform/temporary_folder.h"
#include "tests/windows/host/input_window.h"
#include "windows/host/key_messages.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/pointer_device.h"

namespace {

using namespace window_test;

class InputChainTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        folder_ = MakeTemporaryFolder("tx_input_");
        ASSERT_FALSE(folder_.empty());
        setenv("TESSELLAN_USER_DIR", (folder_ + "/").c_str(), 1);
        platform::testing::ResetInput();
        keyboardTranslation = KeyboardTranslation{};
        mouseTranslation = MouseTranslation{};
        InitEventState();
        InputDevice *pointer = nullptr;
        InputDevice *keyboard = nullptr;
        StartInputDevices(WPointerDeviceProc, WKeyboardDeviceProc, root, pointer, keyboard);
        ASSERT_FALSE(HasFatalFailure());
        hwnd = CreateInputWindow("InputChainTest", ScreenWidth, ScreenHeight);
        ASSERT_NE(hwnd, nullptr);
    }

    void TearDown() override {
        DestroyWindow(hwnd);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        CloseDownDevices();
        unsetenv("TESSELLAN_USER_DIR");
        RemoveTemporaryFolder(folder_);
        WindowTest::TearDown();
    }

    // The message loop, then the core's look at the queued input.
    void Deliver() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        miProcessQueuedEvents();
    }

    HWND hwnd = nullptr;
    std::string folder_;
};

TEST_F(InputChainTest, MouseAndKeysReachTheClient) {
    WindowRecord *window = Create(1, 1, root, 20, 10, 30, 30);
    Map(window);
    Select(window, 1,
           ButtonPressMask | ButtonReleaseMask | EnterWindowMask | KeyPressMask | KeyReleaseMask |
               FocusChangeMask);
    platform::testing::InjectMouseMessage(hwnd, WM_MOUSEMOVE, 5, 5);
    Deliver();
    Clear();
    platform::testing::InjectMouseMessage(hwnd, WM_MOUSEMOVE, 30, 20);
    platform::testing::InjectMouseMessage(hwnd, WM_LBUTTONDOWN, 30, 20);
    platform::testing::InjectMouseMessage(hwnd, WM_LBUTTONUP, 30, 20);
    Deliver();
    const std::vector<int> pointerEvents = {EnterNotify, ButtonPress, ButtonRelease};
    EXPECT_EQ(Types(1), pointerEvents);
    const auto presses = Events(ButtonPress, 1);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].u.detail, 1);
    EXPECT_EQ(presses[0].keyButtonPointer.eventX, 10);
    EXPECT_EQ(presses[0].keyButtonPointer.eventY, 10);
    EXPECT_EQ(Events(ButtonRelease, 1)[0].keyButtonPointer.state, Button1Mask);

    Clear();
    platform::testing::InjectKeyMessage(hwnd, WM_KEYDOWN, VK_SHIFT, 0x2a, false);
    platform::testing::InjectKeyMessage(hwnd, WM_KEYDOWN, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(hwnd, WM_KEYUP, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(hwnd, WM_KEYUP, VK_SHIFT, 0x2a, false);
    Deliver();
    const auto keys = Events(KeyPress, 1);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].u.detail, VK_SHIFT + 8);
    EXPECT_EQ(keys[1].u.detail, 'A' + 8);
    EXPECT_EQ(keys[1].keyButtonPointer.state, ShiftMask);
    EXPECT_EQ(keys[1].keyButtonPointer.event, window->drawable.id);
    const auto releases = Events(KeyRelease, 1);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[1].keyButtonPointer.state, ShiftMask);
}

} // namespace
