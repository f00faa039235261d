#include "windows/gdi/cursor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "core/cursors/cursor.h"
#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "core/regions/region.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "windows/host/main_window.h"
#include "windows/host/pointer_device.h"
#include "windows/host/startup.h"
#include "windows/host/winmain.h"

namespace {

// The device layer's record of a realized cursor on one screen.
struct CursorPrivate {
    HCURSOR handle;
};

HCURSOR currentCursor = nullptr;

CursorPrivate *PrivateOf(CursorRecord *cursor, ScreenRec *screen) {
    return static_cast<CursorPrivate *>(cursor->devPriv[screen->index]);
}

bool BitAt(const std::uint8_t *bitmap, int stride, int x, int y) {
    return (bitmap[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                   static_cast<std::size_t>(x / 8)] &
            (0x80 >> (x % 8))) != 0;
}

void SetBitAt(std::vector<std::uint8_t> &plane, int stride, int x, int y, bool on) {
    std::uint8_t &byte = plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                               static_cast<std::size_t>(x / 8)];
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    byte = on ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
}

// The monochrome Windows cursor of an X cursor: the image at the top-left of the system cursor
// size (cut at the right and bottom), transparent elsewhere. A dark foreground (red high byte
// 0) shows the source black on a white background; any other shows it white on black. With the
// outline option the source shows white, and the rest of the mask and a one-pixel outline
// around it black, whatever the colours.
HCURSOR MakeMonochromeCursor(const CursorRecord *cursor, int cx, int cy) {
    const CursorBits *bits = cursor->bits;
    const int stride = (cx + 15) / 16 * 2;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(cy);
    std::vector<std::uint8_t> andPlane(bytes, 0xFF);
    std::vector<std::uint8_t> xorPlane(bytes, 0x00);
    const int xStride = (bits->width + 31) / 32 * 4;
    const bool darkForeground = (cursor->foreRed >> 8) == 0;
    const bool outline = hostConfiguration.cursorOutline != 0;
    const int w = std::min<int>(bits->width, cx);
    const int h = std::min<int>(bits->height, cy);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool mask = BitAt(bits->mask, xStride, x, y);
            // Source pixels outside the mask are not part of the cursor.
            const bool source = mask && BitAt(bits->source, xStride, x, y);
            if (outline) {
                // The mask grown by one pixel left, right, up and down.
                if (mask) {
                    SetBitAt(andPlane, stride, x, y, false);
                    if (x > 0) {
                        SetBitAt(andPlane, stride, x - 1, y, false);
                    }
                    if (x + 1 < cx) {
                        SetBitAt(andPlane, stride, x + 1, y, false);
                    }
                    if (y > 0) {
                        SetBitAt(andPlane, stride, x, y - 1, false);
                    }
                    if (y + 1 < cy) {
                        SetBitAt(andPlane, stride, x, y + 1, false);
                    }
                }
                SetBitAt(xorPlane, stride, x, y, source);
                continue;
            }
            SetBitAt(andPlane, stride, x, y, !mask);
            SetBitAt(xorPlane, stride, x, y, darkForeground ? source != mask : source);
        }
    }
    const int hotX = std::min<int>(bits->xhot, cx - 1);
    const int hotY = std::min<int>(bits->yhot, cy - 1);
    return CreateCursor(nullptr, hotX, hotY, cx, cy, andPlane.data(), xorPlane.data());
}

// GDI objects of a colour cursor's making, released in any case.
struct ColourCursorParts {
    HDC maskDC = nullptr;
    HDC imageDC = nullptr;
    HBITMAP andMask = nullptr;
    HBITMAP image = nullptr;
    HBITMAP source = nullptr;
    HBITMAP mask = nullptr;
    HPALETTE palette = nullptr;
    HGDIOBJ maskDCBitmap = nullptr;
    HGDIOBJ imageDCBitmap = nullptr;
    HPALETTE maskDCPalette = nullptr;
    HPALETTE imageDCPalette = nullptr;

    ~ColourCursorParts() {
        DeleteMemoryDC(maskDC, maskDCPalette, maskDCBitmap);
        DeleteMemoryDC(imageDC, imageDCPalette, imageDCBitmap);
        for (HBITMAP bitmap : {andMask, image, source, mask}) {
            if (bitmap != nullptr) {
                (void)DeleteObject(bitmap);
            }
        }
        if (palette != nullptr) {
            (void)DeleteObject(palette);
        }
    }

    // A memory DC, what it had selected put back first.
    static void DeleteMemoryDC(HDC dc, HPALETTE oldPalette, HGDIOBJ oldBitmap) {
        if (dc == nullptr) {
            return;
        }
        if (oldPalette != nullptr) {
            (void)SelectPalette(dc, oldPalette, FALSE);
        }
        if (oldBitmap != nullptr) {
            (void)SelectObject(dc, oldBitmap);
        }
        (void)DeleteDC(dc);
    }
};

// The colour Windows cursor of an X cursor on an 8-bit palette display: the foreground where
// the source is 1, the background where only the mask is, transparent elsewhere.
HCURSOR MakeColourCursor(const CursorRecord *cursor, int cx, int cy) {
    const CursorBits *bits = cursor->bits;
    ColourCursorParts parts;
    parts.maskDC = CreateCompatibleDC(nullptr);
    parts.imageDC = CreateCompatibleDC(nullptr);
    if (parts.maskDC == nullptr || parts.imageDC == nullptr) {
        return nullptr;
    }
    // The X bitmaps as they are: rows padded to 32 bits are whole rows of pw pixels.
    const int pw = bits->width == 0 ? 32 : (bits->width + 31) / 32 * 32;
    const int h = bits->height == 0 ? 32 : bits->height;
    parts.andMask = CreateBitmap(cx, cy, 1, 1, nullptr);
    parts.image = CreateBitmap(cx, cy, 1, 8, nullptr);
    // Source pixels outside the mask are not part of the cursor: left in, they would be ORed
    // into the colour image where the AND mask is transparent, inverting the screen there.
    std::vector<std::uint8_t> source;
    if (bits->height != 0) {
        source.resize(static_cast<std::size_t>(pw / 8) * static_cast<std::size_t>(h));
        for (std::size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<std::uint8_t>(bits->source[i] & bits->mask[i]);
        }
    }
    parts.source = CreateBitmap(pw, h, 1, 1, source.empty() ? nullptr : source.data());
    parts.mask = CreateBitmap(pw, h, 1, 1, bits->height == 0 ? nullptr : bits->mask);
    if (parts.andMask == nullptr || parts.image == nullptr || parts.source == nullptr ||
        parts.mask == nullptr) {
        return nullptr;
    }
    struct {
        WORD version;
        WORD count;
        PALETTEENTRY entries[2];
    } twoColours{0x300, 2, {}};
    twoColours.entries[0] = {static_cast<BYTE>(cursor->foreRed >> 8),
                             static_cast<BYTE>(cursor->foreGreen >> 8),
                             static_cast<BYTE>(cursor->foreBlue >> 8), 0};
    twoColours.entries[1] = {static_cast<BYTE>(cursor->backRed >> 8),
                             static_cast<BYTE>(cursor->backGreen >> 8),
                             static_cast<BYTE>(cursor->backBlue >> 8), 0};
    parts.palette = CreatePalette(reinterpret_cast<const LOGPALETTE *>(&twoColours));
    if (parts.palette == nullptr) {
        return nullptr;
    }
    const COLORREF fore = RGB(twoColours.entries[0].peRed, twoColours.entries[0].peGreen,
                              twoColours.entries[0].peBlue);
    const COLORREF back = RGB(twoColours.entries[1].peRed, twoColours.entries[1].peGreen,
                              twoColours.entries[1].peBlue);
    parts.maskDCPalette = SelectPalette(parts.maskDC, parts.palette, FALSE);
    parts.imageDCPalette = SelectPalette(parts.imageDC, parts.palette, FALSE);

    // AND mask: transparent everywhere but where the mask is 1.
    parts.maskDCBitmap = SelectObject(parts.maskDC, parts.andMask);
    parts.imageDCBitmap = SelectObject(parts.imageDC, parts.mask);
    (void)PatBlt(parts.maskDC, 0, 0, cx, cy, WHITENESS);
    (void)BitBlt(parts.maskDC, 0, 0, pw, h, parts.imageDC, 0, 0, NOTSRCCOPY);

    // Colour image: back where the mask is 1, then the source cleared and filled with fore.
    (void)SelectObject(parts.maskDC, parts.image);
    (void)PatBlt(parts.maskDC, 0, 0, cx, cy, BLACKNESS);
    (void)SetTextColor(parts.maskDC, RGB(0, 0, 0));
    (void)SetBkColor(parts.maskDC, back);
    (void)BitBlt(parts.maskDC, 0, 0, pw, h, parts.imageDC, 0, 0, SRCCOPY);
    (void)SelectObject(parts.imageDC, parts.source);
    (void)SetTextColor(parts.maskDC, RGB(255, 255, 255));
    (void)SetBkColor(parts.maskDC, RGB(0, 0, 0));
    (void)BitBlt(parts.maskDC, 0, 0, pw, h, parts.imageDC, 0, 0, SRCAND);
    (void)SetTextColor(parts.maskDC, RGB(0, 0, 0));
    (void)SetBkColor(parts.maskDC, fore);
    (void)BitBlt(parts.maskDC, 0, 0, pw, h, parts.imageDC, 0, 0, SRCPAINT);
    (void)SelectObject(parts.maskDC, parts.maskDCBitmap);
    (void)SelectObject(parts.imageDC, parts.imageDCBitmap);
    parts.maskDCBitmap = nullptr;
    parts.imageDCBitmap = nullptr;

    ICONINFO info{};
    info.fIcon = FALSE;
    info.xHotspot = std::min<DWORD>(bits->xhot, static_cast<DWORD>(cx - 1));
    info.yHotspot = std::min<DWORD>(bits->yhot, static_cast<DWORD>(cy - 1));
    info.hbmMask = parts.andMask;
    info.hbmColor = parts.image;
    return reinterpret_cast<HCURSOR>(CreateIconIndirect(&info));
}

// The Windows cursor of an X cursor for this screen: in colour on an 8-bit display (not under
// Win32s), else monochrome.
HCURSOR MakeWindowsCursor(const ScreenRec *screen, const CursorRecord *cursor) {
    const int cx = GetSystemMetrics(SM_CXCURSOR);
    const int cy = GetSystemMetrics(SM_CYCURSOR);
    if (cx <= 0 || cy <= 0) {
        return nullptr;
    }
    if (screen->rootDepth == 8 && !Win32sPlatform) {
        return MakeColourCursor(cursor, cx, cy);
    }
    return MakeMonochromeCursor(cursor, cx, cy);
}

// Forgets the cursor's Windows cursor on this screen: no longer current, no longer shown.
void DropWindowsCursor(ScreenRec *screen, CursorRecord *cursor) {
    CursorPrivate *priv = PrivateOf(cursor, screen);
    if (priv == nullptr) {
        return;
    }
    HCURSOR handle = priv->handle;
    if (handle == currentCursor) {
        currentCursor = nullptr;
    }
    HCURSOR shown = SetCursor(nullptr);
    if (shown != handle) {
        (void)SetCursor(shown);
    }
    (void)DestroyCursor(handle);
    ServerFree(priv);
    cursor->devPriv[screen->index] = nullptr;
}

} // namespace

bool WRealizeCursor(ScreenRec *screen, CursorRecord *cursor) {
    cursor->devPriv[screen->index] = nullptr;
    HCURSOR handle = MakeWindowsCursor(screen, cursor);
    if (handle == nullptr) {
        return false;
    }
    auto *priv = static_cast<CursorPrivate *>(ServerAlloc(sizeof(CursorPrivate)));
    if (priv == nullptr) {
        (void)DestroyCursor(handle);
        return false;
    }
    priv->handle = handle;
    cursor->devPriv[screen->index] = priv;
    return true;
}

bool WUnrealizeCursor(ScreenRec *screen, CursorRecord *cursor) {
    DropWindowsCursor(screen, cursor);
    return true;
}

namespace {

// The X cursor is shown only where the X windows are: on a frame or the desktop Windows shows
// its own, unless the server holds the mouse (a pointer grab, Windows capture), which shows
// the X one everywhere.
void ShowIfOverXWindows(HCURSOR handle) {
    const InputDevice *pointer = inputInfo.pointer;
    if (!PointerOutsideXWindows() || GetCapture() != nullptr ||
        (pointer != nullptr && pointer->grab != nullptr)) {
        (void)SetCursor(handle);
    }
}

} // namespace

void WRecolorCursor(ScreenRec *screen, CursorRecord *cursor, bool displayed) {
    DropWindowsCursor(screen, cursor);
    if (WRealizeCursor(screen, cursor) && displayed) {
        currentCursor = PrivateOf(cursor, screen)->handle;
        ShowIfOverXWindows(currentCursor);
    }
}

bool WDisplayCursor(ScreenRec *screen, CursorRecord *cursor) {
    CursorPrivate *priv = cursor != nullptr ? PrivateOf(cursor, screen) : nullptr;
    currentCursor = priv != nullptr ? priv->handle : nullptr;
    ShowIfOverXWindows(currentCursor);
    return true;
}

void ApplyCurrentCursor() {
    if (currentCursor != nullptr) {
        (void)SetCursor(currentCursor);
    }
}

namespace {

int OriginX(HWND frame) {
    return static_cast<std::int16_t>(GetWindowLongA(frame, 0) & 0xFFFF);
}

int OriginY(HWND frame) {
    return static_cast<std::int16_t>((GetWindowLongA(frame, 0) >> 16) & 0xFFFF);
}

// Scrolls one axis of the frame so that the point is in view: to max(0, point - half the client
// size), asked again once when the first message did not get there.
void ScrollFrameAxis(HWND frame, UINT message, int target, int (*origin)(HWND)) {
    const WPARAM wParam = static_cast<WPARAM>(SB_THUMBPOSITION) |
                          (static_cast<WPARAM>(static_cast<std::uint16_t>(target)) << 16);
    (void)SendMessageA(frame, message, wParam, 0);
    if (origin(frame) != target) {
        (void)SendMessageA(frame, message, wParam, 0);
    }
}

} // namespace

bool WSetCursorPosition(ScreenRec *, int x, int y, bool generateEvent) {
    POINT point{x, y};
    HWND frame = mainWindowState.frameWindow;
    if (frame != nullptr) {
        RECT client{};
        (void)GetClientRect(frame, &client);
        const int width = client.right - client.left;
        const int height = client.bottom - client.top;
        int ox = OriginX(frame);
        int oy = OriginY(frame);
        if (x < ox || x >= ox + width || y < oy || y >= oy + height) {
            ScrollFrameAxis(frame, WM_HSCROLL, std::max(0, x - width / 2), OriginX);
            ScrollFrameAxis(frame, WM_VSCROLL, std::max(0, y - height / 2), OriginY);
            ox = OriginX(frame);
            oy = OriginY(frame);
        }
        point = POINT{x - ox, y - oy};
        (void)ClientToScreen(frame, &point);
    }
    (void)SetCursorPos(point.x, point.y);
    PointerFollowsMovedCursor();
    InputDevice *pointer = inputInfo.pointer;
    if (generateEvent && pointer != nullptr) {
        ProtocolEvent event{};
        event.u.type = MotionNotify;
        event.keyButtonPointer.rootX = static_cast<std::int16_t>(x);
        event.keyButtonPointer.rootY = static_cast<std::int16_t>(y);
        event.keyButtonPointer.time = GetTickCount();
        ProtocolEvent copy = event;
        WindowRecord *before = GetSpriteWindow();
        pointer->processInputProc(&event, pointer, 1);
        // A motion that takes the pointer into another window is announced by the crossing
        // events alone; a warp is a move to a new position, so the window it lands in also
        // hears the motion there. (Past the device's same-position filter, and only while
        // events are not frozen: a frozen device queues what it is given.)
        if (GetSpriteWindow() != before && pointer->processInputProc == pointer->realInputProc) {
            ProcessPointerInput(&copy, pointer, 1);
        }
    }
    return true;
}

void WCursorLimits(ScreenRec *, CursorRecord *, Box *hotLimits, Box *physLimits) {
    *physLimits = *hotLimits;
}

void WConstrainCursor(ScreenRec *, Box *) {
}

void InstallCursorProcedures(ScreenRec *screen) {
    screen->SetCursorPosition = WSetCursorPosition;
    screen->CursorLimits = WCursorLimits;
    screen->ConstrainCursor = WConstrainCursor;
    screen->DisplayCursor = WDisplayCursor;
    screen->RealizeCursor = WRealizeCursor;
    screen->UnrealizeCursor = WUnrealizeCursor;
    screen->RecolorCursor = WRecolorCursor;
}
