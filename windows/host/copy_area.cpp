#include "windows/host/copy_area.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "os/log.h"
#include "windows/gdi/colormap.h"
#include "windows/host/clipboard.h"
#include "windows/host/printer.h"

namespace {

struct CopyAreaState {
    bool armed = false;
    bool drawn = false;
    POINT start{};       // client coordinates of the main window
    POINT screenStart{}; // the same point on the screen
    int width = 0;
    int height = 0;
    HDC screen = nullptr;
    HGDIOBJ savedPen = nullptr;
    int savedRop = 0;
    HCURSOR savedCursor = nullptr;
};
CopyAreaState copyArea;

POINT MousePosition(LPARAM lParam) {
    return POINT{static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<std::int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}

void Fail(const char *message) {
    LogPrintf("%s", message);
    MessageBeep(MB_OK);
}

// The DIB goes to the default printer, scaled from the screen's resolution to the printer's.
void PrintDib(HDC screenDC, const BITMAPINFO *info, const void *bits) {
    HDC printer = OpenDefaultPrinter();
    if (printer == nullptr) {
        LogPrintf("Could not create device context for default printer. (Copy X Area)\n");
        return;
    }
    const int caps = GetDeviceCaps(printer, RASTERCAPS);
    if ((caps & RC_BITMAP64) == 0 || (caps & RC_STRETCHBLT) == 0) {
        LogPrintf("Printer does not support bitmaps. (Copy X Area)\n");
        DeleteDC(printer);
        return;
    }
    const int width = info->bmiHeader.biWidth;
    const int height = info->bmiHeader.biHeight;
    const int screenX = GetDeviceCaps(screenDC, LOGPIXELSX);
    const int screenY = GetDeviceCaps(screenDC, LOGPIXELSY);
    const int scaledWidth = screenX > 0 ? MulDiv(width, GetDeviceCaps(printer, LOGPIXELSX), screenX)
                                        : width;
    const int scaledHeight =
        screenY > 0 ? MulDiv(height, GetDeviceCaps(printer, LOGPIXELSY), screenY) : height;
    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = "";
    bool failed = StartDocA(printer, &document) <= 0;
    if (!failed) {
        failed = StartPage(printer) <= 0 ||
                 StretchDIBits(printer, 0, 0, scaledWidth, scaledHeight, 0, 0, width, height,
                               bits, info, DIB_RGB_COLORS, SRCCOPY) == 0;
        failed = EndPage(printer) <= 0 || failed;
        if (failed) {
            AbortDoc(printer);
        } else {
            failed = EndDoc(printer) <= 0;
        }
    }
    if (failed) {
        LogPrintf("Error accessing printer for bitmap copy. (FromXToWindows)\n");
    }
    DeleteDC(printer);
}

// The bitmap as a global block: header, colour table (SIZEPALETTE entries) and bits.
HGLOBAL DibOf(HDC dc, HBITMAP bitmap) {
    BITMAP shape{};
    GetObjectA(bitmap, sizeof shape, &shape);
    const int colours = GetDeviceCaps(dc, SIZEPALETTE);
    const std::size_t headerBytes =
        sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(colours > 0 ? colours : 0) * 4;
    HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, headerBytes);
    if (block == nullptr) {
        return nullptr;
    }
    auto *header = static_cast<BITMAPINFOHEADER *>(GlobalLock(block));
    std::memset(header, 0, headerBytes);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = shape.bmWidth;
    header->biHeight = shape.bmHeight;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(shape.bmPlanes * shape.bmBitsPixel);
    HPALETTE savedPalette = nullptr;
    if (ServerPalette != nullptr) {
        savedPalette = SelectPalette(dc, ServerPalette, FALSE);
        RealizePalette(dc);
    }
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(shape.bmHeight), nullptr,
              reinterpret_cast<BITMAPINFO *>(header), DIB_RGB_COLORS);
    const std::size_t imageBytes = header->biSizeImage;
    GlobalUnlock(block);
    HGLOBAL grown = imageBytes > 0 ? GlobalReAlloc(block, headerBytes + imageBytes, GMEM_MOVEABLE)
                                   : nullptr;
    if (grown == nullptr) {
        GlobalFree(block);
        block = nullptr;
    } else {
        block = grown;
        auto *bytes = static_cast<std::uint8_t *>(GlobalLock(block));
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(shape.bmHeight), bytes + headerBytes,
                  reinterpret_cast<BITMAPINFO *>(bytes), DIB_RGB_COLORS);
        GlobalUnlock(block);
    }
    if (savedPalette != nullptr) {
        SelectPalette(dc, savedPalette, FALSE);
    }
    return block;
}

void EndRubberBand() {
    CopyAreaState &c = copyArea;
    if (c.screen != nullptr) {
        SelectObject(c.screen, c.savedPen);
        SetROP2(c.screen, c.savedRop);
        DeleteDC(c.screen);
    }
    c.screen = nullptr;
    SetCursor(c.savedCursor);
    ReleaseCapture();
    c.armed = false;
    c.drawn = false;
}

void FinishCopyArea(HWND window) {
    CopyAreaState &c = copyArea;
    EndRubberBand();
    if (c.width == 0 || c.height == 0) {
        return;
    }
    const int x = c.width < 0 ? c.start.x + c.width : c.start.x;
    const int y = c.height < 0 ? c.start.y + c.height : c.start.y;
    const int width = std::abs(c.width);
    const int height = std::abs(c.height);
    HDC windowDC = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDC);
    HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(windowDC, width, height) : nullptr;
    if (bitmap == nullptr) {
        Fail("Copy Area failed: Unable to create memory bitmap\n");
    } else {
        HGDIOBJ saved = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, windowDC, x, y, SRCCOPY);
        SelectObject(memory, saved);
        HGLOBAL block = DibOf(windowDC, bitmap);
        if (block == nullptr) {
            Fail("Copy Area failed: Unable to allocate global memory for clipboard\n");
        } else if (printRequest) {
            printRequest = false;
            auto *bytes = static_cast<std::uint8_t *>(GlobalLock(block));
            const auto *info = reinterpret_cast<const BITMAPINFO *>(bytes);
            const int colours = GetDeviceCaps(windowDC, SIZEPALETTE);
            PrintDib(windowDC, info,
                     bytes + sizeof(BITMAPINFOHEADER) +
                         static_cast<std::size_t>(colours > 0 ? colours : 0) * 4);
            GlobalUnlock(block);
            GlobalFree(block);
        } else if (OpenClipboard(window)) {
            EmptyClipboard();
            if (SetClipboardData(CF_DIB, block) == nullptr) {
                GlobalFree(block);
            }
            CloseClipboard();
        } else {
            GlobalFree(block);
        }
        DeleteObject(bitmap);
    }
    if (memory != nullptr) {
        DeleteDC(memory);
    }
    ReleaseDC(window, windowDC);
}

} // namespace

void BeginCopyArea(HWND window) {
    CopyAreaState &c = copyArea;
    if (c.armed) {
        return;
    }
    c.armed = true;
    c.drawn = false;
    SetCapture(window);
    c.savedCursor = SetCursor(LoadCursorA(nullptr, IDC_CROSS));
    c.screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (c.screen != nullptr) {
        c.savedPen = SelectObject(c.screen, GetStockObject(BLACK_PEN));
        c.savedRop = SetROP2(c.screen, R2_NOT);
    }
}

void DrawRubberBand(HWND, int, int, int width, int height) {
    const CopyAreaState &c = copyArea;
    if (c.screen == nullptr) {
        return;
    }
    const LONG left = c.screenStart.x;
    const LONG top = c.screenStart.y;
    const POINT corners[] = {{left, top},
                             {left + width, top},
                             {left + width, top + height},
                             {left, top + height},
                             {left, top}};
    Polyline(c.screen, corners, 5);
}

bool CopyAreaMouseMessage(HWND window, UINT message, LPARAM lParam) {
    CopyAreaState &c = copyArea;
    if (!c.armed) {
        return false;
    }
    const POINT at = MousePosition(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
        if (c.drawn) {
            return true;
        }
        c.start = at;
        c.screenStart = at;
        ClientToScreen(window, &c.screenStart);
        c.width = 0;
        c.height = 0;
        c.drawn = true;
        return true;
    case WM_MOUSEMOVE:
        SetCursor(LoadCursorA(nullptr, IDC_CROSS));
        if (c.drawn) {
            DrawRubberBand(window, c.start.x, c.start.y, c.width, c.height);
            c.width = at.x - c.start.x;
            c.height = at.y - c.start.y;
            DrawRubberBand(window, c.start.x, c.start.y, c.width, c.height);
        }
        return true;
    case WM_LBUTTONUP:
        if (!c.drawn) {
            return false;
        }
        DrawRubberBand(window, c.start.x, c.start.y, c.width, c.height);
        c.width = at.x - c.start.x;
        c.height = at.y - c.start.y;
        FinishCopyArea(window);
        return true;
    default:
        return false;
    }
}
