// The GDI layer's part of a graphics context: its composite clip (as an X region and as a GDI
// region in device-context coordinates) and the brushes, pens and pattern bitmap the drawing
// operations need, made when first asked for and dropped when the GC components they depend on
// change. The number of GDI objects the caches hold is kept under a budget; past it every
// other GC's caches are emptied.
#pragma once

#include <cstdint>

#include <windows.h>

struct GCRecord;
struct Region;

// GdiGCPrivate::validBits.
constexpr std::uint32_t GDI_VALID_FG_BRUSH = 0x01;
constexpr std::uint32_t GDI_VALID_FG_PEN = 0x02;
constexpr std::uint32_t GDI_VALID_PLANE_MASK_BRUSH = 0x04;
constexpr std::uint32_t GDI_VALID_STIPPLE_PATTERN = 0x08;
constexpr std::uint32_t GDI_VALID_DASHED_PEN = 0x10;
constexpr std::uint32_t GDI_VALID_ROP_BRUSHES = 0x40;
constexpr std::uint32_t GDI_VALID_ROP_PENS = 0x80;

struct GdiGCPrivate {
    // Screen coordinates: the window's clip (or the pixmap's bounds) with the client clip.
    // Owned (freed with the private) only while freeCompositeClip is set; otherwise it is the
    // window's clip list.
    Region *compositeClip;
    std::uint16_t freeCompositeClip;
    std::uint32_t validBits;
    HRGN clipRgn; // compositeClip moved into the drawable's DC coordinates
    HBRUSH fgBrush;
    HPEN fgPen;
    HPEN dashedPen;
    HBRUSH planeMaskBrush;
    HBITMAP stipplePattern;
    HBRUSH ropBrush1;
    HBRUSH ropBrush2;
    DWORD ropBrushRop1;
    DWORD ropBrushRop2;
    std::uint32_t ropBrushPasses;
    HPEN ropPen1;
    HPEN ropPen2;
    int ropPenRop1;
    int ropPenRop2;
    std::uint32_t ropPenPasses;
};

// Objects made by the caches since the last wholesale release (an estimate, never below 0).
extern int GdiObjectCount;
// (level + 1) x 32 objects, level being the GDI resource level setting.
extern int GdiRegionBudget;
// (level + 1) x 125 pixels: patterns narrower than this may be widened.
extern int PatternWidthLimit;
// The GDI resource level (0 to 5): how wide GetStipplePattern may make a pattern.
extern int GdiResourceLevel;
// Whether the GC's plane mask is honoured (else every plane mask counts as all planes).
extern std::uint8_t HonourPlaneMask;

// Read at start-up and when the configuration panel changes them.
void ReadGdiObjectBudgetConfig();
void ReadPlaneMaskConfig();

// The GDI private of a GC made by WCreateGC.
[[nodiscard]] GdiGCPrivate *GdiPriv(GCRecord *gc);
// The plane mask covers every significant bit of the GC's depth.
[[nodiscard]] bool FullPlaneMask(const GCRecord *gc);

// The cached objects: each made at first use; null (or 0 passes) when GDI cannot make it.
[[nodiscard]] HBRUSH GetForegroundBrush(GCRecord *gc);
[[nodiscard]] HPEN GetForegroundPen(GCRecord *gc);
[[nodiscard]] HPEN GetDashedPen(GCRecord *gc);
[[nodiscard]] HBRUSH GetPlaneMaskBrush(GCRecord *gc);
// The source raster operation that applies the GC's function under its plane mask. While it
// lives, a partial plane mask's brush is selected into the DC (the masked operation keeps the
// planes the mask leaves out); the DC's previous brush comes back at its end.
class PlaneMaskedCopy {
  public:
    PlaneMaskedCopy(HDC dc, GCRecord *gc);
    ~PlaneMaskedCopy();
    PlaneMaskedCopy(const PlaneMaskedCopy &) = delete;
    PlaneMaskedCopy &operator=(const PlaneMaskedCopy &) = delete;
    [[nodiscard]] DWORD Rop() const { return rop_; }

  private:
    HDC dc_;
    HBRUSH brush_;
    HGDIOBJ previous_ = nullptr;
    DWORD rop_;
};
// The stipple tiled into a bitmap at least the stipple's size, wider for large fills at higher
// resource levels: monochrome for a depth-1 GC, else set bits hold the plane mask and clear
// bits 0.
[[nodiscard]] HBITMAP GetStipplePattern(GCRecord *gc, int width, int height);
// The PatBlt passes (1 or 2; 0 when a brush cannot be made) that apply the GC's function with
// its foreground under its plane mask. A null brush means the raster operation needs none.
[[nodiscard]] int GetRopBrushes(GCRecord *gc, DWORD *rop1, DWORD *rop2, HBRUSH *brush1,
                                HBRUSH *brush2);
// The same for one-pixel lines: ROP2 codes and solid pens.
[[nodiscard]] int GetRopPens(GCRecord *gc, int *rop1, int *rop2, HPEN *pen1, HPEN *pen2);
// Whether lines may be drawn with the pens: false when a second pass would change a pixel a
// line touches twice.
[[nodiscard]] bool RopPensSafe(GCRecord *gc);

// Replace the GC's tile / stipple by a copy widened toward PatternWidthLimit.
void WidenGCTile(GCRecord *gc);
void WidenGCStipple(GCRecord *gc);

// Deletes a cached object, lowering GdiObjectCount (null: nothing).
void DeleteCachedObject(HGDIOBJ object);
// Deletes the stipple pattern after taking it out of the memory DCs.
void DeleteStipplePattern(GCRecord *gc);
// Empties the GDI caches of every GC when the count is over the budget (the idle turn).
void ReleaseGdiObjectsOverBudget();
