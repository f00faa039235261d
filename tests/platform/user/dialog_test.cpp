#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/loader/dialog_template.h"
#include "platform/testing/dialogs.h"
#include "platform/testing/message_boxes.h"
#include "tests/platform/recording_window.h"

namespace {

using platform::testing::DialogControlRecord;
using platform::testing::DialogRecord;
using tx_test::UserTest;

constexpr WORD kDialog = 77;
constexpr WORD kMissing = 78;
constexpr int kLabel = 10;
constexpr int kValue = 11;
constexpr int kList = 12;
constexpr int kHelp = 13;

HINSTANCE Module() {
    return GetModuleHandleA(nullptr);
}

const platform::DialogControlTemplate kControls[] = {
    {"STATIC", "Label:", kLabel, 0, 4, 4, 60, 16},
    {"STATIC", "", kValue, 0, 70, 4, 60, 16},
    {"LISTBOX", "", kList, LBS_NOTIFY, 4, 24, 120, 80},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON, 4, 110, 60, 20},
    {"BUTTON", "Help", kHelp, 0, 70, 110, 60, 20},
};

// What the dialog procedure saw, and how it answers.
struct ProcLog {
    std::vector<std::pair<UINT, WPARAM>> messages;
    LPARAM initParam = 0;
    bool endOnOk = true;
};
ProcLog procLog;

INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG || message == WM_COMMAND) {
        procLog.messages.emplace_back(message, wParam);
    }
    switch (message) {
    case WM_INITDIALOG:
        procLog.initParam = lParam;
        SetDlgItemTextA(dialog, kValue, "42");
        ShowWindow(GetDlgItem(dialog, kLabel), SW_HIDE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && procLog.endOnOk) {
            EndDialog(dialog, 5);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 9);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

class DialogTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        procLog = ProcLog{};
        platform::RegisterDialogTemplate(Module(), kDialog,
                                         {"Test Dialog", WS_POPUP | WS_CAPTION, 200, 140, kControls});
    }

    static const DialogControlRecord *Control(const DialogRecord &dialog, int id) {
        for (const DialogControlRecord &control : dialog.controls) {
            if (control.id == id) {
                return &control;
            }
        }
        return nullptr;
    }

    // Removes and handles every queued message as a program's loop does for a modeless dialog.
    static void Pump(HWND dialog) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageA(dialog, &message)) {
                DispatchMessageA(&message);
            }
        }
    }
};

TEST_F(DialogTest, AModalDialogIsAnsweredAndItsControlsRecorded) {
    HWND owner = MakeWindow();
    HWND other = MakeWindow();
    EnableWindow(other, FALSE); // the program disabled it around the dialog
    EXPECT_EQ(DialogBoxParamA(Module(), MAKEINTRESOURCEA(kDialog), owner, TestDialogProc, 1234), 5);
    EXPECT_EQ(procLog.initParam, 1234);
    ASSERT_EQ(platform::testing::DialogsShown().size(), 1u);
    const DialogRecord &shown = platform::testing::DialogsShown()[0];
    EXPECT_EQ(shown.templateId, kDialog);
    EXPECT_EQ(shown.caption, "Test Dialog");
    EXPECT_EQ(shown.answer, IDOK);
    EXPECT_EQ(shown.result, 5);
    EXPECT_EQ(shown.disabledWindows, 1); // the other window; the owner is disabled afterwards
    ASSERT_NE(Control(shown, kValue), nullptr);
    EXPECT_EQ(Control(shown, kValue)->text, "42");
    EXPECT_FALSE(Control(shown, kLabel)->visible);
    EXPECT_EQ(Control(shown, kLabel)->text, "Label:");
    // The owner takes input again, and the dialog is gone.
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(platform::testing::OpenDialogs().empty());
}

TEST_F(DialogTest, QueuedAnswersAndIgnoredButtons) {
    struct Case {
        int answer;
        bool endOnOk;
        INT_PTR result;
    } cases[] = {
        {IDCANCEL, true, 9}, // the queued button
        {kHelp, true, 9},    // not handled by the procedure: closed as the close box does
        {IDOK, false, 9},
    };
    for (const Case &c : cases) {
        procLog = ProcLog{};
        procLog.endOnOk = c.endOnOk;
        platform::testing::QueueDialogAnswer(c.answer);
        EXPECT_EQ(DialogBoxParamA(Module(), MAKEINTRESOURCEA(kDialog), nullptr, TestDialogProc, 0),
                  c.result)
            << c.answer;
    }
    EXPECT_EQ(DialogBoxParamA(Module(), MAKEINTRESOURCEA(kMissing), nullptr, TestDialogProc, 0),
              -1);
    EXPECT_EQ(platform::testing::DialogsShown().size(), 3u);
}

TEST_F(DialogTest, ModelessListBoxAndTheUsersActions) {
    HWND dialog = CreateDialogParamA(Module(), MAKEINTRESOURCEA(kDialog), nullptr, TestDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, kList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    for (const char *name : {"alpha", "beta", "gamma"}) {
        const LRESULT item = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(item), 100 + item);
    }
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), 102);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 3, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 7, 0), LB_ERR);

    // Selecting and double-clicking reach the procedure through the queue.
    procLog.messages.clear();
    ASSERT_TRUE(platform::testing::SelectListItem(dialog, kList, 1));
    ASSERT_TRUE(platform::testing::DoubleClickListItem(dialog, kList, 2));
    EXPECT_FALSE(platform::testing::SelectListItem(dialog, kList, 3));
    EXPECT_TRUE(procLog.messages.empty());
    Pump(dialog);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_COMMAND, MAKEWPARAM(kList, LBN_SELCHANGE)},
        {WM_COMMAND, MAKEWPARAM(kList, LBN_SELCHANGE)},
        {WM_COMMAND, MAKEWPARAM(kList, LBN_DBLCLK)},
    };
    EXPECT_EQ(procLog.messages, expected);
    std::vector<DialogRecord> open = platform::testing::OpenDialogs();
    ASSERT_EQ(open.size(), 1u);
    const DialogControlRecord *shownList = Control(open[0], kList);
    ASSERT_NE(shownList, nullptr);
    EXPECT_EQ(shownList->items, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(shownList->selection, 2);

    // A disabled button cannot be pressed; Cancel works without a Cancel button (Escape).
    EnableWindow(GetDlgItem(dialog, kHelp), FALSE);
    EXPECT_FALSE(platform::testing::PressDialogButton(dialog, kHelp));
    EXPECT_FALSE(platform::testing::PressDialogButton(dialog, 555));
    procLog.messages.clear();
    ASSERT_TRUE(platform::testing::PressDialogButton(dialog, IDCANCEL));
    Pump(dialog);
    ASSERT_EQ(procLog.messages.size(), 1u);
    EXPECT_EQ(LOWORD(procLog.messages[0].second), IDCANCEL);
    // Ended, a modeless dialog is hidden until it is destroyed.
    EXPECT_FALSE(IsWindowVisible(dialog));
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_TRUE(platform::testing::OpenDialogs().empty());
}

TEST_F(DialogTest, IsDialogMessageTakesOnlyTheDialogsMessages) {
    HWND dialog = CreateDialogParamA(Module(), MAKEINTRESOURCEA(kDialog), nullptr, TestDialogProc, 0);
    HWND elsewhere = MakeWindow();
    MSG foreign{elsewhere, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_FALSE(IsDialogMessageA(dialog, &foreign));
    procLog.messages.clear();
    // Enter on a control presses OK; Escape presses Cancel.
    MSG enter{GetDlgItem(dialog, kList), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageA(dialog, &enter));
    MSG escape{dialog, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageA(dialog, &escape));
    ASSERT_EQ(procLog.messages.size(), 2u);
    EXPECT_EQ(LOWORD(procLog.messages[0].second), IDOK);
    EXPECT_EQ(LOWORD(procLog.messages[1].second), IDCANCEL);
    DestroyWindow(dialog);
    EXPECT_FALSE(IsDialogMessageA(dialog, &escape));
}

} // namespace
