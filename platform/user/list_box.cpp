// The "LISTBOX" control: items with their data and one selection. Nothing is drawn; the test
// driver reads the items and selects or double-clicks them (platform/testing/dialogs.h).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/user/dialog.h"

namespace platform {

namespace {

struct ListBoxItem {
    std::string text;
    LPARAM data;
};

struct ListBoxState {
    std::vector<ListBoxItem> items;
    int selection = -1;
};

std::map<HWND, ListBoxState> &ListBoxes() {
    static std::map<HWND, ListBoxState> boxes;
    return boxes;
}

bool ValidIndex(const ListBoxState &box, WPARAM index) {
    return index < box.items.size();
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        ListBoxes().erase(hwnd);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    ListBoxState &box = ListBoxes()[hwnd];
    switch (message) {
    case LB_ADDSTRING:
        box.items.push_back({lParam != 0 ? reinterpret_cast<const char *>(lParam) : "", 0});
        return static_cast<LRESULT>(box.items.size() - 1);
    case LB_DELETESTRING:
        if (!ValidIndex(box, wParam)) {
            return LB_ERR;
        }
        box.items.erase(box.items.begin() + static_cast<long>(wParam));
        if (box.selection == static_cast<int>(wParam)) {
            box.selection = -1;
        } else if (box.selection > static_cast<int>(wParam)) {
            --box.selection;
        }
        return static_cast<LRESULT>(box.items.size());
    case LB_RESETCONTENT:
        box.items.clear();
        box.selection = -1;
        return 0;
    case LB_SETCURSEL:
        // -1 clears the selection and answers LB_ERR; another bad index changes nothing.
        if (!ValidIndex(box, wParam)) {
            if (static_cast<int>(wParam) == -1) {
                box.selection = -1;
            }
            return LB_ERR;
        }
        box.selection = static_cast<int>(wParam);
        return box.selection;
    case LB_GETCURSEL:
        return box.selection;
    case LB_GETTEXT:
        if (!ValidIndex(box, wParam) || lParam == 0) {
            return LB_ERR;
        }
        std::memcpy(reinterpret_cast<char *>(lParam), box.items[wParam].text.c_str(),
                    box.items[wParam].text.size() + 1);
        return static_cast<LRESULT>(box.items[wParam].text.size());
    case LB_GETTEXTLEN:
        return ValidIndex(box, wParam) ? static_cast<LRESULT>(box.items[wParam].text.size())
                                       : LB_ERR;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(box.items.size());
    case LB_GETITEMDATA:
        return ValidIndex(box, wParam) ? box.items[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
        if (!ValidIndex(box, wParam)) {
            return LB_ERR;
        }
        box.items[wParam].data = lParam;
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace

WNDPROC ListBoxWindowProc() {
    return ListBoxProc;
}

bool ListBoxContents(HWND list, std::vector<std::string> *items, int *selection) {
    auto found = ListBoxes().find(list);
    if (found == ListBoxes().end()) {
        return false;
    }
    items->clear();
    for (const ListBoxItem &item : found->second.items) {
        items->push_back(item.text);
    }
    *selection = found->second.selection;
    return true;
}

} // namespace platform
