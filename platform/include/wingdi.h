// GDI: device contexts, drawing objects and the batch limit. Declarations only; defined in
// platform/gdi/.
#pragma once

#include "windef.h"

// Sets how many GDI calls may be batched; returns the previous limit (0 on failure). The
// layer draws at once, so the limit is only recorded.
DWORD WINAPI GdiSetBatchLimit(DWORD limit);

// ---------------------------------------------------------------------------------------------
// Device capabilities.
//
// The layer has one display: a virtual screen, by default 1280 x 1024 in true colour (PLANES 1,
// BITSPIXEL 24; a pixel is a COLORREF, red in the low byte); the setting TESSELLAN_SCREEN can
// make it an 8-bit palette display (RC_PALETTE, 256 entries of which 20 are reserved). Every DC
// answers the display's capabilities.

// GetDeviceCaps indexes.
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4; // millimetres
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8; // pixels
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMMARKERS = 20;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int PDEVICESIZE = 26;
constexpr int CURVECAPS = 28;
constexpr int LINECAPS = 30;
constexpr int POLYGONALCAPS = 32;
constexpr int TEXTCAPS = 34;
constexpr int CLIPCAPS = 36;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int SCALINGFACTORX = 114;
constexpr int SCALINGFACTORY = 115;
constexpr int VREFRESH = 116;
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;
constexpr int BLTALIGNMENT = 119;

// TECHNOLOGY values.
constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_RASCAMERA = 3;
constexpr int DT_CHARSTREAM = 4;
constexpr int DT_METAFILE = 5;
constexpr int DT_DISPFILE = 6;

// RASTERCAPS bits.
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_GDI20_OUTPUT = 0x0010;
constexpr int RC_GDI20_STATE = 0x0020;
constexpr int RC_SAVEBITMAP = 0x0040;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_BIGFONT = 0x0400;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_FLOODFILL = 0x1000;
constexpr int RC_STRETCHDIB = 0x2000;
constexpr int RC_OP_DX_OUTPUT = 0x4000;
constexpr int RC_DEVBITS = 0x8000;

// CLIPCAPS bits.
constexpr int CP_NONE = 0;
constexpr int CP_RECTANGLE = 1;
constexpr int CP_REGION = 2;

// The capability of the device behind hdc; 0 for an unknown index or an invalid DC.
int WINAPI GetDeviceCaps(HDC hdc, int index);

// ---------------------------------------------------------------------------------------------
// Colours.

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF PALETTEINDEX(WORD index) {
    return 0x01000000u | index;
}
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) {
    return 0x02000000u | RGB(r, g, b);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// ---------------------------------------------------------------------------------------------
// Objects. A DC holds one bitmap (memory DCs), one brush, one pen, one font, one palette and a
// clip region (a copy). A bitmap can be selected into one DC at a time; an object selected into
// a DC cannot be deleted (DeleteObject fails).

constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_PAL = 5;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_REGION = 8;
constexpr int OBJ_MEMDC = 10;

// GetStockObject indexes.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;

// Stock objects are never deleted (DeleteObject answers TRUE and keeps them). Null for an
// index the layer has no stock object for.
HGDIOBJ WINAPI GetStockObject(int index);
// Selects a bitmap, brush, pen or region (a region as SelectClipRgn, answering its type) into
// the DC; returns the object it replaces, or null (a bitmap already in another DC, a bitmap
// into a display DC, an invalid handle).
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// Deletes the object. FALSE for an invalid handle or an object selected into a DC.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// Copies the object's description (BITMAP, DIBSECTION, LOGBRUSH, LOGPEN) into pv, at most c
// bytes; with pv null returns the size needed. 0 for an invalid handle.
int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv);
inline int GetObject(HGDIOBJ h, int c, LPVOID pv) {
    return GetObjectA(h, c, pv);
}
// OBJ_* of the object or DC; 0 for an invalid handle.
DWORD WINAPI GetObjectType(HGDIOBJ h);
// Brushes are realised at each use, so this only checks the handle.
BOOL WINAPI UnrealizeObject(HGDIOBJ h);
// The layer draws at once; nothing is pending.
BOOL WINAPI GdiFlush();

// ---------------------------------------------------------------------------------------------
// Device contexts.

// A memory DC compatible with the display (hdc null or any DC), holding a 1 x 1 monochrome
// bitmap, text black, background white, OPAQUE, R2_COPYPEN, WHITE_BRUSH, BLACK_PEN.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// Deletes a memory DC; the objects selected into it become free.
BOOL WINAPI DeleteDC(HDC hdc);
// Saves the DC's state (objects, colours, modes, clip region, brush origin, position); returns
// the new depth of the stack (1 for the first save), 0 on failure.
int WINAPI SaveDC(HDC hdc);
// Restores the state saved at depth nSavedDC (a negative value counts back from the latest)
// and drops it and every later one.
BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
// The screen position of the DC's (0, 0): a window DC's window, (0, 0) for memory DCs.
BOOL WINAPI GetDCOrgEx(HDC hdc, LPPOINT lppt);

constexpr int OPAQUE = 2;
constexpr int TRANSPARENT = 1;

// Binary raster operations (SetROP2): the pen and the destination.
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// StretchBlt modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Setters answer the previous value (CLR_INVALID or 0 for an invalid DC or value).
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
int WINAPI SetROP2(HDC hdc, int rop2);
int WINAPI GetROP2(HDC hdc);
int WINAPI SetPolyFillMode(HDC hdc, int mode);
int WINAPI GetPolyFillMode(HDC hdc);
int WINAPI SetStretchBltMode(HDC hdc, int mode);
int WINAPI GetStretchBltMode(HDC hdc);
// The brush origin, in DC coordinates: device pixel (x, y) takes pattern pixel
// ((x - ox) mod width, (y - oy) mod height).
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt);
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);

// ---------------------------------------------------------------------------------------------
// Regions. Rectangles exclude their right and bottom edges.

constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = ERROR;

constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN WINAPI CreateRectRgnIndirect(const RECT *lprect);
BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
// hrgnDst = hrgnSrc1 op hrgnSrc2 (RGN_COPY ignores hrgnSrc2); answers the result's type.
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
BOOL WINAPI RectInRegion(HRGN hrgn, const RECT *lprect);
BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);

// The clip region of a DC, in DC coordinates: a copy of the region (null removes it). Drawing
// is clipped by it, by the window's visible part and by the surface.
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
// 1 and a copy in hrgn when the DC has a clip region, 0 when it has none, -1 on error.
int WINAPI GetClipRgn(HDC hdc, HRGN hrgn);
// The box of the area drawing can reach (DC coordinates); the region's type.
int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);

// ---------------------------------------------------------------------------------------------
// Brushes and pens.

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr UINT BS_DIBPATTERNPT = 6;

constexpr int HS_HORIZONTAL = 0; // -----
constexpr int HS_VERTICAL = 1;   // |||||
constexpr int HS_FDIAGONAL = 2;  // \\\\\ (top-left to bottom-right)
constexpr int HS_BDIAGONAL = 3;  // ///// (bottom-left to top-right)
constexpr int HS_CROSS = 4;      // +++++
constexpr int HS_DIAGCROSS = 5;  // xxxxx

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

HBRUSH WINAPI CreateSolidBrush(COLORREF color);
// Hatch lines in the colour; between them the DC's background colour (OPAQUE) or the
// destination unchanged (TRANSPARENT).
HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
// A copy of the bitmap's pixels; a monochrome one takes the DC's text colour for 0 bits and
// background colour for 1 bits when used.
HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
// A packed DIB (header, colour table, bits).
HBRUSH WINAPI CreateDIBPatternBrushPt(const void *lpPackedDIB, UINT iUsage);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH *plbrush);

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;       // 18 on, 6 off
constexpr int PS_DOT = 2;        // 3 on, 3 off
constexpr int PS_DASHDOT = 3;    // 9 on, 6 off, 3 on, 6 off
constexpr int PS_DASHDOTDOT = 4; // 9 on, 3 off, 3 on, 3 off, 3 on, 3 off
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; // x is the width
    COLORREF lopnColor;
};

// Pens are cosmetic: every width draws one-pixel lines. Styled gaps take the background
// colour (OPAQUE) or leave the destination (TRANSPARENT).
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HPEN WINAPI CreatePenIndirect(const LOGPEN *plpen);

// Lines from the current position: every pixel from the start up to, not including, the end.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);
BOOL WINAPI Polyline(HDC hdc, const POINT *apt, int cpt);
BOOL WINAPI PolyPolyline(HDC hdc, const POINT *apt, const DWORD *asz, DWORD csz);
// Shapes in the box [left, right) x [top, bottom): the interior with the brush, the outline
// with the pen. Arcs run counter-clockwise from the radial through (xs, ys) to the one
// through (xe, ye).
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
BOOL WINAPI Chord(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe,
                  int ye);
// The polygon closed from the last point to the first, filled by the DC's fill mode.
BOOL WINAPI Polygon(HDC hdc, const POINT *apt, int cpt);
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
// CLR_INVALID outside the clip or the surface.
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);

// ---------------------------------------------------------------------------------------------
// Bitmaps and raster operations.

struct BITMAP {
    LONG bmType; // 0
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes; // bytes of a row: even for device bitmaps, a multiple of 4 for DIB sections
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits; // DIB sections only
};

struct BITMAPINFOHEADER {
    DWORD biSize; // 40
    LONG biWidth;
    LONG biHeight; // positive: bottom-up rows; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0; // the colour table holds RGBQUADs
constexpr UINT DIB_PAL_COLORS = 1; // the colour table holds WORD palette indexes
constexpr DWORD CBM_INIT = 4;

// Ternary raster operations: bits 16-23 are the result for (pattern << 2 | source << 1 | dest).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Bitmaps in the display's format (CreateCompatibleBitmap of a display DC or of a memory DC
// holding a colour bitmap) or monochrome. A width or height of 0 gives the 1 x 1 monochrome
// stock bitmap. Contents of a new compatible bitmap are undefined (zero here).
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// Bits: top-down rows, each a multiple of 2 bytes; 1 bit per pixel, or the display's format.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                            const void *lpBits);
HBITMAP WINAPI CreateBitmapIndirect(const BITMAP *pbm);

// A DC on a device: "DISPLAY" gives the whole screen; a printer's driver, device and port (as
// the profile's "device" entry names them) give that printer's DC. Freed with DeleteDC.
// Device settings. CreateDCA does not read them (no device keeps settings here): pass null.
struct POINTL {
    LONG x;
    LONG y;
};
struct DEVMODEA {
    BYTE dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156);
HDC WINAPI CreateDCA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort, const DEVMODEA *pdm);

// Printing on a printer DC: a document of pages. SP_ERROR on failure.
struct DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
};
constexpr int SP_ERROR = -1;
int WINAPI StartDocA(HDC hdc, const DOCINFOA *lpdi);
int WINAPI StartPage(HDC hdc);
int WINAPI EndPage(HDC hdc);
int WINAPI EndDoc(HDC hdc);
int WINAPI AbortDoc(HDC hdc);

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                       int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);

// DIB transfers: 1, 4, 8, 24 and 32 bits per pixel, BI_RGB, bottom-up or top-down. Scan lines
// count from the DIB's bottom row (bottom-up) or top row (top-down); the answer is the number of
// scan lines transferred, 0 on failure.
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits,
                     const BITMAPINFO *lpbmi, UINT ColorUse);
// With lpvBits null: fills the header (and biBitCount 0 gets the bitmap's own) and answers
// nonzero.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     BITMAPINFO *lpbmi, UINT usage);
int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                             UINT StartScan, UINT cLines, const void *lpvBits,
                             const BITMAPINFO *lpbmi, UINT ColorUse);
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                         int ySrc, int SrcWidth, int SrcHeight, const void *lpBits,
                         const BITMAPINFO *lpbmi, UINT iUsage, DWORD rop);
HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit,
                              const void *pjBits, const BITMAPINFO *pbmi, UINT iUsage);
// A bitmap whose pixels live in DIB memory the caller can read and write at *ppvBits; GDI
// drawing into it and the caller's changes are both seen (GdiFlush before reading).
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits,
                                HANDLE hSection, DWORD offset);
