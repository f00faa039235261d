// The frame of a window as the classic Windows look draws it, the hit test that matches it, the
// system colours and the desktop's background.
//
// Every part is a handful of solid rectangles, filled in batches straight into the window DC's
// surface (no brush objects, no per-rectangle GDI call), and one line of caption text, so a
// frame costs far less than filling its client area.
#include "platform/user/non_client.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/solid_fill.h"
#include "platform/user/menu.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

constexpr int kCaption = 19;     // SM_CYCAPTION: the caption bar and the line under it
constexpr int kScrollBar = 16;   // SM_CXVSCROLL, SM_CYHSCROLL
constexpr int kButtonWidth = 16; // caption buttons
constexpr int kButtonHeight = 14;
constexpr int kIconicWidth = 160; // SM_CXMINIMIZED, SM_CXMINSPACING
constexpr int kIconicHeight = 24; // SM_CYMINIMIZED, SM_CYMINSPACING

// The classic scheme's colours, by COLOR_ index.
constexpr COLORREF kSystemColours[] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
    RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
    RGB(255, 255, 225),
};

// TESSELLAN_DESKTOP_COLOR as RRGGBB, read once.
std::optional<COLORREF> DesktopSetting() {
    static std::optional<COLORREF> setting;
    static bool read = false;
    if (!read) {
        read = true;
        const char *text = std::getenv("TESSELLAN_DESKTOP_COLOR");
        char *end = nullptr;
        unsigned long value = text != nullptr ? std::strtoul(text, &end, 16) : 0;
        if (text != nullptr && *text != '\0' && end != nullptr && *end == '\0' &&
            value <= 0xFFFFFF) {
            setting = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        }
    }
    return setting;
}

// A DC and the solid fills every part is made of. The fills are gathered and reach the screen in
// batches (FillSolidRects), in the order they were given, so a frame works out its drawing area
// once rather than once per rectangle.
struct Painter {
    HDC dc;
    std::array<SolidRect, 128> parts{};
    std::size_t count = 0;

    void Fill(int left, int top, int right, int bottom, COLORREF colour) {
        if (right <= left || bottom <= top) {
            return;
        }
        if (count == parts.size()) {
            Flush();
        }
        parts[count++] = SolidRect{
            RECT{left, top, right, bottom},
            colour
        };
    }
    void Fill(const RECT &r, int colourIndex) {
        Fill(r.left, r.top, r.right, r.bottom, GetSysColor(colourIndex));
    }
    // Sends the gathered fills; drawing of any other kind comes after this.
    void Flush() {
        (void)FillSolidRects(dc, std::span<const SolidRect>(parts.data(), count));
        count = 0;
    }
    // One ring of lines inside r: top and left in one colour, bottom and right in another.
    void Ring(const RECT &r, int topLeft, int bottomRight) {
        COLORREF light = GetSysColor(topLeft);
        COLORREF dark = GetSysColor(bottomRight);
        Fill(r.left, r.top, r.right - 1, r.top + 1, light);
        Fill(r.left, r.top + 1, r.left + 1, r.bottom - 1, light);
        Fill(r.right - 1, r.top, r.right, r.bottom, dark);
        Fill(r.left, r.bottom - 1, r.right - 1, r.bottom, dark);
    }
    // A raised button face filling r; pushed in, the rings' light and dark sides change places.
    void Button(const RECT &r, bool pushed = false) {
        Fill(r, COLOR_BTNFACE);
        if (pushed) {
            Ring(r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
            Ring(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DDKSHADOW,
                 COLOR_3DLIGHT);
            return;
        }
        Ring(r, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
        Ring(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_BTNHIGHLIGHT,
             COLOR_BTNSHADOW);
    }
};

RECT Inset(const RECT &r, int by) {
    return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// The thickness of the frame around the caption and the client area: a caption without a
// sizing border sits in a dialog frame (WS_CAPTION holds WS_DLGFRAME), as its client area does.
int BorderOf(DWORD style) {
    return FrameInsets(style, 0).left;
}

bool HasCaption(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION;
}

// Where the parts of a window's frame lie, in window coordinates.
struct FrameLayout {
    RECT window;                                // (0, 0, width, height)
    RECT client;                                // the client area
    int border;                                 // the frame's thickness
    RECT caption;                               // the caption bar (empty without WS_CAPTION)
    RECT close, maximise, minimise, systemMenu; // empty when absent
    RECT vertical, horizontal, corner;          // the scroll bars, empty when absent
    // The minimise and maximise boxes show as a pair when the style has either; one that gives
    // no command (MaximiseBoxCommand) is drawn greyed and does nothing.
    bool minimiseEnabled, maximiseEnabled;
};

FrameLayout LayoutOf(HWND hwnd, const WindowRecord *window) {
    RECT outer = WindowScreenRect(hwnd);
    RECT inner = ClientScreenRect(hwnd);
    FrameLayout layout{};
    layout.window = RECT{0, 0, outer.right - outer.left, outer.bottom - outer.top};
    layout.client = RECT{inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
                         inner.bottom - outer.top};
    layout.border = BorderOf(window->style);
    int b = layout.border;
    int width = layout.window.right;
    if (HasCaption(window->style)) {
        layout.caption = RECT{b, b, width - b, b + kCaption - 1};
        if ((window->style & WS_SYSMENU) != 0) {
            int top = b + 2;
            layout.close =
                RECT{width - b - 2 - kButtonWidth, top, width - b - 2, top + kButtonHeight};
            if ((window->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) {
                layout.maximise = RECT{layout.close.left - 2 - kButtonWidth, top,
                                       layout.close.left - 2, top + kButtonHeight};
                layout.minimise = RECT{layout.maximise.left - kButtonWidth, top,
                                       layout.maximise.left, top + kButtonHeight};
                layout.minimiseEnabled = (window->style & WS_MINIMIZEBOX) != 0;
                layout.maximiseEnabled = MaximiseBoxCommand(hwnd) != 0;
            }
            layout.systemMenu = RECT{b + 2, b + 1, b + 2 + 16, b + 1 + 16};
        }
    }
    const RECT &c = layout.client;
    if ((window->style & WS_VSCROLL) != 0) {
        layout.vertical = RECT{c.right, c.top, c.right + kScrollBar, c.bottom};
    }
    if ((window->style & WS_HSCROLL) != 0) {
        layout.horizontal = RECT{c.left, c.bottom, c.right, c.bottom + kScrollBar};
    }
    if ((window->style & WS_VSCROLL) != 0 && (window->style & WS_HSCROLL) != 0) {
        layout.corner = RECT{c.right, c.bottom, c.right + kScrollBar, c.bottom + kScrollBar};
    }
    return layout;
}

bool Inside(const RECT &r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The ring colours of a sizing or dialog frame, outermost first.
struct RingColours {
    COLORREF topLeft, bottomRight;
};

// A sizing or dialog frame: each ring's top and bottom lines and the ends of its sides as
// rectangles; between the top and bottom bands, where every ring's sides run side by side, the
// left and right bands are filled a row at a time (one pass down each side, not one per ring).
// The rings do not overlap, so the order of the parts does not matter.
bool PaintRingBands(Painter &paint, const RECT &r, int b, std::span<const RingColours> rings) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (b <= 0 || b > 16 || static_cast<int>(rings.size()) != b || w < 2 * b || h < 2 * b) {
        return false;
    }
    std::array<COLORREF, 16> left{};
    std::array<COLORREF, 16> right{};
    for (int k = 0; k < b; ++k) {
        const COLORREF light = rings[k].topLeft;
        const COLORREF dark = rings[k].bottomRight;
        const int x0 = r.left + k;
        const int x1 = r.right - 1 - k;
        paint.Fill(x0, r.top + k, x1, r.top + k + 1, light);
        paint.Fill(x0, r.bottom - 1 - k, x1, r.bottom - k, dark);
        // The sides' parts within the top and bottom bands.
        paint.Fill(x0, r.top + k + 1, x0 + 1, r.top + b, light);
        paint.Fill(x0, r.bottom - b, x0 + 1, r.bottom - 1 - k, light);
        paint.Fill(x1, r.top + k, x1 + 1, r.top + b, dark);
        paint.Fill(x1, r.bottom - b, x1 + 1, r.bottom - k, dark);
        left[static_cast<std::size_t>(k)] = light;
        right[static_cast<std::size_t>(b - 1 - k)] = dark;
    }
    if (h > 2 * b) {
        paint.Flush();
        const auto count = static_cast<std::size_t>(b);
        (void)FillColumns(paint.dc, RECT{r.left, r.top + b, r.left + b, r.bottom - b},
                          std::span<const COLORREF>(left.data(), count));
        (void)FillColumns(paint.dc, RECT{r.right - b, r.top + b, r.right, r.bottom - b},
                          std::span<const COLORREF>(right.data(), count));
    }
    return true;
}

void PaintBorder(Painter &paint, const FrameLayout &layout, DWORD style, bool active) {
    RECT r = layout.window;
    int b = layout.border;
    if ((style & (WS_THICKFRAME | WS_DLGFRAME)) != 0) {
        int fill = (style & WS_THICKFRAME) != 0
                       ? (active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                       : COLOR_BTNFACE;
        std::array<RingColours, 16> rings{};
        if (b >= 2 && b <= 16) {
            rings[0] = {GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)};
            rings[1] = {GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)};
            for (int ring = 2; ring < b; ++ring) {
                rings[static_cast<std::size_t>(ring)] = {GetSysColor(fill), GetSysColor(fill)};
            }
            if (PaintRingBands(
                    paint, r, b,
                    std::span<const RingColours>(rings.data(), static_cast<std::size_t>(b)))) {
                return;
            }
        }
        paint.Ring(r, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
        paint.Ring(Inset(r, 1), COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        for (int ring = 2; ring < b; ++ring) {
            paint.Ring(Inset(r, ring), fill, fill);
        }
    } else if (b > 0) {
        paint.Ring(r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    }
}

// The caption box the mouse holds pushed in (HTCLOSE, HTMINBUTTON, HTMAXBUTTON), if any.
HWND pressedWindow = nullptr;
LRESULT pressedBox = 0;

// The glyph of a caption button, in the button text colour; a disabled button's is greyed,
// with a light echo a pixel down and right, as if cut into the face.
enum class Glyph { Close, Maximise, Restore, Minimise };

void PaintGlyphIn(Painter &paint, const RECT &button, Glyph glyph, COLORREF ink, int shift) {
    int x = button.left + 4 + shift;
    int y = button.top + 3 + shift;
    switch (glyph) {
    case Glyph::Close:
        for (int i = 0; i < 7; ++i) {
            paint.Fill(x + i, y + i, x + i + 2, y + i + 1, ink);
            paint.Fill(x + 6 - i, y + i, x + 8 - i, y + i + 1, ink);
        }
        break;
    case Glyph::Maximise:
        paint.Fill(x - 1, y - 1, x + 8, y + 1, ink);
        paint.Fill(x - 1, y + 1, x, y + 8, ink);
        paint.Fill(x + 7, y + 1, x + 8, y + 8, ink);
        paint.Fill(x - 1, y + 7, x + 8, y + 8, ink);
        break;
    case Glyph::Restore:
        paint.Fill(x + 1, y - 1, x + 8, y + 1, ink);
        paint.Fill(x + 7, y + 1, x + 8, y + 5, ink);
        paint.Fill(x - 1, y + 2, x + 5, y + 4, ink);
        paint.Fill(x - 1, y + 4, x, y + 8, ink);
        paint.Fill(x + 4, y + 4, x + 5, y + 8, ink);
        paint.Fill(x - 1, y + 7, x + 5, y + 8, ink);
        break;
    case Glyph::Minimise:
        paint.Fill(x, y + 6, x + 6, y + 8, ink);
        break;
    }
}

void PaintGlyph(Painter &paint, const RECT &button, Glyph glyph, bool enabled = true,
                bool pushed = false) {
    if (enabled) {
        PaintGlyphIn(paint, button, glyph, GetSysColor(COLOR_BTNTEXT), pushed ? 1 : 0);
        return;
    }
    PaintGlyphIn(paint, button, glyph, GetSysColor(COLOR_BTNHIGHLIGHT), 1);
    PaintGlyphIn(paint, button, glyph, GetSysColor(COLOR_GRAYTEXT), 0);
}

// The caption's font.
HFONT CaptionFont() {
    return FrameFont(FW_BOLD);
}

// The small icon of a window (the system-menu icon) in the 16 x 16 square at (left, top).
void PaintSmallIcon(Painter &paint, int left, int top) {
    paint.Fill(left + 1, top + 2, left + 15, top + 14, GetSysColor(COLOR_WINDOW));
    paint.Ring(RECT{left + 1, top + 2, left + 15, top + 14}, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    paint.Fill(left + 2, top + 3, left + 14, top + 6, GetSysColor(COLOR_ACTIVECAPTION));
}

// A line of caption text in the caption font, cut to the clip rectangle.
void PaintCaptionText(Painter &paint, const RECT &clip, const std::string &text, bool active) {
    if (text.empty() || clip.right <= clip.left) {
        return;
    }
    paint.Flush();
    HGDIOBJ previous = SelectObject(paint.dc, CaptionFont());
    TEXTMETRICA metrics{};
    GetTextMetricsA(paint.dc, &metrics);
    SetTextColor(paint.dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    SetBkMode(paint.dc, TRANSPARENT);
    int top = clip.top + (clip.bottom - clip.top - metrics.tmHeight) / 2;
    ExtTextOutA(paint.dc, clip.left, top, ETO_CLIPPED, &clip, text.data(),
                static_cast<UINT>(text.size()), nullptr);
    SelectObject(paint.dc, previous);
}

void PaintCaption(Painter &paint, const FrameLayout &layout, const WindowRecord *window,
                  bool active) {
    const RECT &caption = layout.caption;
    paint.Fill(caption, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    paint.Fill(caption.left, caption.bottom, caption.right, caption.bottom + 1,
               GetSysColor(COLOR_BTNFACE));
    int textLeft = caption.left + 2;
    int textRight = caption.right - 2;
    if (!RectEmpty(layout.systemMenu)) {
        // The small window icon of the system menu.
        const RECT &icon = layout.systemMenu;
        paint.Fill(icon.left + 1, icon.top + 2, icon.right - 1, icon.bottom - 2,
                   GetSysColor(COLOR_WINDOW));
        paint.Ring(RECT{icon.left + 1, icon.top + 2, icon.right - 1, icon.bottom - 2},
                   COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        paint.Fill(icon.left + 2, icon.top + 3, icon.right - 2, icon.top + 6,
                   GetSysColor(COLOR_ACTIVECAPTION));
        textLeft = icon.right + 2;
        auto pushed = [&](LRESULT box) {
            return window->hwnd == pressedWindow && pressedBox == box;
        };
        paint.Button(layout.close, pushed(HTCLOSE));
        PaintGlyph(paint, layout.close, Glyph::Close, true, pushed(HTCLOSE));
        textRight = layout.close.left - 2;
        if (!RectEmpty(layout.maximise)) {
            const bool maximisePushed = layout.maximiseEnabled && pushed(HTMAXBUTTON);
            const bool minimisePushed = layout.minimiseEnabled && pushed(HTMINBUTTON);
            paint.Button(layout.maximise, maximisePushed);
            PaintGlyph(paint, layout.maximise,
                       (window->style & WS_MAXIMIZE) != 0 ? Glyph::Restore : Glyph::Maximise,
                       layout.maximiseEnabled, maximisePushed);
            paint.Button(layout.minimise, minimisePushed);
            PaintGlyph(paint, layout.minimise, Glyph::Minimise, layout.minimiseEnabled,
                       minimisePushed);
            textRight = layout.minimise.left - 2;
        }
    }
    PaintCaptionText(paint, RECT{textLeft, caption.top, textRight, caption.bottom}, window->title,
                     active);
}

void PaintArrow(Painter &paint, const RECT &button, int direction) {
    // direction: 0 up, 1 down, 2 left, 3 right; a triangle of four rows.
    COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    int cx = (button.left + button.right) / 2;
    int cy = (button.top + button.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        switch (direction) {
        case 0:
            paint.Fill(cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i, ink);
            break;
        case 1:
            paint.Fill(cx - i, cy + 1 - i, cx + i + 1, cy + 2 - i, ink);
            break;
        case 2:
            paint.Fill(cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1, ink);
            break;
        default:
            paint.Fill(cx + 1 - i, cy - i, cx + 2 - i, cy + i + 1, ink);
            break;
        }
    }
}

void PaintScrollBar(Painter &paint, const RECT &bar, bool vertical,
                    const WindowRecord::ScrollBar &range) {
    if (RectEmpty(bar)) {
        return;
    }
    paint.Fill(bar, COLOR_SCROLLBAR);
    int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    int arrow = std::min(kScrollBar, length / 2);
    RECT first = vertical ? RECT{bar.left, bar.top, bar.right, bar.top + arrow}
                          : RECT{bar.left, bar.top, bar.left + arrow, bar.bottom};
    RECT last = vertical ? RECT{bar.left, bar.bottom - arrow, bar.right, bar.bottom}
                         : RECT{bar.right - arrow, bar.top, bar.right, bar.bottom};
    paint.Button(first);
    PaintArrow(paint, first, vertical ? 0 : 2);
    paint.Button(last);
    PaintArrow(paint, last, vertical ? 1 : 3);
    int track = length - 2 * arrow;
    long long span = static_cast<long long>(range.maximum) - range.minimum;
    if (track < kScrollBar || span <= 0) {
        return;
    }
    long long offset =
        (static_cast<long long>(range.position) - range.minimum) * (track - kScrollBar) / span;
    int start = (vertical ? bar.top : bar.left) + arrow + static_cast<int>(offset);
    paint.Button(vertical ? RECT{bar.left, start, bar.right, start + kScrollBar}
                          : RECT{start, bar.top, start + kScrollBar, bar.bottom});
}

// A minimised window: a raised plate with a caption bar holding the icon and the title.
void PaintIconic(HWND hwnd, const WindowRecord *window) {
    RECT outer = WindowScreenRect(hwnd);
    RECT r{0, 0, outer.right - outer.left, outer.bottom - outer.top};
    if (r.right <= 6 || r.bottom <= 6) {
        return;
    }
    HDC dc = GetWindowDC(hwnd);
    if (dc == nullptr) {
        return;
    }
    Painter paint{dc};
    const bool active = window->captionActive;
    paint.Button(r);
    RECT caption{3, 3, r.right - 3, r.bottom - 3};
    paint.Fill(caption, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    PaintCaptionText(paint, RECT{caption.left + 20, caption.top, caption.right - 2, caption.bottom},
                     window->title, active);
    paint.Flush();
    ReleaseDC(hwnd, dc);
    // The icon is the client area's: the window paints it (WM_PAINTICON) over the caption
    // just drawn.
    InvalidateRect(hwnd, nullptr, TRUE);
}

} // namespace

RECT IconicIconSquare(int width, int height) {
    // The caption bar lies 3 pixels inside the plate; the icon 1 pixel into it, centred.
    const RECT caption{3, 3, width - 3, height - 3};
    const int top = caption.top + (caption.bottom - caption.top - 16) / 2;
    const RECT square{caption.left + 1, top, caption.left + 17, top + 16};
    if (square.left < caption.left || square.top < caption.top || square.right > caption.right ||
        square.bottom > caption.bottom) {
        return RECT{0, 0, 0, 0};
    }
    return square;
}

void PaintDefaultIcon(HDC dc) {
    Painter paint{dc};
    PaintSmallIcon(paint, 0, 0);
    paint.Flush();
}

void EraseIconBackground(HWND hwnd, HDC dc) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    Painter paint{dc};
    paint.Fill(client, window->captionActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    paint.Flush();
}

RECT IconicSlot(int index) {
    const RECT screen = WindowScreenRect(GetDesktopWindow());
    const int columns = std::max<int>(1, (screen.right - screen.left) / kIconicWidth);
    const int rows = std::max<int>(1, (screen.bottom - screen.top) / kIconicHeight);
    index = std::max(index, 0) % (columns * rows);
    const int left = screen.left + (index % columns) * kIconicWidth;
    const int top = screen.bottom - (index / columns + 1) * kIconicHeight;
    return RECT{left, top, left + kIconicWidth, top + kIconicHeight};
}

RECT IconicPlace(HWND hwnd) {
    std::vector<RECT> taken;
    for (HWND other : ZOrder()) {
        if (other != hwnd && IsIconic(other) && IsWindowVisible(other)) {
            taken.push_back(WindowScreenRect(other));
        }
    }
    const RECT screen = WindowScreenRect(GetDesktopWindow());
    const int slots = std::max<int>(1, (screen.right - screen.left) / kIconicWidth) *
                      std::max<int>(1, (screen.bottom - screen.top) / kIconicHeight);
    for (int index = 0; index < slots; ++index) {
        RECT place = IconicSlot(index);
        bool free = std::none_of(taken.begin(), taken.end(), [&](const RECT &r) {
            return r.left < place.right && place.left < r.right && r.top < place.bottom &&
                   place.top < r.bottom;
        });
        if (free) {
            return place;
        }
    }
    return IconicSlot(0); // the desktop is full of them: the first place again
}

void PaintFrame(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || !IsWindowVisible(hwnd)) {
        return;
    }
    if (IsIconic(hwnd)) {
        if (window->parent == nullptr) {
            PaintIconic(hwnd, window);
        }
        return;
    }
    FrameLayout layout = LayoutOf(hwnd, window);
    if (layout.border == 0 && RectEmpty(layout.caption) && RectEmpty(layout.vertical) &&
        RectEmpty(layout.horizontal)) {
        return;
    }
    HDC dc = GetWindowDC(hwnd);
    if (dc == nullptr) {
        return;
    }
    Painter paint{dc};
    bool active = window->captionActive;
    PaintBorder(paint, layout, window->style, active);
    if (!RectEmpty(layout.caption)) {
        PaintCaption(paint, layout, window, active);
    }
    PaintScrollBar(paint, layout.vertical, true, window->scrollBars[SB_VERT]);
    PaintScrollBar(paint, layout.horizontal, false, window->scrollBars[SB_HORZ]);
    if (!RectEmpty(layout.corner)) {
        paint.Fill(layout.corner, COLOR_BTNFACE);
    }
    paint.Flush();
    ReleaseDC(hwnd, dc);
}

UINT MaximiseBoxCommand(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return 0;
    }
    if ((window->style & WS_MAXIMIZE) != 0) {
        // The restore box works whenever the menu's Restore does: a window without
        // WS_MAXIMIZEBOX (its size capped, say) may still have been maximised by a program.
        return StyleAllowsCommand(window->style, SC_RESTORE) &&
                       !ProgramDisabled(window->systemMenu, SC_RESTORE)
                   ? SC_RESTORE
                   : 0;
    }
    return (window->style & WS_MAXIMIZEBOX) != 0 ? SC_MAXIMIZE : 0;
}

void PressCaptionBox(HWND hwnd, LRESULT box) {
    if (hwnd == pressedWindow && box == pressedBox) {
        return;
    }
    const HWND before = pressedWindow;
    pressedWindow = box != 0 ? hwnd : nullptr;
    pressedBox = box;
    if (before != nullptr && before != pressedWindow && IsWindow(before)) {
        PaintFrame(before);
    }
    if (hwnd != nullptr && IsWindow(hwnd)) {
        PaintFrame(hwnd);
    }
}

LRESULT FrameHitTest(HWND hwnd, POINT screen) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return HTNOWHERE;
    }
    RECT outer = WindowScreenRect(hwnd);
    POINT p{screen.x - outer.left, screen.y - outer.top};
    FrameLayout layout = LayoutOf(hwnd, window);
    if (!Inside(layout.window, p)) {
        return HTNOWHERE;
    }
    if (IsIconic(hwnd)) {
        return HTCAPTION;
    }
    if (Inside(layout.client, p)) {
        return HTCLIENT;
    }
    if (Inside(layout.vertical, p)) {
        return HTVSCROLL;
    }
    if (Inside(layout.horizontal, p)) {
        return HTHSCROLL;
    }
    if (Inside(layout.corner, p)) {
        return HTGROWBOX;
    }
    if (Inside(layout.close, p)) {
        return HTCLOSE;
    }
    if (Inside(layout.maximise, p)) {
        return HTMAXBUTTON;
    }
    if (Inside(layout.minimise, p)) {
        return HTMINBUTTON;
    }
    if (Inside(layout.systemMenu, p)) {
        return HTSYSMENU;
    }
    if (Inside(layout.caption, p) ||
        (p.y >= layout.caption.bottom && p.y < layout.client.top && p.x >= layout.border &&
         p.x < layout.window.right - layout.border)) {
        return HTCAPTION;
    }
    if ((window->style & WS_THICKFRAME) == 0 || (window->style & WS_MAXIMIZE) != 0) {
        return HTBORDER;
    }
    // The sizing border; its corners reach a caption's height along each edge.
    int b = layout.border;
    int reach = kCaption + b;
    bool left = p.x < b;
    bool right = p.x >= layout.window.right - b;
    bool top = p.y < b;
    bool bottom = p.y >= layout.window.bottom - b;
    bool nearLeft = p.x < reach;
    bool nearRight = p.x >= layout.window.right - reach;
    bool nearTop = p.y < reach;
    bool nearBottom = p.y >= layout.window.bottom - reach;
    if ((top && nearLeft) || (left && nearTop)) {
        return HTTOPLEFT;
    }
    if ((top && nearRight) || (right && nearTop)) {
        return HTTOPRIGHT;
    }
    if ((bottom && nearLeft) || (left && nearBottom)) {
        return HTBOTTOMLEFT;
    }
    if ((bottom && nearRight) || (right && nearBottom)) {
        return HTBOTTOMRIGHT;
    }
    if (left) {
        return HTLEFT;
    }
    if (right) {
        return HTRIGHT;
    }
    return top ? HTTOP : HTBOTTOM;
}

bool DefaultSetCursor(HWND hwnd, LPARAM lParam) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return false;
    }
    HWND parent = GetParent(hwnd);
    if ((window->style & WS_CHILD) != 0 && parent != nullptr &&
        SendMessageA(parent, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), lParam) != FALSE) {
        return true;
    }
    if (!IsWindow(hwnd) || (window = LookupWindow(hwnd)) == nullptr) {
        return false;
    }
    LPCSTR shape = IDC_ARROW;
    switch (static_cast<SHORT>(LOWORD(lParam))) {
    case HTCLIENT: {
        HCURSOR own = window->windowClass->cursor;
        if (own == nullptr) {
            return false;
        }
        (void)SetCursor(own);
        return true;
    }
    case HTLEFT:
    case HTRIGHT:
        shape = IDC_SIZEWE;
        break;
    case HTTOP:
    case HTBOTTOM:
        shape = IDC_SIZENS;
        break;
    case HTGROWBOX:
        // The corner between scroll bars sizes only a window that can be sized.
        if ((window->style & WS_THICKFRAME) != 0 && (window->style & WS_MAXIMIZE) == 0) {
            shape = IDC_SIZENWSE;
        }
        break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        shape = IDC_SIZENWSE;
        break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        shape = IDC_SIZENESW;
        break;
    default:
        break;
    }
    (void)SetCursor(LoadCursorA(nullptr, shape));
    return true;
}

void PaintDesktop(const RectSet &area) {
    if (area.Empty()) {
        return;
    }
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        return;
    }
    Painter paint{dc};
    COLORREF colour = GetSysColor(COLOR_DESKTOP);
    for (const RECT &r : area.Rects()) {
        paint.Fill(r.left, r.top, r.right, r.bottom, colour);
    }
    paint.Flush();
    ReleaseDC(nullptr, dc);
}

HFONT FrameFont(LONG weight) {
    static HFONT regular = nullptr;
    static HFONT bold = nullptr;
    HFONT &font = weight >= FW_BOLD ? bold : regular;
    if (font == nullptr || GetObjectType(font) != OBJ_FONT) {
        LOGFONTA request{};
        request.lfHeight = -11;
        request.lfWeight = weight >= FW_BOLD ? FW_BOLD : FW_NORMAL;
        request.lfCharSet = ANSI_CHARSET;
        request.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        font = CreateFontIndirectA(&request);
    }
    return font;
}

} // namespace platform

// Puts the minimised top-level windows back into the places of the arrangement, the highest
// in the Z order first; returns the height of one row.
UINT WINAPI ArrangeIconicWindows(HWND hWnd) {
    if (hWnd != nullptr && hWnd != GetDesktopWindow()) {
        return 0; // minimised child windows are not arranged here
    }
    std::vector<HWND> iconic;
    for (HWND hwnd : platform::ZOrder()) {
        if (IsIconic(hwnd) && IsWindowVisible(hwnd)) {
            iconic.push_back(hwnd);
        }
    }
    for (std::size_t index = 0; index < iconic.size(); ++index) {
        RECT place = platform::IconicSlot(static_cast<int>(index));
        SetWindowPos(iconic[index], nullptr, place.left, place.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return iconic.empty() ? 0 : platform::kIconicHeight;
}

DWORD WINAPI GetSysColor(int nIndex) {
    if (nIndex == COLOR_DESKTOP) {
        if (std::optional<COLORREF> setting = platform::DesktopSetting()) {
            return *setting;
        }
    }
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(platform::kSystemColours))) {
        return 0;
    }
    return platform::kSystemColours[nIndex];
}
