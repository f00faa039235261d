// Dialog boxes from compiled-in templates. A dialog is a top-level window of the class
// "#32770" whose procedure hands each message to the program's dialog procedure first; its
// controls are child windows of the classes "STATIC", "BUTTON" and "LISTBOX". Headless: a modal
// dialog is answered at once from the driver's queue (else its OK button), with every
// control's text recorded; a modeless dialog lives until the program destroys it.
#include <cstdio>
#include <deque>
#include <map>

#include <windows.h>

#include "platform/kernel/process.h"
#include "platform/loader/dialog_template.h"
#include "platform/testing/dialogs.h"
#include "platform/user/dialog.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

constexpr const char *kDialogClass = "#32770";

struct DialogState {
    DLGPROC proc;
    int templateId;
    bool modal;
    bool ended;
    INT_PTR result;
};

struct DialogRegistry {
    std::map<HWND, DialogState> dialogs;
    std::deque<int> answers;
    std::vector<testing::DialogRecord> shown;
};

DialogRegistry &Registry() {
    static DialogRegistry registry;
    return registry;
}

DialogState *StateOf(HWND hwnd) {
    auto found = Registry().dialogs.find(hwnd);
    return found != Registry().dialogs.end() ? &found->second : nullptr;
}

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState *state = StateOf(hwnd);
    if (state != nullptr && state->proc != nullptr &&
        state->proc(hwnd, message, wParam, lParam) != FALSE) {
        return TRUE;
    }
    switch (message) {
    case WM_CLOSE:
        // The close box is the Cancel button.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_NCDESTROY:
        Registry().dialogs.erase(hwnd);
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A static text or icon; the icon is kept in the window's extra bytes.
LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case STM_SETICON:
        return SetWindowLongPtrA(hwnd, 0, static_cast<LONG_PTR>(wParam));
    case STM_GETICON:
        return GetWindowLongPtrA(hwnd, 0);
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void RegisterClassOnce(const char *name, WNDPROC proc, int wndExtra = 0) {
    if (FindWindowClass(name) != nullptr) {
        return;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = wndExtra;
    wc.lpszClassName = name;
    static_cast<void>(RegisterClassExA(&wc));
}

// The system's classes (registered again after the driver reset the classes).
void RegisterDialogClasses() {
    RegisterClassOnce(kDialogClass, DialogWindowProc);
    RegisterClassOnce("STATIC", StaticWindowProc, sizeof(LONG_PTR));
    RegisterClassOnce("BUTTON", ControlWindowProc);
    RegisterClassOnce("LISTBOX", ListBoxWindowProc());
}

HWND CreateFromTemplate(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                        LPARAM initParam, bool modal) {
    const DialogTemplateRecord *dialog = FindDialogTemplate(instance, name);
    if (dialog == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    RegisterDialogClasses();
    RECT frame{0, 0, dialog->width, dialog->height};
    const DWORD style = (dialog->style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
    AdjustWindowRect(&frame, style, FALSE);
    HWND hwnd = CreateWindowExA(0, kDialogClass, dialog->caption.c_str(), style, 0, 0,
                                frame.right - frame.left, frame.bottom - frame.top, owner,
                                nullptr, instance, nullptr);
    if (hwnd == nullptr) {
        return nullptr;
    }
    Registry().dialogs[hwnd] = DialogState{
        proc, static_cast<int>(reinterpret_cast<std::uintptr_t>(name)), modal, false, 0};
    HWND firstControl = nullptr;
    for (const DialogTemplateRecord::Control &control : dialog->controls) {
        HWND child = CreateWindowExA(
            0, control.className.c_str(), control.text.c_str(),
            control.style | WS_CHILD | WS_VISIBLE, control.rect.left, control.rect.top,
            control.rect.right - control.rect.left, control.rect.bottom - control.rect.top, hwnd,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(control.id)), instance, nullptr);
        if (child == nullptr) {
            DestroyWindow(hwnd);
            return nullptr;
        }
        if (firstControl == nullptr) {
            firstControl = child;
        }
    }
    SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), initParam);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

std::string TextOf(HWND hwnd) {
    char text[1024];
    const int length = GetWindowTextA(hwnd, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

testing::DialogRecord Snapshot(HWND hwnd) {
    testing::DialogRecord record{};
    record.hwnd = hwnd;
    const DialogState *state = StateOf(hwnd);
    record.templateId = state != nullptr ? state->templateId : 0;
    record.modal = state != nullptr && state->modal;
    record.caption = TextOf(hwnd);
    const WindowRecord *dialog = LookupWindow(hwnd);
    record.owner = dialog != nullptr ? dialog->owner : nullptr;
    record.disabledWindows = DisabledTopLevelWindows(hwnd);
    for (HWND child : ChildWindows(hwnd)) {
        const WindowRecord *window = LookupWindow(child);
        if (window == nullptr) {
            continue;
        }
        testing::DialogControlRecord control{};
        control.id = static_cast<int>(window->id);
        control.className = window->windowClass->name;
        control.text = TextOf(child);
        control.visible = IsWindowVisible(child) != FALSE;
        control.enabled = IsWindowEnabled(child) != FALSE;
        control.icon = control.className == "STATIC" && SendMessageA(child, STM_GETICON, 0, 0) != 0;
        control.selection = -1;
        static_cast<void>(ListBoxContents(child, &control.items, &control.selection));
        record.controls.push_back(std::move(control));
    }
    return record;
}

void LogDialog(const testing::DialogRecord &record) {
    std::fprintf(stderr, "Dialog %d [%s] answer %d result %ld:\n", record.templateId,
                 record.caption.c_str(), record.answer, static_cast<long>(record.result));
    for (const testing::DialogControlRecord &control : record.controls) {
        std::fprintf(stderr, "  %d %s%s \"%s\"\n", control.id, control.className.c_str(),
                     control.visible ? "" : " (hidden)", control.text.c_str());
    }
    std::fflush(stderr);
}

// Posts a control's notification to its dialog, as the control would send it.
bool PostNotification(HWND dialog, HWND control, int id, WORD code) {
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                        reinterpret_cast<LPARAM>(control)) != FALSE;
}

} // namespace

int DisabledTopLevelWindows(HWND except) {
    int count = 0;
    for (HWND hwnd : TopLevelWindows()) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (hwnd != except && window != nullptr && window->program == 0 &&
            (window->style & WS_DISABLED) != 0) {
            ++count;
        }
    }
    return count;
}

namespace testing {

void QueueDialogAnswer(int controlId) {
    Registry().answers.push_back(controlId);
}

const std::vector<DialogRecord> &DialogsShown() {
    return Registry().shown;
}

std::vector<DialogRecord> OpenDialogs() {
    std::vector<DialogRecord> open;
    for (const auto &[hwnd, state] : Registry().dialogs) {
        if (!state.modal) {
            open.push_back(Snapshot(hwnd));
        }
    }
    return open;
}

void ClearDialogs() {
    Registry().answers.clear();
    Registry().shown.clear();
}

bool SelectListItem(HWND dialog, int listId, int index) {
    HWND list = GetDlgItem(dialog, listId);
    if (StateOf(dialog) == nullptr || list == nullptr || !IsWindowEnabled(list) || index < 0 ||
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR) {
        return false;
    }
    return (GetWindowLongA(list, GWL_STYLE) & LBS_NOTIFY) == 0 ||
           PostNotification(dialog, list, listId, LBN_SELCHANGE);
}

bool DoubleClickListItem(HWND dialog, int listId, int index) {
    if (!SelectListItem(dialog, listId, index)) {
        return false;
    }
    HWND list = GetDlgItem(dialog, listId);
    return (GetWindowLongA(list, GWL_STYLE) & LBS_NOTIFY) == 0 ||
           PostNotification(dialog, list, listId, LBN_DBLCLK);
}

bool PressDialogButton(HWND dialog, int id) {
    if (StateOf(dialog) == nullptr) {
        return false;
    }
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr ? id != IDCANCEL : IsWindowEnabled(button) == FALSE) {
        return false;
    }
    return PostNotification(dialog, button, id, BN_CLICKED);
}

} // namespace testing

void ResetDialogsForTest() {
    Registry() = DialogRegistry{};
}

} // namespace platform

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    using platform::Registry;
    HWND owner = hWndParent != nullptr ? platform::TopLevelOf(hWndParent) : nullptr;
    HWND hwnd = platform::CreateFromTemplate(hInstance, lpTemplateName, owner, lpDialogFunc,
                                             dwInitParam, true);
    if (hwnd == nullptr) {
        return -1;
    }
    ShowWindow(hwnd, SW_SHOWNA);
    // The record counts the windows the program itself disabled; the owner follows.
    platform::testing::DialogRecord record = platform::Snapshot(hwnd);
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled) {
        EnableWindow(owner, FALSE);
    }
    int answer = IDOK;
    if (!Registry().answers.empty()) {
        answer = Registry().answers.front();
        Registry().answers.pop_front();
    }
    platform::DialogState *state = platform::StateOf(hwnd);
    if (state != nullptr && !state->ended) {
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(answer), BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, answer)));
    }
    state = platform::StateOf(hwnd);
    if (state != nullptr && !state->ended) {
        // The program's procedure ignored the button: as a user would, close the box.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
    }
    state = platform::StateOf(hwnd);
    INT_PTR result = state != nullptr && state->ended ? state->result : IDCANCEL;
    record.answer = answer;
    record.result = result;
    platform::LogDialog(record);
    Registry().shown.push_back(std::move(record));
    if (ownerWasEnabled) {
        EnableWindow(owner, TRUE);
    }
    DestroyWindow(hwnd);
    return result;
}

HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    HWND owner = hWndParent != nullptr ? platform::TopLevelOf(hWndParent) : nullptr;
    HWND hwnd = platform::CreateFromTemplate(hInstance, lpTemplateName, owner, lpDialogFunc,
                                             dwInitParam, false);
    const platform::DialogTemplateRecord *dialog =
        platform::FindDialogTemplate(hInstance, lpTemplateName);
    if (hwnd != nullptr && dialog != nullptr && (dialog->style & WS_VISIBLE) != 0) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    return hwnd;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    platform::DialogState *state = platform::StateOf(hDlg);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = nResult;
    if (!state->modal) {
        ShowWindow(hDlg, SW_HIDE);
    }
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    for (HWND child : platform::ChildWindows(hDlg)) {
        const platform::WindowRecord *window = platform::LookupWindow(child);
        if (window != nullptr && static_cast<int>(window->id) == nIDDlgItem) {
            return child;
        }
    }
    return nullptr;
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control != nullptr ? SetWindowTextA(control, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    if (control == nullptr) {
        if (lpString != nullptr && cchMax > 0) {
            lpString[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, lpString, cchMax));
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                   LPARAM lParam) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control != nullptr ? SendMessageA(control, Msg, wParam, lParam) : 0;
}

BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
    if (lpMsg == nullptr || platform::StateOf(hDlg) == nullptr ||
        (lpMsg->hwnd != hDlg && !platform::IsDescendantWindow(hDlg, lpMsg->hwnd))) {
        return FALSE;
    }
    if (lpMsg->message == WM_KEYDOWN &&
        (lpMsg->wParam == VK_RETURN || lpMsg->wParam == VK_ESCAPE)) {
        const int id = lpMsg->wParam == VK_RETURN ? IDOK : IDCANCEL;
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
        return TRUE;
    }
    DispatchMessageA(lpMsg);
    return TRUE;
}
