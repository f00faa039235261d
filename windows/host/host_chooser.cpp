#include "windows/host/host_chooser.h"

#include <cstdint>

#include <qlmcfg.h>

#include "os/xdmcp_chooser.h"
#include "windows/gdi/colormap.h"
#include "windows/host/log_file.h"
#include "windows/host/resources.h"

HWND hostChooserDialog = nullptr;

namespace {

constexpr int kTextSize = 256;
constexpr ULONG_PTR kHelpContext = 1780;

void LocalizeControl(HWND dialog, int control, UINT textId) {
    char text[kTextSize];
    if (LoadLocalizedString(textId, text, sizeof text) > 0) {
        if (control == 0) {
            SetWindowTextA(dialog, text);
        } else {
            SetDlgItemTextA(dialog, control, text);
        }
    }
}

void CentreOnScreen(HWND dialog) {
    RECT frame{};
    GetWindowRect(dialog, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CloseChooser(HWND dialog) {
    EndDialog(dialog, 0);
    DestroyWindow(dialog);
    if (hostChooserDialog == dialog) {
        hostChooserDialog = nullptr;
    }
}

// OK or a double click: the selected manager (when the item carries its table index) is asked
// for a session, and the chooser goes.
void ChooseSelectedHost(HWND dialog) {
    const LRESULT selected = SendDlgItemMessageA(dialog, IDC_CHOOSER_LIST, LB_GETCURSEL, 0, 0);
    LRESULT index = LB_ERR;
    if (selected != LB_ERR) {
        index = SendDlgItemMessageA(dialog, IDC_CHOOSER_LIST, LB_GETITEMDATA,
                                    static_cast<WPARAM>(selected), 0);
    }
    if (index >= 0 && index <= 0x7FFFFFFF) {
        StartSessionWithChosenHost(static_cast<int>(index));
    }
    CloseChooser(dialog);
}

void ShowHelp(HWND dialog) {
    char helpFile[256] = "";
    if (GetPondString(CFG_HELP_FILE, helpFile, sizeof helpFile) > 0 && helpFile[0] != '\0') {
        static_cast<void>(WinHelpA(dialog, helpFile, HELP_CONTEXT, kHelpContext));
    }
}

INT_PTR CALLBACK HostChooserDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        LocalizeControl(dialog, 0, IDS_CHOOSER_CAPTION);
        LocalizeControl(dialog, IDOK, IDS_OK);
        LocalizeControl(dialog, IDC_CHOOSER_HELP, IDS_HELP);
        LocalizeControl(dialog, static_cast<int>(IDS_CHOOSER_LABEL), IDS_CHOOSER_LABEL);
        SetClassLongPtrA(dialog, GCLP_HICON,
                         reinterpret_cast<LONG_PTR>(
                             LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM))));
        CentreOnScreen(dialog);
        return TRUE;
    case WM_ACTIVATE:
        UpdatePaletteForActivation(nullptr, LOWORD(wParam) == WA_INACTIVE);
        if (SendDlgItemMessageA(dialog, IDC_CHOOSER_LIST, LB_GETCURSEL, 0, 0) == LB_ERR) {
            SendDlgItemMessageA(dialog, IDC_CHOOSER_LIST, LB_SETCURSEL, 0, 0);
        }
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ChooseSelectedHost(dialog);
            return TRUE;
        case IDC_CHOOSER_LIST:
            if (HIWORD(wParam) == LBN_DBLCLK) {
                ChooseSelectedHost(dialog);
            }
            return TRUE;
        case IDC_CHOOSER_HELP:
            ShowHelp(dialog);
            return TRUE;
        case IDCANCEL:
            // Escape or the close box: the chooser goes without a session; managers that
            // answer later bring it back.
            CloseChooser(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

void BringToTop(HWND dialog) {
    ShowWindow(dialog, SW_SHOW);
    BringWindowToTop(dialog);
}

} // namespace

void host::OpenHostChooser() {
    if (hostChooserDialog != nullptr && IsWindow(hostChooserDialog)) {
        SendDlgItemMessageA(hostChooserDialog, IDC_CHOOSER_LIST, LB_RESETCONTENT, 0, 0);
        BringToTop(hostChooserDialog);
        return;
    }
    RegisterProgramStrings();
    hostChooserDialog =
        CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_HOST_CHOOSER),
                           nullptr, HostChooserDialogProc, 0);
    if (hostChooserDialog == nullptr) {
        LogLine(1, "The XDMCP host chooser cannot be shown");
        return;
    }
    BringToTop(hostChooserDialog);
}

void host::AddChooserHost(int index, const char *name) {
    if (hostChooserDialog == nullptr || !IsWindow(hostChooserDialog)) {
        OpenHostChooser();
        if (hostChooserDialog == nullptr) {
            return;
        }
        for (int earlier = 0; earlier < index; ++earlier) {
            const char *earlierName = ChooserHostName(earlier);
            const LRESULT item =
                SendDlgItemMessageA(hostChooserDialog, IDC_CHOOSER_LIST, LB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(earlierName != nullptr ? earlierName
                                                                                    : ""));
            SendDlgItemMessageA(hostChooserDialog, IDC_CHOOSER_LIST, LB_SETITEMDATA,
                                static_cast<WPARAM>(item), earlier);
        }
    }
    const LRESULT item = SendDlgItemMessageA(hostChooserDialog, IDC_CHOOSER_LIST, LB_ADDSTRING, 0,
                                             reinterpret_cast<LPARAM>(name != nullptr ? name : ""));
    if (item != LB_ERR) {
        SendDlgItemMessageA(hostChooserDialog, IDC_CHOOSER_LIST, LB_SETITEMDATA,
                            static_cast<WPARAM>(item), index);
    }
    BringToTop(hostChooserDialog);
}
