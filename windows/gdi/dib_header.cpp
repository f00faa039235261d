// The cached DIB headers and the transfer wrappers.
#include "windows/gdi/dib_header.h"

#include <cstring>

namespace {

// A BITMAPINFO with room for 256 colour entries.
struct DibHeaderRecord {
    BITMAPINFOHEADER header;
    WORD colours[256];
};

DibHeaderRecord oneBit;
bool oneBitReady = false;
DibHeaderRecord screenDepth;
int screenDepthPrepared = 0;

UINT UseFor(const BITMAPINFO *info, UINT colourUse) {
    return info->bmiHeader.biBitCount > 8 ? DIB_RGB_COLORS : colourUse;
}

} // namespace

BITMAPINFO *GetDibHeader(int depth) {
    if (depth == 1) {
        if (!oneBitReady) {
            oneBit.colours[0] = 0;
            oneBit.colours[1] = 1;
            oneBitReady = true;
        }
        return reinterpret_cast<BITMAPINFO *>(&oneBit);
    }
    if (depth != screenDepthPrepared && depth <= 8) {
        for (int i = 0; i < (1 << depth); ++i) {
            screenDepth.colours[i] = static_cast<WORD>(i);
        }
    }
    screenDepthPrepared = depth;
    return reinterpret_cast<BITMAPINFO *>(&screenDepth);
}

int SetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, const void *bits,
                     BITMAPINFO *info, UINT colourUse) {
    return SetDIBits(dc, bitmap, firstScan, lines, bits, info, UseFor(info, colourUse));
}

int GetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, void *bits,
                     BITMAPINFO *info, UINT colourUse) {
    return GetDIBits(dc, bitmap, firstScan, lines, bits, info, UseFor(info, colourUse));
}
