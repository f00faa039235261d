// Brush and pen objects, and brushes realised for a destination.
#include "platform/gdi/brush.h"

#include <cstring>

#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi_object.h"

namespace platform {

namespace {

constexpr int kHatchSide = 8;

bool HatchBit(int hatch, int x, int y) {
    bool horizontal = y == kHatchSide / 2;
    bool vertical = x == kHatchSide / 2;
    bool forward = x == y;
    bool backward = x + y == kHatchSide - 1;
    switch (hatch) {
    case HS_HORIZONTAL:
        return horizontal;
    case HS_VERTICAL:
        return vertical;
    case HS_FDIAGONAL:
        return forward;
    case HS_BDIAGONAL:
        return backward;
    case HS_CROSS:
        return horizontal || vertical;
    default:
        return forward || backward;
    }
}

HBRUSH NewBrush(BrushObject &&brush) {
    GdiObject *object = NewObject(std::move(brush));
    return object == nullptr ? nullptr : static_cast<HBRUSH>(object->handle);
}

} // namespace

RealizedBrush SolidPixel(std::uint32_t pixel) {
    RealizedBrush brush;
    brush.pixel = pixel;
    return brush;
}

bool RealizeBrush(HBRUSH handle, const DCState &state, PixelFormat format, RealizedBrush &out) {
    out = RealizedBrush{};
    const BrushObject *brush = LookupObjectOf<BrushObject>(handle);
    if (brush == nullptr || brush->style == BS_NULL) {
        out.none = true;
        return true;
    }
    if (brush->style == BS_SOLID) {
        out.pixel = DevicePixel(brush->colour, format);
        return true;
    }
    out.solid = false;
    if (brush->style == BS_HATCHED) {
        if (!AllocateSurface(out.tile, format, kHatchSide, kHatchSide)) {
            return false;
        }
        bool transparent = state.bkMode == TRANSPARENT;
        if (transparent && !AllocateSurface(out.mask, PixelFormat::Mono, kHatchSide, kHatchSide)) {
            return false;
        }
        out.masked = transparent;
        std::uint32_t ink = DevicePixel(brush->colour, format);
        std::uint32_t paper = DevicePixel(state.bkColour, format);
        for (int y = 0; y < kHatchSide; ++y) {
            for (int x = 0; x < kHatchSide; ++x) {
                bool on = HatchBit(brush->hatch, x, y);
                SetSurfacePixel(out.tile, x, y, on ? ink : paper);
                if (transparent) {
                    SetSurfacePixel(out.mask, x, y, on ? 1 : 0);
                }
            }
        }
        return true;
    }
    // Patterns: a monochrome pattern takes its own two colours or the DC's text and background
    // colours; colour patterns are pixels already.
    COLORREF zero = brush->patternColoursGiven ? brush->patternColours[0] : state.textColour;
    COLORREF one = brush->patternColoursGiven ? brush->patternColours[1] : state.bkColour;
    return ConvertRect(brush->pattern, 0, 0, brush->pattern.width, brush->pattern.height, format,
                       DevicePixel(zero, format), DevicePixel(one, format),
                       DevicePixel(state.bkColour, brush->pattern.format), out.tile);
}

} // namespace platform

using platform::BrushObject;

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    BrushObject brush;
    brush.colour = color;
    return platform::NewBrush(std::move(brush));
}

HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
    if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BrushObject brush;
    brush.style = BS_HATCHED;
    brush.colour = color;
    brush.hatch = iHatch;
    return platform::NewBrush(std::move(brush));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
    auto *bitmap = platform::LookupObjectOf<platform::BitmapObject>(hbm);
    if (bitmap == nullptr || bitmap->surface.width == 0 || bitmap->surface.height == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (bitmap->dibSection) {
        platform::SyncDibSectionIn(*bitmap);
    }
    BrushObject brush;
    brush.style = BS_PATTERN;
    const platform::Surface &from = bitmap->surface;
    if (!platform::ConvertRect(from, 0, 0, from.width, from.height, from.format, 0, 1, 0,
                               brush.pattern)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return platform::NewBrush(std::move(brush));
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void *lpPackedDIB, UINT iUsage) {
    const auto *info = static_cast<const BITMAPINFO *>(lpPackedDIB);
    std::optional<platform::DibLayout> layout = platform::ParseDib(info, iUsage);
    if (!layout) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BrushObject brush;
    brush.style = BS_DIBPATTERNPT;
    platform::PixelFormat format =
        layout->bitCount == 1 ? platform::PixelFormat::Mono : platform::DisplayFormat();
    if (!platform::AllocateSurface(brush.pattern, format, layout->width, layout->height)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::uint32_t table[256];
    if (layout->bitCount == 1) {
        // The bits stay bits; the colours are applied when the brush is used.
        std::uint32_t colours[256];
        platform::DibTablePixels(*layout, platform::PixelFormat::Rgb32, colours);
        for (std::uint32_t i = 0; i < 256; ++i) {
            table[i] = i & 1;
        }
        brush.patternColoursGiven = true;
        for (std::size_t i = 0; i < 2 && i < layout->colourCount; ++i) {
            if (layout->usage == DIB_PAL_COLORS) {
                WORD index;
                std::memcpy(&index, layout->colourTable + i * 2, 2);
                brush.patternColours[i] = PALETTEINDEX(index);
            } else {
                brush.patternColours[i] = colours[i];
            }
        }
    } else {
        platform::DibTablePixels(*layout, format, table);
    }
    const auto *bits = static_cast<const std::uint8_t *>(lpPackedDIB) + layout->headerBytes;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(layout->width));
    for (int y = 0; y < layout->height; ++y) {
        int dibRow = layout->topDown ? y : layout->height - 1 - y;
        platform::DecodeDibRow(*layout, bits + layout->rowBytes * static_cast<std::size_t>(dibRow),
                               0, layout->width, format, table, row.data());
        platform::StorePixels(brush.pattern, y, 0, layout->width, row.data());
    }
    return platform::NewBrush(std::move(brush));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH *plbrush) {
    if (plbrush == nullptr) {
        return nullptr;
    }
    switch (plbrush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(plbrush->lbColor);
    case BS_NULL:
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
        return CreateHatchBrush(static_cast<int>(plbrush->lbHatch), plbrush->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
    case BS_DIBPATTERNPT:
        return CreateDIBPatternBrushPt(reinterpret_cast<const void *>(plbrush->lbHatch),
                                       plbrush->lbColor);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (iStyle == PS_NULL) {
        return static_cast<HPEN>(GetStockObject(NULL_PEN));
    }
    platform::PenObject pen{iStyle, cWidth < 0 ? 0 : cWidth, color};
    platform::GdiObject *object = platform::NewObject(std::move(pen));
    return object == nullptr ? nullptr : static_cast<HPEN>(object->handle);
}

HPEN WINAPI CreatePenIndirect(const LOGPEN *plpen) {
    if (plpen == nullptr) {
        return nullptr;
    }
    return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}
