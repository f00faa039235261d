// Test driver: the answers of modal dialogs, the record of dialogs shown, and a user's
// actions on an open dialog (selecting list items, pressing buttons).
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform::testing {

// One control as the user saw it.
struct DialogControlRecord {
    int id;
    std::string className;
    std::string text;
    bool visible;
    bool enabled;
    bool icon;                      // a static control showing an icon
    std::vector<std::string> items; // a list box's items, in order
    int selection;                  // a list box's selected item; -1 none
};

// One dialog: its template number, caption and controls, and for a modal dialog the button
// that answered it and the dialog's result.
struct DialogRecord {
    HWND hwnd;
    HWND owner; // null when unowned
    int templateId;
    std::string caption;
    bool modal;
    std::vector<DialogControlRecord> controls;
    int answer;     // modal: the button pressed
    INT_PTR result; // modal: what EndDialog was given
    // The program's other top-level windows that were disabled while the dialog was up.
    int disabledWindows;
};

// The next modal dialog is answered by pressing this button (FIFO; default IDOK).
void QueueDialogAnswer(int controlId);
// Every modal dialog since the last clear, as it stood when it was answered, oldest first.
const std::vector<DialogRecord> &DialogsShown();
// The modeless dialogs open now, as they stand.
std::vector<DialogRecord> OpenDialogs();
// Empties the answer queue and the record.
void ClearDialogs();

// A user's actions on an open dialog. Each posts what Windows would send the dialog, so the
// program sees it through its message loop. False when the dialog, the control or the item
// does not exist, or the control is disabled.
// Selects the list item (LBN_SELCHANGE follows for a list box with LBS_NOTIFY).
bool SelectListItem(HWND dialog, int listId, int index);
// Double-clicks the list item: selects it, then LBN_DBLCLK.
bool DoubleClickListItem(HWND dialog, int listId, int index);
// Presses the button (BN_CLICKED). IDCANCEL also works without a Cancel button, as the
// Escape key and the close box do.
bool PressDialogButton(HWND dialog, int id);

// The control socket's verbs: menu, menu-choose, command, dialog-answer, dialogs,
// dialog-list, dialog-select, dialog-dblclick, dialog-press.
void RegisterDialogVerbs();

} // namespace platform::testing
