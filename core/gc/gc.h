// Graphics contexts: the GC record, its function and operation tables, and the core routines
// that create, change, copy, validate and free GCs, set dashes and clip rectangles, and keep
// each screen's scratch-GC pool and default stipple.
//
// The core never draws: it calls the GC's GCOps, installed with the GCFuncs by the screen's
// ScreenCreateGC procedure.
#pragma once

#include <cstdint>
#include <span>

#include "core/client.h"
#include "core/geometry.h"
#include "wire/xproto_constants.h" // GC component bits and values (GCFunction, GXcopy ...)

struct ScreenRec;
struct PixmapRecord;
struct FontRecord;
struct Region;
struct xSegment;
struct xArc;
struct CharInfo;

// The last of the GC component bits (the protocol's value-mask numbering, GCFunction ...).
constexpr int GCLastBit = 22;
constexpr std::uint32_t GCAllBits = (1u << (GCLastBit + 1)) - 1;

// Client clip kinds (GCRecord::clientClipType and ChangeClip's kind). The rectangle kinds are
// what VerifyRectangleOrder returns.
constexpr int CT_NONE = 0;
constexpr int CT_PIXMAP = 1;
constexpr int CT_REGION = 2;
constexpr int CT_UNSORTED = 6;
constexpr int CT_YSORTED = 10;
constexpr int CT_YXSORTED = 14;
constexpr int CT_YXBANDED = 18;

// Serial-number bit meaning "changed since the last validation".
constexpr std::uint32_t GC_CHANGE_SERIAL_BIT = 0x80000000u;

// Size classes of QueryBestSize.
constexpr int TileShape = 1;
constexpr int StippleShape = 2;

struct GCRecord;

struct GCFuncs {
    void (*Validate)(GCRecord *gc, std::uint32_t changes, DrawableHeader *drawable);
    void (*Change)(GCRecord *gc, std::uint32_t mask);
    // Called on the destination's table.
    void (*Copy)(GCRecord *source, std::uint32_t mask, GCRecord *destination);
    void (*Destroy)(GCRecord *gc);
    // Takes ownership of value (a pixmap reference, a region or a rectangle array).
    void (*ChangeClip)(GCRecord *gc, int kind, void *value, int rectangleCount);
    void (*DestroyClip)(GCRecord *gc);
    void (*CopyClip)(GCRecord *destination, GCRecord *source);
    void *devPrivate;
};

struct GCOps {
    void (*FillSpans)(DrawableHeader *drawable, GCRecord *gc, int count, xPoint *points,
                      int *widths, bool sorted);
    void (*SetSpans)(DrawableHeader *drawable, GCRecord *gc, std::uint8_t *source, xPoint *points,
                     int *widths, int count, bool sorted);
    void (*PutImage)(DrawableHeader *drawable, GCRecord *gc, int depth, int x, int y, int width,
                     int height, int leftPad, int format, std::uint8_t *bits);
    // The regions returned (null: none) are what graphics exposures report.
    Region *(*CopyArea)(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                        int sourceX, int sourceY, int width, int height, int destinationX,
                        int destinationY);
    Region *(*CopyPlane)(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                         int sourceX, int sourceY, int width, int height, int destinationX,
                         int destinationY, std::uint32_t plane);
    void (*PolyPoint)(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                      xPoint *points);
    void (*PolyLine)(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points);
    void (*PolySegment)(DrawableHeader *drawable, GCRecord *gc, int count, xSegment *segments);
    void (*PolyRectangle)(DrawableHeader *drawable, GCRecord *gc, int count,
                          xRectangle *rectangles);
    void (*PolyArc)(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
    void (*FillPoly)(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
                     xPoint *points);
    void (*PolyFillRectangle)(DrawableHeader *drawable, GCRecord *gc, int count,
                              xRectangle *rectangles);
    void (*PolyFillArc)(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
    // The text operations return the x after the last character.
    int (*PolyText8)(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                     const char *characters);
    int (*PolyText16)(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                      const std::uint16_t *characters);
    void (*ImageText8)(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                       const char *characters);
    void (*ImageText16)(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                        const std::uint16_t *characters);
    void (*ImageGlyphBlt)(DrawableHeader *drawable, GCRecord *gc, int x, int y,
                          unsigned glyphCount, CharInfo **glyphs, void *glyphBase);
    void (*PolyGlyphBlt)(DrawableHeader *drawable, GCRecord *gc, int x, int y,
                         unsigned glyphCount, CharInfo **glyphs, void *glyphBase);
    void (*PushPixels)(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                       int height, int x, int y);
    void (*LineHelper)();
    void *devPrivate;
};

struct GCRecord {
    ScreenRec *screen;
    std::uint8_t depth;
    std::uint8_t alu; // raster function 0..15
    std::uint16_t lineWidth;
    std::uint16_t dashOffset;
    std::uint16_t numInDashList;
    std::uint8_t *dash; // DefaultDash (shared, never freed) or the GC's own allocation
    unsigned lineStyle : 2;
    unsigned capStyle : 2;
    unsigned joinStyle : 2;
    unsigned fillStyle : 2;
    unsigned fillRule : 1;
    unsigned arcMode : 1;
    unsigned subWindowMode : 1;
    unsigned graphicsExposures : 1;
    unsigned clientClipType : 2;
    unsigned tileIsPixel : 1;
    // Set by the device layer: the generic drawing code adds the drawable's screen position to
    // what it hands to FillSpans.
    unsigned translate : 1;
    unsigned unused : 16;
    std::uint32_t planemask;
    std::uint32_t fgPixel;
    std::uint32_t bgPixel;
    union {
        std::uint32_t pixel;
        PixmapRecord *pixmap; // null only while a GC is created
    } tile;
    PixmapRecord *stipple;
    std::int16_t patOrgX;
    std::int16_t patOrgY;
    FontRecord *font;
    std::int16_t clipOrgX;
    std::int16_t clipOrgY;
    std::int16_t lastWinOrgX;
    std::int16_t lastWinOrgY;
    void *clientClip; // the device layer's pixmap or region
    std::uint32_t stateChanges; // components changed since the last validation
    std::uint32_t serialNumber;
    GCFuncs *funcs;
    GCOps *ops;
    void **devPrivates;
};

// The shared default dash list {4, 4}.
extern std::uint8_t DefaultDash[2];

// The value an error of the GC, font and cursor code is about (the handlers copy it into the
// client's errorValue).
extern XID serverErrorValue;

// The font new GCs take (null while no default font is open).
extern FontRecord *defaultFont;

// A value of a value list: a resource id or, for the pointer form, a record pointer.
union ChangeGCVal {
    std::uint32_t val;
    void *ptr;
};

[[nodiscard]] GCRecord *CreateGC(DrawableHeader *drawable, std::uint32_t mask,
                                 const std::uint32_t *values, int *status);
[[nodiscard]] GCRecord *CreateScratchGC(ScreenRec *screen, int depth);
// Returns 0 or an X error code, with the offending value in serverErrorValue. The value list
// holds one entry per bit of the mask.
[[nodiscard]] int ChangeGC(GCRecord *gc, std::uint32_t mask, const std::uint32_t *values);
// pointers 0: values are resource ids; else tile, stipple, font and clip mask are pointers.
[[nodiscard]] int ChangeGCWithPointers(GCRecord *gc, std::uint32_t mask,
                                       const ChangeGCVal *values, int pointers);
// Exactly one of ids and pointers is non-null.
[[nodiscard]] int ApplyGCValues(ClientPtr client, GCRecord *gc, std::uint32_t mask,
                                const std::uint32_t *ids, const ChangeGCVal *pointers);
[[nodiscard]] int CopyGC(GCRecord *source, GCRecord *destination, std::uint32_t mask);
// The delete function of the GC resource type (value is the GCRecord). Always 0.
int FreeGC(void *value, XID id);
void ValidateGC(DrawableHeader *drawable, GCRecord *gc);
[[nodiscard]] int SetDashes(GCRecord *gc, unsigned offset, unsigned count,
                            const std::uint8_t *dashes);
// The clip kind of the rectangles in the ordering (0..3), or -1.
[[nodiscard]] int VerifyRectangleOrder(std::span<const xRectangle> rectangles, int ordering);
[[nodiscard]] int SetClipRects(GCRecord *gc, int xOrigin, int yOrigin,
                               std::span<const xRectangle> rectangles, int ordering);
[[nodiscard]] GCRecord *GetScratchGC(unsigned depth, ScreenRec *screen);
void FreeScratchGC(GCRecord *gc);
[[nodiscard]] bool CreateScratchGCsForScreen(int index);
void FreeScratchGCsForScreen(int index);
[[nodiscard]] bool CreateDefaultStipple(int index);
void FreeDefaultStipple(int index);
[[nodiscard]] bool CreateTileFromPixel(GCRecord *gc);
