#include "windows/gdi/gc_private.h"

#include <algorithm>

#include <qlmcfg.h>

#include "core/gc/gc.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/gdi/screen.h"

int GdiObjectCount = 0;
int GdiRegionBudget = 32;
int PatternWidthLimit = 125;
int GdiResourceLevel = 0;
std::uint8_t HonourPlaneMask = 1;

namespace {

constexpr DWORD kBlackness = 0x000042;
constexpr DWORD kWhiteness = 0xFF0062;
constexpr DWORD kDstInvert = 0x550009;

// One PatBlt pass: its raster operation and, when it needs one, the pixel of its brush.
struct RopPass {
    DWORD rop;
    bool hasColour;
    std::uint32_t pixel;
};

// The passes that apply the GC's function under its plane mask; returns their number.
int ComputeRopPasses(const GCRecord *gc, RopPass passes[2]) {
    std::uint32_t mask = DepthMask[gc->depth];
    std::uint32_t fg = gc->fgPixel & mask;
    std::uint32_t pm = gc->planemask & mask;
    unsigned alu = gc->alu & 15;
    auto one = [&](DWORD rop, std::uint32_t pixel) {
        passes[0] = {rop, true, pixel & mask};
        return 1;
    };
    auto two = [&](DWORD rop1, std::uint32_t pixel1, DWORD rop2, std::uint32_t pixel2) {
        passes[0] = {rop1, true, pixel1 & mask};
        passes[1] = {rop2, true, pixel2 & mask};
        return 2;
    };
    if (pm == mask) {
        if (alu == GXcopy && fg == 0) {
            passes[0] = {kBlackness, false, 0};
            return 1;
        }
        if (alu == GXcopy && fg == mask) {
            passes[0] = {kWhiteness, false, 0};
            return 1;
        }
        if (alu == GXxor && fg == mask) {
            passes[0] = {kDstInvert, false, 0};
            return 1;
        }
        return one(AluToPatternRop3[alu], fg);
    }
    bool allSet = (fg & pm) == pm;
    bool noneSet = (fg & pm) == 0;
    switch (alu) {
    case 0: // clear
        return one(ROP3_PDa, ~pm);
    case 1: // and
        return one(ROP3_PDa, ~pm | fg);
    case 2: // andReverse
        if (allSet) {
            return one(ROP3_PATINVERT, pm);
        }
        if (noneSet) {
            return one(ROP3_PDa, ~pm);
        }
        return two(ROP3_PDa, ~pm | fg, ROP3_PATINVERT, fg & pm);
    case 3: // copy
        if (allSet) {
            return one(ROP3_DPo, pm);
        }
        if (noneSet) {
            return one(ROP3_PDa, ~pm);
        }
        return two(ROP3_PDa, ~pm, ROP3_DPo, fg & pm);
    case 4: // andInverted
        return one(ROP3_PDa, ~(pm & fg));
    case 5: // noop
        return one(ROP3_DEST, pm);
    case 6: // xor
        return one(ROP3_PATINVERT, pm & fg);
    case 7: // or
        return one(ROP3_DPo, pm & fg);
    case 8: // nor
        if (noneSet) {
            return one(ROP3_PATINVERT, pm);
        }
        if (allSet) {
            return one(ROP3_PDa, ~pm);
        }
        return two(ROP3_PDa, ~(pm & fg), ROP3_PATINVERT, pm & ~fg);
    case 9: // equiv
        return one(ROP3_PATINVERT, pm & ~fg);
    case 10: // invert
        return one(ROP3_PATINVERT, pm);
    case 11: // orReverse
        if (allSet) {
            return one(ROP3_DPo, pm);
        }
        if (noneSet) {
            return one(ROP3_PATINVERT, pm);
        }
        return two(ROP3_PDa, ~(pm & fg), ROP3_PATINVERT, pm);
    case 12: // copyInverted
        if (noneSet) {
            return one(ROP3_DPo, pm);
        }
        if (allSet) {
            return one(ROP3_PDa, ~pm);
        }
        return two(ROP3_PDa, ~pm, ROP3_DPo, pm & ~fg);
    case 13: // orInverted
        return one(ROP3_DPo, pm & ~fg);
    case 14: // nand
        if (noneSet) {
            return one(ROP3_DPo, pm);
        }
        if (allSet) {
            return one(ROP3_PATINVERT, pm);
        }
        return two(ROP3_PDa, ~pm | fg, ROP3_PATINVERT, pm);
    default: // set
        return one(ROP3_DPo, pm);
    }
}

int RopToRop2(DWORD rop, unsigned alu) {
    switch (rop) {
    case kBlackness:
        return R2_BLACK;
    case kWhiteness:
        return R2_WHITE;
    case kDstInvert:
        return R2_NOT;
    case ROP3_PDa:
        return R2_MASKPEN;
    case ROP3_PATINVERT:
        return R2_XORPEN;
    case ROP3_DPo:
        return R2_MERGEPEN;
    case ROP3_DEST:
        return R2_NOP;
    default:
        return AluToRop2[alu & 15];
    }
}

void Forget(std::uint32_t &validBits, std::uint32_t bit) {
    validBits &= ~bit;
}

// The objects of the passes that draw a colour, made by make(pixel); false, and none kept, when
// one cannot be made.
template <typename Handle, typename Make>
bool MakePassObjects(const RopPass (&passes)[2], int count, Handle (&objects)[2], Make make) {
    for (int i = 0; i < count; ++i) {
        if (!passes[i].hasColour) {
            continue;
        }
        objects[i] = make(passes[i].pixel);
        if (objects[i] == nullptr) {
            if (i == 1 && objects[0] != nullptr) {
                DeleteObject(objects[0]);
            }
            return false;
        }
    }
    return true;
}

// The GC's GDI object kept in slot while its valid bit is set, made by make() and counted
// otherwise; null when it cannot be made.
template <typename Handle, typename Make>
Handle CachedObject(GdiGCPrivate *priv, Handle &slot, std::uint32_t validBit, Make make) {
    if ((priv->validBits & validBit) == 0) {
        slot = make();
        if (slot == nullptr) {
            return nullptr;
        }
        priv->validBits |= validBit;
        ++GdiObjectCount;
    }
    return slot;
}

} // namespace

void ReadGdiObjectBudgetConfig() {
    int level = std::clamp(GetPondInt(CFG_GDI_RESOURCE_LEVEL), 0, 5);
    GdiResourceLevel = level;
    GdiRegionBudget = (level + 1) * 32;
    PatternWidthLimit = (level + 1) * 125;
}

void ReadPlaneMaskConfig() {
    // An absent setting honours the plane mask: ignoring it silently draws into planes the
    // client asked to keep.
    char text[16];
    if (GetPondString(CFG_HONOUR_PLANE_MASK, text, sizeof text) == 0) {
        HonourPlaneMask = 1;
        return;
    }
    HonourPlaneMask = GetPondInt(CFG_HONOUR_PLANE_MASK) != 0 ? 1 : 0;
}

GdiGCPrivate *GdiPriv(GCRecord *gc) {
    return static_cast<GdiGCPrivate *>(gc->devPrivates[gdiScreen.gcPrivateIndex]);
}

bool FullPlaneMask(const GCRecord *gc) {
    std::uint32_t mask = DepthMask[gc->depth];
    return (gc->planemask & mask) == mask;
}

void DeleteCachedObject(HGDIOBJ object) {
    if (object == nullptr) {
        return;
    }
    DeleteObject(object);
    GdiObjectCount = std::max(0, GdiObjectCount - 1);
}

void DeleteStipplePattern(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    if (priv->stipplePattern == nullptr) {
        return;
    }
    int depth = gc->depth == 1 ? 1 : gc->screen != nullptr ? gc->screen->rootDepth : gc->depth;
    DeselectBitmapFromPixmapDCs(priv->stipplePattern, depth);
    DeleteCachedObject(priv->stipplePattern);
    priv->stipplePattern = nullptr;
    Forget(priv->validBits, GDI_VALID_STIPPLE_PATTERN);
}

HBRUSH GetForegroundBrush(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    return CachedObject(priv, priv->fgBrush, GDI_VALID_FG_BRUSH,
                        [gc] { return CreateSolidBrush(PixelColorRef(gc->fgPixel, gc->depth)); });
}

HPEN GetForegroundPen(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    return CachedObject(priv, priv->fgPen, GDI_VALID_FG_PEN, [gc] {
        return CreatePen(PS_SOLID, 1, PixelColorRef(gc->fgPixel, gc->depth));
    });
}

HPEN GetDashedPen(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    return CachedObject(priv, priv->dashedPen, GDI_VALID_DASHED_PEN, [gc] {
        unsigned sum = 0;
        for (unsigned i = 0; i < gc->numInDashList; ++i) {
            sum += gc->dash[i];
        }
        unsigned mean = gc->numInDashList != 0 ? sum / gc->numInDashList : 0;
        int style = mean > 9 ? PS_DASH : PS_DOT;
        return CreatePen(style, 1, PixelColorRef(gc->fgPixel, gc->depth));
    });
}

HBRUSH GetPlaneMaskBrush(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    return CachedObject(priv, priv->planeMaskBrush, GDI_VALID_PLANE_MASK_BRUSH,
                        [gc] { return CreateSolidBrush(PixelColorRef(gc->planemask, gc->depth)); });
}

PlaneMaskedCopy::PlaneMaskedCopy(HDC dc, GCRecord *gc)
    : dc_(dc), brush_(FullPlaneMask(gc) ? nullptr : GetPlaneMaskBrush(gc)),
      rop_(AluToSourceRop3[gc->alu & 15]) {
    if (brush_ != nullptr) {
        previous_ = SelectObject(dc_, brush_);
        rop_ = MaskedSourceRop3[gc->alu & 15];
    }
}

PlaneMaskedCopy::~PlaneMaskedCopy() {
    if (brush_ != nullptr) {
        SelectObject(dc_, previous_);
    }
}

HBITMAP GetStipplePattern(GCRecord *gc, int width, int height) {
    GdiGCPrivate *priv = GdiPriv(gc);
    if ((priv->validBits & GDI_VALID_STIPPLE_PATTERN) != 0) {
        return priv->stipplePattern;
    }
    PixmapRecord *stipple = gc->stipple;
    if (stipple == nullptr) {
        return nullptr;
    }
    int w0 = stipple->drawable.width;
    int h0 = stipple->drawable.height;
    if (w0 == 0 || h0 == 0) {
        return nullptr;
    }
    int patternWidth = w0;
    int patternHeight = h0;
    if (GdiResourceLevel > 0) {
        int divisor = 1 << (5 - GdiResourceLevel);
        int wantedWidth = std::clamp(width, 0, 1024) / divisor;
        int wantedHeight = std::clamp(height, 0, 1024) / divisor;
        if (wantedHeight > h0) {
            patternHeight = (wantedHeight + h0 - 1) / h0 * h0;
        }
        if (wantedWidth > w0) {
            patternWidth = (wantedWidth + w0 - 1) / w0 * w0;
        }
    }
    HBITMAP stippleBitmap = GetPixmapBitmap(stipple);
    if (stippleBitmap == nullptr) {
        return nullptr;
    }
    HBITMAP pattern = nullptr;
    int patternDepth = 1;
    HDC stippleDC = nullptr;
    HDC patternDC = nullptr;
    bool ok = false;
    if (gc->depth == 1) {
        stippleDC = GetPixmapDC(1, stippleBitmap, 1);
        if (stippleDC != nullptr) {
            pattern = CreateCompatibleBitmap(stippleDC, patternWidth, patternHeight);
        }
        patternDepth = 1;
    } else {
        HDC desktop = GetDC(nullptr);
        if (desktop != nullptr) {
            pattern = CreateCompatibleBitmap(desktop, patternWidth, patternHeight);
            ReleaseDC(nullptr, desktop);
        }
        stippleDC = GetPixmapDC(1, stippleBitmap, 0);
        patternDepth = gc->screen != nullptr ? gc->screen->rootDepth : gc->depth;
    }
    if (pattern != nullptr && stippleDC != nullptr) {
        patternDC = GetPixmapDC(patternDepth, pattern, gc->depth == 1 ? 1 : 2);
    }
    if (patternDC != nullptr) {
        ok = true;
        if (gc->depth == 1 && (gc->planemask & 1) == 0) {
            PatBlt(patternDC, 0, 0, patternWidth, patternHeight,
                   gc->bgPixel != 0 ? kWhiteness : kBlackness);
        } else {
            if (gc->depth != 1) {
                if (DisplayColorCount <= 256 && ServerPalette != nullptr) {
                    SelectPalette(patternDC, ServerPalette, FALSE);
                }
                PixmapDCSetTextColor(patternDC, PixelColorRef(0, gc->depth));
                PixmapDCSetBkColor(patternDC, PixelColorRef(gc->planemask, gc->depth));
                PixmapDCSetBkMode(patternDC, OPAQUE);
            }
            for (int y = 0; y < patternHeight; y += h0) {
                for (int x = 0; x < patternWidth; x += w0) {
                    BitBlt(patternDC, x, y, w0, h0, stippleDC, 0, 0, SRCCOPY);
                }
            }
        }
    }
    if (patternDC != nullptr) {
        DeselectBitmapFromCurrentPixmapDC(pattern);
        ReleasePixmapDC(patternDC, patternDepth);
    }
    if (stippleDC != nullptr) {
        ReleasePixmapDC(stippleDC, 1);
    }
    if (!ok) {
        if (pattern != nullptr) {
            DeleteObject(pattern);
        }
        return nullptr;
    }
    priv->stipplePattern = pattern;
    priv->validBits |= GDI_VALID_STIPPLE_PATTERN;
    ++GdiObjectCount;
    return pattern;
}

int GetRopBrushes(GCRecord *gc, DWORD *rop1, DWORD *rop2, HBRUSH *brush1, HBRUSH *brush2) {
    GdiGCPrivate *priv = GdiPriv(gc);
    if ((priv->validBits & GDI_VALID_ROP_BRUSHES) == 0) {
        RopPass passes[2] = {};
        int count = ComputeRopPasses(gc, passes);
        HBRUSH brushes[2] = {nullptr, nullptr};
        if (!MakePassObjects(passes, count, brushes, [gc](std::uint32_t pixel) {
                return CreateSolidBrush(PixelColorRef(pixel, gc->depth));
            })) {
            return 0;
        }
        priv->ropBrush1 = brushes[0];
        priv->ropBrush2 = brushes[1];
        priv->ropBrushRop1 = passes[0].rop;
        priv->ropBrushRop2 = count == 2 ? passes[1].rop : 0;
        priv->ropBrushPasses = static_cast<std::uint32_t>(count);
        priv->validBits |= GDI_VALID_ROP_BRUSHES;
        GdiObjectCount += count;
    }
    *rop1 = priv->ropBrushRop1;
    *rop2 = priv->ropBrushRop2;
    *brush1 = priv->ropBrush1;
    *brush2 = priv->ropBrush2;
    return static_cast<int>(priv->ropBrushPasses);
}

int GetRopPens(GCRecord *gc, int *rop1, int *rop2, HPEN *pen1, HPEN *pen2) {
    GdiGCPrivate *priv = GdiPriv(gc);
    if ((priv->validBits & GDI_VALID_ROP_PENS) == 0) {
        RopPass passes[2] = {};
        int count = ComputeRopPasses(gc, passes);
        HPEN pens[2] = {nullptr, nullptr};
        if (!MakePassObjects(passes, count, pens, [gc](std::uint32_t pixel) {
                return CreatePen(PS_SOLID, 1, PixelColorRef(pixel, gc->depth));
            })) {
            return 0;
        }
        priv->ropPen1 = pens[0];
        priv->ropPen2 = pens[1];
        priv->ropPenRop1 = RopToRop2(passes[0].rop, gc->alu);
        priv->ropPenRop2 = count == 2 ? RopToRop2(passes[1].rop, gc->alu) : 0;
        priv->ropPenPasses = static_cast<std::uint32_t>(count);
        priv->validBits |= GDI_VALID_ROP_PENS;
        GdiObjectCount += count;
    }
    *rop1 = priv->ropPenRop1;
    *rop2 = priv->ropPenRop2;
    *pen1 = priv->ropPen1;
    *pen2 = priv->ropPen2;
    return static_cast<int>(priv->ropPenPasses);
}

bool RopPensSafe(GCRecord *gc) {
    if (FullPlaneMask(gc)) {
        return true;
    }
    unsigned alu = gc->alu & 15;
    if (alu != 2 && alu != 8 && alu != 11 && alu != 14) {
        return true;
    }
    int rop1 = 0;
    int rop2 = 0;
    HPEN pen1 = nullptr;
    HPEN pen2 = nullptr;
    return GetRopPens(gc, &rop1, &rop2, &pen1, &pen2) == 1;
}

void WidenGCTile(GCRecord *gc) {
    if (gc->tileIsPixel || gc->tile.pixmap == nullptr) {
        return;
    }
    PixmapRecord *wide = WidenPatternPixmap(gc->tile.pixmap, PatternWidthLimit);
    if (wide != nullptr) {
        (void)WDestroyPixmap(gc->tile.pixmap);
        gc->tile.pixmap = wide;
    }
}

void WidenGCStipple(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    Forget(priv->validBits, GDI_VALID_STIPPLE_PATTERN);
    if (gc->stipple != nullptr) {
        PixmapRecord *wide = WidenPatternPixmap(gc->stipple, PatternWidthLimit);
        if (wide != nullptr) {
            (void)WDestroyPixmap(gc->stipple);
            gc->stipple = wide;
        }
    }
    DeleteStipplePattern(gc);
}

void ReleaseGdiObjectsOverBudget() {
    if (GdiObjectCount > GdiRegionBudget) {
        ReleaseOtherGCs(nullptr);
        GdiObjectCount = 0;
    }
}
