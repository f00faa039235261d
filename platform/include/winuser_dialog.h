// USER: dialog boxes, their controls (static texts, buttons, list boxes), icons, hooks and
// help. Declarations only; defined in platform/user/.
//
// Dialogs are made from templates compiled into the program (platform/loader/
// dialog_template.h registers them under a module instance and a number). Headless: a modal
// dialog is answered like a message box, from the queue a test fills
// (platform/testing/dialogs.h), else with its OK button; a modeless dialog stays until the
// program destroys it, and the test driver selects list items and presses its buttons.
#pragma once

#include "windef.h"
#include "winuser.h"

using DLGPROC = INT_PTR(CALLBACK *)(HWND, UINT, WPARAM, LPARAM);

inline LPCSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}

// Creates the dialog, sends WM_INITDIALOG (lParam = dwInitParam), disables the owner while it
// runs and returns the result given to EndDialog; -1 when the template does not exist.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
// A modeless dialog: created, WM_INITDIALOG sent, shown when the template has WS_VISIBLE.
HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Ends a modal dialog with the result (after the dialog procedure returns); hides a modeless
// one (which stays until DestroyWindow).
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                   LPARAM lParam);
// A message for the dialog or one of its controls is handled here (Enter presses OK, Escape
// Cancel, everything else is dispatched): TRUE. Any other message: FALSE, untouched.
BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg);

// Control notifications (the high word of WM_COMMAND's wParam).
constexpr WORD BN_CLICKED = 0;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

// Control styles.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD DS_MODALFRAME = 0x0080;

// List-box messages. Items keep the order they were added in (no sorting).
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr LRESULT LB_ERR = -1;

// Static-control messages: the icon a "STATIC" shows (returns the previous one; 0 none).
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

// Icons: the program's icon resources by number. Nothing is drawn; the handle names the icon.
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
constexpr int GCLP_HICON = -14;
// Class values: only GCLP_HICON; returns the previous value (0 for other indexes).
ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// Hooks: a hook handle given by a hook installer; FALSE for a handle that is not installed.
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);

// Help: recorded for the test driver; FALSE when the help file does not exist.
constexpr UINT HELP_CONTEXT = 0x0001;
BOOL WINAPI WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
