#include "windows/host/system_menu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include <qlmcfg.h>

#include "core/client.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/screen.h"
#include "windows/host/clipboard.h"
#include "windows/host/copy_area.h"
#include "windows/host/instance.h"
#include "windows/host/local_resources.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/resources.h"
#include "windows/host/winmain.h"

SupportLibrary supportLibrary = {};
HHOOK mouseHook = nullptr;

namespace {

// Commands of the system menu.
constexpr UINT kCommandAbout = 100;
constexpr UINT kCommandServerInfo = 102;
constexpr UINT kCommandLoadResources = 103;
constexpr UINT kCommandRemoveResources = 104;
constexpr UINT kCommandEditResources = 105;
constexpr UINT kCommandTutorial = 305;
constexpr UINT kCommandControlPanel = 306;
constexpr UINT kCommandEnableRoot = 416;
constexpr UINT kCommandDisableRoot = 417;
constexpr UINT kCommandCopySelection = 1320;
constexpr UINT kCommandPasteClipboard = 1321;
constexpr UINT kCommandPrintSelection = 1323;
constexpr UINT kCommandAreaToPrinter = 1325;
constexpr UINT kCommandAreaToClipboard = 1326;
constexpr UINT kFirstSupportCommand = 2000;
constexpr UINT kLastSupportCommand = 2006;

// The popup menus' items (menus 1324, 1325 and 1322).
struct MenuEntry {
    UINT command;
    const char *text;
};
const MenuEntry kCopyAreaMenu[] = {{kCommandAreaToPrinter, "To MS Windows printer"},
                                   {kCommandAreaToClipboard, "To MS Windows clipboard"}};
const MenuEntry kLocalResourcesMenu[] = {{kCommandLoadResources, "&Load"},
                                         {kCommandRemoveResources, "&Remove"},
                                         {kCommandEditResources, "&Edit"}};
const MenuEntry kEditMenu[] = {{kCommandCopySelection, "Copy to MS Windows Clipboard"},
                               {kCommandPasteClipboard, "Paste from MS Windows Clipboard"},
                               {kCommandPrintSelection, "Copy to MS Windows Printer"}};

constexpr int kTextSize = 256;

bool LoadText(UINT id, char (&text)[kTextSize]) {
    return LoadLocalizedString(id, text, kTextSize) > 0;
}

void AppendItem(HMENU menu, UINT textId, UINT command, UINT flags) {
    char text[kTextSize];
    if (LoadText(textId, text)) {
        AppendMenuA(menu, MF_STRING | flags, command, text);
    }
}

void AppendPopup(HMENU menu, UINT textId, std::span<const MenuEntry> entries) {
    char text[kTextSize];
    if (!LoadText(textId, text)) {
        return;
    }
    HMENU popup = CreatePopupMenu();
    if (popup == nullptr) {
        return;
    }
    for (const MenuEntry &entry : entries) {
        AppendMenuA(popup, MF_STRING, entry.command, entry.text);
    }
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
}

HMENU MainSystemMenu() {
    HWND main = mainWindowState.mainWindow;
    return main != nullptr ? GetSystemMenu(main, FALSE) : nullptr;
}

void SetEntryEnabled(UINT command, bool enabled) {
    HMENU menu = MainSystemMenu();
    if (menu != nullptr) {
        EnableMenuItem(menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

WindowRecord *ScreenZeroRoot() {
    return RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
}

bool WindowManagerRuns() {
    return mainWindowState.windowManagerClient != nullptr;
}

void SetDialogText(HWND dialog, int control, const char *text) {
    SetDlgItemTextA(dialog, control, text);
}

void InitServerInfo(HWND dialog) {
    char text[kTextSize];
    for (UINT label : {IDS_ACTIVE_CLIENTS, IDS_SCREEN_VISUAL, IDS_PIXEL_DEPTH,
                       IDS_VIRTUAL_SCREEN}) {
        if (LoadText(label, text)) {
            SetDialogText(dialog, static_cast<int>(label), text);
        }
    }
    SetDialogText(dialog, IDC_PRODUCT_NAME, ProductCaption);
    std::snprintf(text, sizeof text, "%d", GetClientCount());
    SetDialogText(dialog, IDC_INFO_CLIENTS, text);
    const int visualClass = gdiScreen.defaultVisualClass;
    if (visualClass >= 0 && visualClass <= 5 &&
        LoadText(IDS_VISUAL_CLASS_BASE + static_cast<unsigned>(visualClass), text)) {
        SetDialogText(dialog, IDC_INFO_VISUAL, text);
    }
    WindowRecord *root = ScreenZeroRoot();
    if (root != nullptr) {
        std::snprintf(text, sizeof text, "%d", root->drawable.depth);
        SetDialogText(dialog, IDC_INFO_DEPTH, text);
    }
    if (mainWindowState.frameWindow != nullptr && root != nullptr) {
        std::snprintf(text, sizeof text, "%d x %d", root->drawable.width, root->drawable.height);
        SetDialogText(dialog, IDC_INFO_SCREEN, text);
    } else {
        ShowWindow(GetDlgItem(dialog, static_cast<int>(IDS_VIRTUAL_SCREEN)), SW_HIDE);
    }
}

INT_PTR CALLBACK ServerInfoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitServerInfo(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_ACTIVATE:
        // Without a window the server's palette goes to the background either way.
        UpdatePaletteForActivation(nullptr, LOWORD(wParam) == WA_INACTIVE);
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowServerInfo(HWND window) {
    EnableTopLevels(false);
    static_cast<void>(DialogBoxParamA(GetModuleHandleA(nullptr),
                                      MAKEINTRESOURCEA(IDD_SERVER_INFO), window,
                                      ServerInfoDialogProc, 0));
    EnableTopLevels(true);
}

// The root-window commands act only off Win32s and while an X window manager runs.
void EnableRootWindow() {
    if (mouseHook != nullptr || Win32sPlatform || !WindowManagerRuns()) {
        return;
    }
    mouseHook = SetMouseHook();
    if (instanceRecord != nullptr) {
        instanceRecord->mouseHook =
            static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(mouseHook));
    }
    SetEntryEnabled(kCommandEnableRoot, false);
    SetEntryEnabled(kCommandDisableRoot, true);
}

void RemoveMouseHook() {
    if (mouseHook != nullptr) {
        UnhookWindowsHookEx(mouseHook);
    }
    mouseHook = nullptr;
    if (instanceRecord != nullptr) {
        instanceRecord->mouseHook = 0;
    }
}

void DisableRootWindow() {
    if (mouseHook == nullptr || Win32sPlatform || !WindowManagerRuns()) {
        return;
    }
    RemoveMouseHook();
    SetEntryEnabled(kCommandDisableRoot, false);
    SetEntryEnabled(kCommandEnableRoot, true);
}

// An entry of the support library as the type the caller expects, or null.
template <typename Proc> Proc Entry(const char *name) {
    FARPROC proc = GetProcAddress(supportLibrary.module, name);
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

void LoadSupportLibrary() {
    supportLibrary = {};
    supportLibrary.module = LoadLibraryA("ODSUPHN.DLL");
    if (supportLibrary.module == nullptr) {
        return;
    }
    supportLibrary.attach = Entry<ODSuppAttachProc>("ODSuppAttach");
    supportLibrary.detach = Entry<ODSuppDetachProc>("ODSuppDetach");
    supportLibrary.onCommandRange = Entry<ODSuppOnCommandRangeProc>("ODSuppOnCommandRange");
}

void FreeSupportLibrary() {
    if (supportLibrary.detach != nullptr && supportLibrary.handle != nullptr) {
        supportLibrary.detach(supportLibrary.handle);
    }
    if (supportLibrary.module != nullptr) {
        FreeLibrary(supportLibrary.module);
    }
    supportLibrary = {};
}

void EnableTopLevels(bool enable) {
    WindowRecord *root = ScreenZeroRoot();
    if (root != nullptr) {
        static_cast<void>(TraverseTree(
            root, EnableTopLevelWindow,
            reinterpret_cast<void *>(static_cast<std::uintptr_t>(enable ? 1 : 0))));
    }
}

void BuildSystemMenu(HMENU menu) {
    if (menu == nullptr) {
        return;
    }
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendItem(menu, IDS_CONTROL_PANEL, kCommandControlPanel, 0);
    AppendPopup(menu, Win32sPlatform ? IDS_COPY_AREA : IDS_COPY_X_AREA, kCopyAreaMenu);
    AppendPopup(menu, IDS_LOCAL_RESOURCES, kLocalResourcesMenu);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendPopup(menu, IDS_EDIT, kEditMenu);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    if (mainWindowState.frameWindow == nullptr && !Win32sPlatform) {
        AppendItem(menu, IDS_ENABLE_ROOT_WINDOW, kCommandEnableRoot, MF_GRAYED);
        AppendItem(menu, IDS_DISABLE_ROOT_WINDOW, kCommandDisableRoot, MF_GRAYED);
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    }
    if (GetPondInt(CFG_HIDE_TUTORIAL) == 0 && GetPondInt(CFG_TUTORIAL) != 0) {
        AppendItem(menu, IDS_TUTORIAL, kCommandTutorial, 0);
    }
    AppendItem(menu, IDS_SERVER_INFO, kCommandServerInfo, 0);
    AppendItem(menu, IDS_ABOUT, kCommandAbout, 0);
    RegisterAboutBox();
    const bool loadedAtStart = GetPondInt(CFG_LOAD_LOCAL_RESOURCES) != 0;
    EnableMenuItem(menu, kCommandLoadResources,
                   MF_BYCOMMAND | (loadedAtStart ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(menu, kCommandRemoveResources,
                   MF_BYCOMMAND | (loadedAtStart ? MF_ENABLED : MF_GRAYED));
    if (supportLibrary.attach != nullptr) {
        supportLibrary.handle = supportLibrary.attach(mainWindowState.mainWindow,
                                                      kFirstSupportCommand, "QLM_Server", 9,
                                                      GetModuleHandleA(nullptr));
    }
}

LRESULT SystemMenuCommand(HWND window, UINT message, WPARAM command, LPARAM lParam) {
    const auto id = static_cast<UINT>(command);
    if (id >= kFirstSupportCommand && id <= kLastSupportCommand &&
        supportLibrary.onCommandRange != nullptr) {
        return supportLibrary.onCommandRange(supportLibrary.handle, id, "");
    }
    switch (id) {
    case kCommandAbout:
        QLMAbout(window, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM)), 0);
        break;
    case kCommandServerInfo:
        ShowServerInfo(window);
        break;
    case kCommandLoadResources:
        if (ScreenZeroRoot() != nullptr) {
            static_cast<void>(LoadLocalResources(ScreenZeroRoot(), false));
        }
        SetEntryEnabled(kCommandLoadResources, false);
        SetEntryEnabled(kCommandRemoveResources, true);
        break;
    case kCommandRemoveResources:
        if (ScreenZeroRoot() != nullptr) {
            RemoveLocalResources(ScreenZeroRoot());
        }
        SetEntryEnabled(kCommandRemoveResources, false);
        SetEntryEnabled(kCommandLoadResources, true);
        break;
    case kCommandEditResources:
        static_cast<void>(EditLocalResources());
        break;
    case kCommandControlPanel:
        StartControlPanel();
        break;
    case kCommandEnableRoot:
        EnableRootWindow();
        break;
    case kCommandDisableRoot:
        DisableRootWindow();
        break;
    case kCommandCopySelection:
        ClipboardActivationHook(false);
        break;
    case kCommandPrintSelection:
        printRequest = true;
        ClipboardActivationHook(false);
        break;
    case kCommandPasteClipboard:
        ClipboardActivationHook(true);
        break;
    case kCommandAreaToClipboard:
        BeginCopyArea(window);
        break;
    case kCommandAreaToPrinter:
        printRequest = true;
        BeginCopyArea(window);
        break;
    default:
        return DefWindowProcA(window, message, command, lParam);
    }
    return 1;
}

bool ConfirmExit() {
    if (GetPondInt(CFG_CONFIRM_EXIT) == 0) {
        return true;
    }
    char text[kTextSize];
    if (!LoadText(GetClientCount() > 0 ? IDS_END_ALL_CLIENTS : IDS_END_SESSION, text)) {
        return true;
    }
    UpdatePaletteForActivation(nullptr, false);
    EnableTopLevels(false);
    const int answer = MessageBoxA(mainWindowState.mainWindow, text, ProductCaption,
                                   MB_ICONQUESTION | MB_YESNO);
    bool mayClose = false;
    if (answer == IDYES) {
        char line[kTextSize];
        if (LoadText(IDS_CLOSING_SERVER, line)) {
            LogLine(1, "%s", line);
        }
        mayClose = true;
    } else {
        UpdatePaletteForActivation(nullptr, true);
    }
    EnableTopLevels(true);
    return mayClose;
}

bool ConfirmClientClose(bool notify) {
    if (GetPondInt(CFG_CONFIRM_CLIENT_CLOSE) == 0) {
        return true;
    }
    char text[kTextSize];
    if (!LoadText(notify ? IDS_NOTIFY_CLIENT : IDS_CLOSE_CLIENT, text)) {
        return true;
    }
    UpdatePaletteForActivation(nullptr, false);
    EnableTopLevels(false);
    const int answer = MessageBoxA(mainWindowState.mainWindow, text, ProductCaption,
                                   MB_ICONQUESTION | MB_YESNO);
    EnableTopLevels(true);
    UpdatePaletteForActivation(nullptr, true);
    return answer != IDNO;
}

void StartControlPanel() {
    char folder[MAX_PATH] = "";
    static_cast<void>(GetInstalledPath(folder, sizeof folder));
    char program[kTextSize];
    if (!LoadText(IDS_CONTROL_PANEL_PROGRAM, program)) {
        program[0] = '\0';
    }
    char path[MAX_PATH + kTextSize];
    std::snprintf(path, sizeof path, "%s%s", folder, program);
    HINSTANCE result = ShellExecuteA(mainWindowState.mainWindow, nullptr, path, nullptr,
                                     nullptr, SW_SHOW);
    if (reinterpret_cast<std::uintptr_t>(result) <= 32) {
        char warning[kTextSize];
        LocalizeErrorFormat("Failed to start control panel\n", warning, sizeof warning);
        ShowWarning(warning);
    }
}

void RootWindowEntriesForWindowManager(bool running) {
    if (Win32sPlatform) {
        return;
    }
    SetEntryEnabled(kCommandEnableRoot, running);
    SetEntryEnabled(kCommandDisableRoot, false);
    if (!running) {
        RemoveMouseHook();
    }
}
