// The cached DIB headers and the transfer wrappers.
#include "windows/gdi/dib_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "windows/host/winmain.h"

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

// Win32s moves at most 64 KB in one DIB call: the bytes of one DIB row, and the rows that fit
// in 65535 bytes (0 when one row does not; -1 when the header describes no row at all).
struct DibPieces {
    std::int64_t stride;
    std::int64_t lines;
};

DibPieces PiecesOf(const BITMAPINFO *info) {
    const std::int64_t width = std::llabs(static_cast<long long>(info->bmiHeader.biWidth));
    const std::int64_t stride = (info->bmiHeader.biBitCount * width + 31) / 8 / 4 * 4;
    if (stride <= 0) {
        return {0, -1};
    }
    return {stride, 65535 / stride};
}

bool TopDown(const BITMAPINFO *info) {
    return info->bmiHeader.biHeight < 0;
}

// SetDIBits or GetDIBits in pieces. The bits hold the scan lines from firstScan on, one stride
// apart, whichever way the DIB runs; a top-down DIB is sent from the top piece of the range
// downwards. A call that moves no line ends the transfer.
template <typename Transfer>
int InPieces(const BITMAPINFO *info, UINT firstScan, UINT lines, Transfer transfer) {
    const DibPieces pieces = PiecesOf(info);
    if (pieces.lines < 0 || lines < pieces.lines) {
        return transfer(firstScan, lines, 0);
    }
    if (pieces.lines == 0) {
        return 0;
    }
    const auto piece = static_cast<UINT>(pieces.lines);
    int total = 0;
    for (UINT done = 0; done < lines;) {
        const UINT n = std::min(piece, lines - done);
        // Bottom-up: from the first scan line upwards; top-down: the top of the range first.
        const UINT scan = TopDown(info) ? firstScan + (lines - done - n) : firstScan + done;
        const int moved =
            transfer(scan, n, static_cast<std::int64_t>(scan - firstScan) * pieces.stride);
        if (moved <= 0) {
            break;
        }
        total += moved;
        done += n;
    }
    return total;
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
    const UINT use = UseFor(info, colourUse);
    if (!Win32sPlatform) {
        return SetDIBits(dc, bitmap, firstScan, lines, bits, info, use);
    }
    const auto *bytes = static_cast<const std::uint8_t *>(bits);
    return InPieces(info, firstScan, lines, [&](UINT scan, UINT n, std::int64_t offset) {
        return SetDIBits(dc, bitmap, scan, n, bytes + offset, info, use);
    });
}

int GetDIBitsChunked(HDC dc, HBITMAP bitmap, UINT firstScan, UINT lines, void *bits,
                     BITMAPINFO *info, UINT colourUse) {
    const UINT use = UseFor(info, colourUse);
    if (!Win32sPlatform || bits == nullptr) {
        return GetDIBits(dc, bitmap, firstScan, lines, bits, info, use);
    }
    auto *bytes = static_cast<std::uint8_t *>(bits);
    return InPieces(info, firstScan, lines, [&](UINT scan, UINT n, std::int64_t offset) {
        return GetDIBits(dc, bitmap, scan, n, bytes + offset, info, use);
    });
}

int SetDIBitsToDeviceChunked(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX,
                             int sourceY, UINT firstScan, UINT lines, const void *bits,
                             BITMAPINFO *info, UINT colourUse) {
    const UINT use = UseFor(info, colourUse);
    const DibPieces pieces = PiecesOf(info);
    if (!Win32sPlatform || pieces.lines < 0) {
        return SetDIBitsToDevice(dc, x, y, width, height, sourceX, sourceY, firstScan, lines, bits,
                                 info, use);
    }
    if (pieces.lines == 0) {
        return 0;
    }
    // Each piece is a DIB of its own rows, drawn below the previous one for a top-down DIB and
    // above it for a bottom-up one (whose first rows are the picture's lowest).
    const auto piece = static_cast<UINT>(pieces.lines);
    const auto *bytes = static_cast<const std::uint8_t *>(bits);
    const UINT rows = std::min<UINT>(lines, height);
    int total = 0;
    for (UINT done = 0; done < rows;) {
        const UINT n = std::min(piece, rows - done);
        const auto step = static_cast<int>(TopDown(info) ? done : rows - done - n);
        const int drawn =
            SetDIBitsToDevice(dc, x, y + step, width, n, sourceX, sourceY, firstScan, n,
                              bytes + static_cast<std::int64_t>(done) * pieces.stride, info, use);
        if (drawn <= 0) {
            break;
        }
        total += drawn;
        done += n;
    }
    return total;
}
