// Helpers shared by the files of the codec; not part of its interface.
#pragma once

#include <algorithm>
#include <cstdint>

#include "xie/codecs/jpeg/jpeg.h"

// The marker codes the reader and the writer know (the byte after 0xFF).
constexpr int kMarkerSof0 = 0xC0;
constexpr int kMarkerSof1 = 0xC1;
constexpr int kMarkerSof9 = 0xC9;
constexpr int kMarkerDht = 0xC4;
constexpr int kMarkerDac = 0xCC;
constexpr int kMarkerRst0 = 0xD0;
constexpr int kMarkerRst7 = 0xD7;
constexpr int kMarkerSoi = 0xD8;
constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerDqt = 0xDB;
constexpr int kMarkerDri = 0xDD;
constexpr int kMarkerApp0 = 0xE0;
constexpr int kMarkerCom = 0xFE;
constexpr int kMarkerTem = 0x01;

constexpr std::uint64_t JpegRoundUp(std::uint64_t value, std::uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

constexpr std::uint64_t JpegCeilDiv(std::uint64_t value, std::uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Sampling factors, true component sizes and the MCU geometry of the scan, the same in both
// directions (Info is JpegCompressInfo or JpegDecompressInfo). The caller has set numComponents,
// the factors, compsInScan and curCompInfo. Returns 0 or kJpegFailure.
template <typename Info> int JpegSetUpGeometry(Info *info) {
    if (info->numComponents < 1 || info->numComponents > kJpegMaxComponents ||
        info->compsInScan < 1 || info->compsInScan > kJpegMaxComponents) {
        return kJpegFailure;
    }
    if (info->imageWidth == 0 || info->imageHeight == 0) {
        return kJpegFailure;
    }
    int maxH = 1;
    int maxV = 1;
    for (int ci = 0; ci < info->numComponents; ++ci) {
        const JpegComponentInfo &comp = info->compInfo[ci];
        if (comp.hSampFactor < 1 || comp.hSampFactor > kJpegMaxSampFactor || comp.vSampFactor < 1 ||
            comp.vSampFactor > kJpegMaxSampFactor) {
            return kJpegFailure;
        }
        maxH = std::max(maxH, comp.hSampFactor);
        maxV = std::max(maxV, comp.vSampFactor);
    }
    info->maxHSampFactor = maxH;
    info->maxVSampFactor = maxV;
    for (int ci = 0; ci < info->numComponents; ++ci) {
        JpegComponentInfo &comp = info->compInfo[ci];
        comp.trueCompWidth = static_cast<std::uint32_t>(
            JpegCeilDiv(std::uint64_t{info->imageWidth} * std::uint64_t(comp.hSampFactor),
                        std::uint64_t(maxH)));
        comp.trueCompHeight = static_cast<std::uint32_t>(
            JpegCeilDiv(std::uint64_t{info->imageHeight} * std::uint64_t(comp.vSampFactor),
                        std::uint64_t(maxV)));
    }
    std::uint64_t paddedWidth = JpegRoundUp(info->imageWidth, std::uint64_t(kDctSize * maxH));
    if (paddedWidth > UINT32_MAX) {
        return kJpegFailure;
    }
    info->paddedWidth = static_cast<std::uint32_t>(paddedWidth);
    info->rowsInGroup = kDctSize * maxV;

    if (info->compsInScan == 1) {
        JpegComponentInfo &comp = *info->curCompInfo[0];
        comp.mcuWidth = 1;
        comp.mcuHeight = 1;
        comp.mcuBlocks = 1;
        comp.paddedCompWidth =
            static_cast<std::uint32_t>(JpegRoundUp(comp.trueCompWidth, kDctSize));
        comp.paddedCompHeight =
            static_cast<std::uint32_t>(JpegRoundUp(comp.trueCompHeight, kDctSize));
        info->mcusPerRow = comp.paddedCompWidth / kDctSize;
        info->mcuRowsInScan = comp.paddedCompHeight / kDctSize;
        info->blocksInMcu = 1;
        info->mcuMembership[0] = 0;
        info->mcuRowsPerGroup = comp.vSampFactor;
        return 0;
    }
    info->mcusPerRow =
        static_cast<std::uint32_t>(JpegCeilDiv(info->imageWidth, std::uint64_t(kDctSize * maxH)));
    info->mcuRowsInScan =
        static_cast<std::uint32_t>(JpegCeilDiv(info->imageHeight, std::uint64_t(kDctSize * maxV)));
    info->blocksInMcu = 0;
    for (int ci = 0; ci < info->compsInScan; ++ci) {
        JpegComponentInfo &comp = *info->curCompInfo[ci];
        comp.mcuWidth = comp.hSampFactor;
        comp.mcuHeight = comp.vSampFactor;
        comp.mcuBlocks = comp.mcuWidth * comp.mcuHeight;
        std::uint64_t padded =
            JpegRoundUp(comp.trueCompWidth, std::uint64_t(kDctSize * comp.mcuWidth));
        if (padded != std::uint64_t{info->mcusPerRow} * std::uint64_t(comp.mcuWidth * kDctSize)) {
            return kJpegFailure;
        }
        comp.paddedCompWidth = static_cast<std::uint32_t>(padded);
        comp.paddedCompHeight = static_cast<std::uint32_t>(
            JpegRoundUp(comp.trueCompHeight, std::uint64_t(kDctSize * comp.mcuHeight)));
        if (info->blocksInMcu + comp.mcuBlocks > kJpegMaxBlocksInMcu) {
            return kJpegFailure;
        }
        for (int b = 0; b < comp.mcuBlocks; ++b) {
            info->mcuMembership[info->blocksInMcu++] = ci;
        }
    }
    info->mcuRowsPerGroup = 1;
    return 0;
}

// Fills views[0] and views[1] (rows row pointers each) over the rows of array. View 1
// exchanges the sub-groups 6-7 and 8-9 (subGroupRows rows each), so that a group stored through
// one view leaves the last two sub-groups of the group stored through the other intact.
inline void JpegBuildViews(JpegSampleArray array, int subGroupRows, JpegSampleRow *view0,
                           JpegSampleRow *view1) {
    for (int row = 0; row < 10 * subGroupRows; ++row) {
        view0[row] = array[row];
        view1[row] = array[row];
    }
    for (int row = 0; row < 2 * subGroupRows; ++row) {
        view1[6 * subGroupRows + row] = array[8 * subGroupRows + row];
        view1[8 * subGroupRows + row] = array[6 * subGroupRows + row];
    }
}

// The next byte of the input window, or -1 when it is empty.
inline int JpegReadByte(JpegDecompressInfo *dinfo) {
    if (dinfo->bytesInBuffer <= 0) {
        return -1;
    }
    --dinfo->bytesInBuffer;
    return *dinfo->nextInputByte++;
}

// Puts back bytes the caller has just read from the window.
inline void JpegUnreadBytes(JpegDecompressInfo *dinfo, int count) {
    dinfo->nextInputByte -= count;
    dinfo->bytesInBuffer += count;
}

// Skips to the next marker (fill bytes and stuffed 0xFF 0x00 pairs included) and returns its
// code, or -1 when the window runs dry first.
inline int JpegFindMarker(JpegDecompressInfo *dinfo) {
    for (;;) {
        int c;
        do {
            c = JpegReadByte(dinfo);
            if (c < 0) {
                return -1;
            }
        } while (c != 0xFF);
        do {
            c = JpegReadByte(dinfo);
            if (c < 0) {
                return -1;
            }
        } while (c == 0xFF);
        if (c != 0) {
            return c;
        }
    }
}
