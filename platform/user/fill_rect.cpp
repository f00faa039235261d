// FillRect: a brush over a rectangle, through GDI's pattern copy.
#include <windows.h>

int WINAPI FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
    if (lprc == nullptr) {
        return 0;
    }
    HGDIOBJ previous = SelectObject(hDC, hbr);
    if (previous == nullptr) {
        return 0;
    }
    BOOL ok = PatBlt(hDC, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top,
                     PATCOPY);
    SelectObject(hDC, previous);
    return ok;
}
