// The compressor core: defaults and tables, the row-group pipeline with its two views, edge
// expansion, MCU extraction with the forward DCT and quantisation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "xie/codecs/jpeg/jpeg.h"
#include "xie/codecs/jpeg/jpeg_internal.h"

namespace {

void DoNothing(JpegCompressInfo *) {
}

void SetComponent(JpegComponentInfo *comp, int index, int h, int v) {
    comp->componentId = index + 1;
    comp->componentIndex = index;
    comp->hSampFactor = h;
    comp->vSampFactor = v;
    comp->quantTableNo = index == 0 ? 0 : 1;
    comp->dcTableNo = index == 0 ? 0 : 1;
    comp->acTableNo = index == 0 ? 0 : 1;
}

void CompressUiSelect(JpegCompressInfo *cinfo) {
    if (cinfo->inputColorSpace == kJpegCsGrayscale) {
        cinfo->jpegColorSpace = kJpegCsGrayscale;
        cinfo->numComponents = 1;
        SetComponent(&cinfo->compInfo[0], 0, 1, 1);
    }
    SelectStreamWriter(cinfo);
}

void ExpandEdges(JpegCompressInfo *cinfo) {
    JpegSampleRow *const *view = cinfo->rowGroupViews[cinfo->whichView];
    std::uint32_t width = cinfo->imageWidth;
    std::uint32_t extra = cinfo->paddedWidth - width;
    int stored = cinfo->rowsInCurrentGroup;
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        JpegSampleRow *rows = view[ci];
        if (extra > 0) {
            for (int row = 0; row < stored; ++row) {
                std::memset(rows[row] + width, rows[row][width - 1], extra);
            }
        }
        for (int row = stored; row < cinfo->rowsInGroup; ++row) {
            std::memcpy(rows[row], rows[stored - 1], cinfo->paddedWidth);
        }
    }
}

// Downsamples sub-group `source` (0-9) of the current view into sub-group `dest` (0-7) of
// every component's sampled buffer. above and below are the context rows, or null to
// replicate the sub-group's first or last row.
void DownsampleSubGroup(JpegCompressInfo *cinfo, int source, int dest, bool replicateAbove,
                        bool replicateBelow) {
    int maxV = cinfo->maxVSampFactor;
    int viewRows = 10 * maxV;
    JpegSampleRow context[kJpegMaxSampFactor + 2];
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        JpegSampleRow *view = cinfo->rowGroupViews[cinfo->whichView][ci];
        int first = source * maxV;
        for (int row = 0; row < maxV; ++row) {
            context[row + 1] = view[first + row];
        }
        context[0] = replicateAbove ? view[first] : view[(first - 1 + viewRows) % viewRows];
        context[maxV + 1] =
            replicateBelow ? view[first + maxV - 1] : view[(first + maxV) % viewRows];
        int outRow = dest * cinfo->compInfo[ci].vSampFactor;
        cinfo->methods->downsample[ci](cinfo, ci, context + 1, cinfo->sampledData[ci], outRow);
    }
}

// Sub-groups 0-6 of the group just stored, then the next group goes to the other view.
void DownsampleGroupHead(JpegCompressInfo *cinfo) {
    DownsampleSubGroup(cinfo, 0, 0, cinfo->firstGroup, false);
    for (int sub = 1; sub < 7; ++sub) {
        DownsampleSubGroup(cinfo, sub, sub, false, false);
    }
    cinfo->whichView ^= 1;
    cinfo->rowsInCurrentGroup = 0;
    cinfo->firstGroup = false;
}

// The MCU rows of one group that still lie in the image. The sampled buffer holds one group,
// so no call extracts more, whatever the driver fed.
std::uint32_t McuRowsOfGroup(const JpegCompressInfo *cinfo) {
    if (cinfo->mcuRowsDone >= cinfo->mcuRowsInScan) {
        return 0;
    }
    std::uint32_t left = cinfo->mcuRowsInScan - cinfo->mcuRowsDone;
    return std::min<std::uint32_t>(left, static_cast<std::uint32_t>(cinfo->mcuRowsPerGroup));
}

// Extracts the previous group (its last sub-group already downsampled, here or before a
// suspension), then downsamples the head of the group in the current view.
int CompleteRowGroup(JpegCompressInfo *cinfo) {
    int result = cinfo->methods->extractMcus(cinfo, McuRowsOfGroup(cinfo));
    if (result != 0) {
        return result;
    }
    cinfo->rowGroupPending = false;
    DownsampleGroupHead(cinfo);
    return 0;
}

void Quantise(const std::int32_t *dct, const std::uint16_t *quant, JpegCoef *out) {
    for (int k = 0; k < kDctSize2; ++k) {
        std::int32_t c = dct[JpegZigzagToNatural[k]];
        std::int32_t q = quant[k];
        std::int32_t value = c >= 0 ? (c + q / 2) / q : -((q / 2 - c) / q);
        out[k] = static_cast<JpegCoef>(value);
    }
}

int ExtractMcus(JpegCompressInfo *cinfo, std::uint32_t mcuRows) {
    std::uint32_t startRow = 0;
    std::uint32_t startColumn = 0;
    if (cinfo->suspensionState == kJpegSuspendedInMcus) {
        startRow = cinfo->resumeMcuRow;
        startColumn = cinfo->resumeMcuColumn;
        cinfo->suspensionState = kJpegRunning;
    }
    JpegBlock mcu[kJpegMaxBlocksInMcu];
    std::int32_t dct[kDctSize2];
    for (std::uint32_t mcuRow = startRow; mcuRow < mcuRows; ++mcuRow) {
        std::uint32_t column = mcuRow == startRow ? startColumn : 0;
        for (; column < cinfo->mcusPerRow; ++column) {
            int block = 0;
            for (int ci = 0; ci < cinfo->compsInScan; ++ci) {
                const JpegComponentInfo *comp = cinfo->curCompInfo[ci];
                JpegSampleArray sampled = cinfo->sampledData[comp->componentIndex];
                const std::uint16_t *quant = cinfo->quantTables[comp->quantTableNo];
                for (int by = 0; by < comp->mcuHeight; ++by) {
                    std::uint32_t row = (mcuRow * comp->mcuHeight + by) * kDctSize;
                    for (int bx = 0; bx < comp->mcuWidth; ++bx) {
                        std::uint32_t x = (column * comp->mcuWidth + bx) * kDctSize;
                        ForwardDct8x8(sampled + row, x, dct);
                        Quantise(dct, quant, mcu[block++]);
                    }
                }
            }
            int countAtStart = cinfo->outputCount;
            int result = cinfo->methods->entropyEncodeMcu(cinfo, mcu);
            if (result == kJpegSuspendMcu) {
                // The partial MCU is dropped and encoded again, whole, after the drain.
                cinfo->outputCount = countAtStart;
                cinfo->resumeMcuRow = mcuRow;
                cinfo->resumeMcuColumn = column;
                cinfo->suspensionState = kJpegSuspendedInMcus;
                return kJpegSuspendMcu;
            }
            if (result != 0) {
                return kJpegFailure;
            }
        }
        ++cinfo->mcuRowsDone;
    }
    return 0;
}

void CompressScanSelect(JpegCompressInfo *cinfo) {
    JpegMethods *methods = cinfo->methods;
    methods->expandEdges = ExpandEdges;
    methods->downsampleInit = DoNothing;
    SelectDownsamplers(cinfo);
    methods->downsampleTerm = DoNothing;
    methods->extractInit = DoNothing;
    methods->extractMcus = ExtractMcus;
    methods->extractTerm = DoNothing;
}

// The single scan holds every component, in order.
int SetUpScan(JpegCompressInfo *cinfo) {
    if (cinfo->numComponents < 1 || cinfo->numComponents > kJpegMaxComponents) {
        return kJpegFailure;
    }
    cinfo->compsInScan = cinfo->numComponents;
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        cinfo->curCompInfo[ci] = &cinfo->compInfo[ci];
    }
    if (JpegSetUpGeometry(cinfo) != 0) {
        return kJpegFailure;
    }
    // Ratios without a downsampler are refused here rather than mis-sampled later.
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        if (!DownsamplingSupported(cinfo->compInfo[ci], cinfo->maxHSampFactor,
                                   cinfo->maxVSampFactor)) {
            return kJpegFailure;
        }
    }
    return 0;
}

int AllocRowGroupBuffers(JpegCompressInfo *cinfo) {
    JpegMemoryMethods *mem = cinfo->memoryMethods;
    int maxV = cinfo->maxVSampFactor;
    int viewRows = 10 * maxV;
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        JpegSampleArray full =
            mem->allocSampleArray(&cinfo->memory, cinfo->paddedWidth, std::uint64_t(viewRows));
        auto **view0 = static_cast<JpegSampleRow *>(
            mem->allocSmall(&cinfo->memory, sizeof(JpegSampleRow) * std::size_t(viewRows)));
        auto **view1 = static_cast<JpegSampleRow *>(
            mem->allocSmall(&cinfo->memory, sizeof(JpegSampleRow) * std::size_t(viewRows)));
        const JpegComponentInfo &comp = cinfo->compInfo[ci];
        JpegSampleArray sampled = mem->allocSampleArray(&cinfo->memory, comp.paddedCompWidth,
                                                        std::uint64_t{8} * comp.vSampFactor);
        if (full == nullptr || view0 == nullptr || view1 == nullptr || sampled == nullptr) {
            return kJpegFailure;
        }
        JpegBuildViews(full, maxV, view0, view1);
        cinfo->fullsizeData[ci] = full;
        cinfo->rowGroupViews[0][ci] = view0;
        cinfo->rowGroupViews[1][ci] = view1;
        cinfo->sampledData[ci] = sampled;
    }
    return 0;
}

// After the memory is freed nothing may point into it.
void ForgetMemory(JpegCompressInfo *cinfo) {
    std::fill(std::begin(cinfo->quantTables), std::end(cinfo->quantTables), nullptr);
    std::fill(std::begin(cinfo->dcHuffTables), std::end(cinfo->dcHuffTables), nullptr);
    std::fill(std::begin(cinfo->acHuffTables), std::end(cinfo->acHuffTables), nullptr);
    for (int ci = 0; ci < kJpegMaxComponents; ++ci) {
        cinfo->fullsizeData[ci] = nullptr;
        cinfo->rowGroupViews[0][ci] = nullptr;
        cinfo->rowGroupViews[1][ci] = nullptr;
        cinfo->sampledData[ci] = nullptr;
    }
}

} // namespace

int JpegQualityScaling(int quality) {
    quality = std::clamp(quality, 1, 100);
    return quality < 50 ? 5000 / quality : 200 - 2 * quality;
}

int AddQuantTable(JpegCompressInfo *cinfo, int tableNo, const std::uint16_t *values,
                  int scalePercent, bool forceBaseline) {
    if (tableNo < 0 || tableNo >= kJpegNumQuantTables) {
        return kJpegFailure;
    }
    std::uint16_t *&table = cinfo->quantTables[tableNo];
    if (table == nullptr) {
        table = static_cast<std::uint16_t *>(
            cinfo->memoryMethods->allocSmall(&cinfo->memory, sizeof(std::uint16_t) * kDctSize2));
        if (table == nullptr) {
            return kJpegFailure;
        }
    }
    for (int k = 0; k < kDctSize2; ++k) {
        std::int64_t entry = (std::int64_t{scalePercent} * values[k] + 50) / 100;
        entry = std::clamp<std::int64_t>(entry, 1, forceBaseline ? 255 : 32767);
        table[k] = static_cast<std::uint16_t>(entry);
    }
    return 0;
}

int AddHuffmanTable(JpegCompressInfo *cinfo, int slot, const std::uint8_t *bits,
                    const std::uint8_t *values) {
    if (slot < 0 || slot >= 2 * kJpegNumHuffTables) {
        return kJpegFailure;
    }
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
        count += bits[length];
    }
    if (count > 256) {
        return kJpegFailure;
    }
    JpegHuffTable *&table = slot < kJpegNumHuffTables
                                ? cinfo->dcHuffTables[slot]
                                : cinfo->acHuffTables[slot - kJpegNumHuffTables];
    if (table == nullptr) {
        table = static_cast<JpegHuffTable *>(
            cinfo->memoryMethods->allocSmall(&cinfo->memory, sizeof(JpegHuffTable)));
        if (table == nullptr) {
            return kJpegFailure;
        }
    }
    std::memset(table, 0, sizeof(*table));
    std::memcpy(table->bits, bits, sizeof(table->bits));
    table->bits[0] = 0;
    std::memcpy(table->huffval, values, std::size_t(count));
    table->sentTable = false;
    return 0;
}

int JpegDefaults(JpegCompressInfo *cinfo, int quality, bool forceBaseline) {
    std::fill(std::begin(cinfo->quantTables), std::end(cinfo->quantTables), nullptr);
    std::fill(std::begin(cinfo->dcHuffTables), std::end(cinfo->dcHuffTables), nullptr);
    std::fill(std::begin(cinfo->acHuffTables), std::end(cinfo->acHuffTables), nullptr);
    cinfo->dataPrecision = 8;
    cinfo->inputGamma = 1.0;
    cinfo->writeJfifHeader = true;
    cinfo->densityUnit = 0;
    cinfo->xDensity = 1;
    cinfo->yDensity = 1;
    cinfo->jpegColorSpace = kJpegCsYCbCr;
    cinfo->numComponents = 3;
    for (int ci = 0; ci < 3; ++ci) {
        SetComponent(&cinfo->compInfo[ci], ci, cinfo->hSamples[ci], cinfo->vSamples[ci]);
    }

    int scale = JpegQualityScaling(quality);
    std::uint16_t zigzag[kDctSize2];
    const std::uint8_t *standard[2] = {JpegStdLuminanceQuant, JpegStdChrominanceQuant};
    for (int tableNo = 0; tableNo < 2; ++tableNo) {
        for (int k = 0; k < kDctSize2; ++k) {
            zigzag[k] = standard[tableNo][JpegZigzagToNatural[k]];
        }
        if (AddQuantTable(cinfo, tableNo, zigzag, scale, forceBaseline) != 0) {
            return kJpegFailure;
        }
    }

    if (AddHuffmanTable(cinfo, 0, JpegStdDcLuminanceBits, JpegStdDcLuminanceValues) != 0 ||
        AddHuffmanTable(cinfo, kJpegNumHuffTables + 0, JpegStdAcLuminanceBits,
                        JpegStdAcLuminanceValues) != 0 ||
        AddHuffmanTable(cinfo, 1, JpegStdDcChrominanceBits, JpegStdDcChrominanceValues) != 0 ||
        AddHuffmanTable(cinfo, kJpegNumHuffTables + 1, JpegStdAcChrominanceBits,
                        JpegStdAcChrominanceValues) != 0) {
        return kJpegFailure;
    }

    for (int i = 0; i < kJpegNumArithTables; ++i) {
        cinfo->arithDcL[i] = 0;
        cinfo->arithDcU[i] = 1;
        cinfo->arithAcK[i] = 5;
    }
    cinfo->restartInterval = 0;
    cinfo->restartInRows = 0;
    cinfo->arithCode = false;
    cinfo->optimizeCoding = false;
    return 0;
}

void SelectCompressMethods(JpegCompressInfo *cinfo) {
    cinfo->methods->compressInit = CompressInit;
    cinfo->methods->compressFinish = CompressFinish;
}

int CompressInit(JpegCompressInfo *cinfo) {
    JpegSelectMemoryMethods(cinfo->memoryMethods, false);
    cinfo->methods->compressUiSelect = CompressUiSelect;
    if (JpegDefaults(cinfo, 75, false) != 0) {
        return kJpegFailure;
    }
    cinfo->methods->compressUiSelect(cinfo);

    SelectHuffmanEncoder(cinfo);
    cinfo->methods->compressScanSelect = CompressScanSelect;
    if (SetUpScan(cinfo) != 0) {
        return kJpegFailure;
    }
    cinfo->methods->compressScanSelect(cinfo);
    if (AllocRowGroupBuffers(cinfo) != 0) {
        return kJpegFailure;
    }
    int result = cinfo->methods->entropyEncodeInit(cinfo);
    if (result != 0) {
        return result;
    }
    cinfo->methods->downsampleInit(cinfo);
    cinfo->methods->extractInit(cinfo);
    cinfo->whichView = 0;
    cinfo->rowsInCurrentGroup = 0;
    cinfo->mcuRowsDone = 0;
    cinfo->firstGroup = true;
    cinfo->rowGroupPending = false;
    cinfo->finishPhase = 0;
    return 0;
}

int CompressRow(JpegCompressInfo *cinfo, const JpegSample *const *rows) {
    if (cinfo->suspensionState == kJpegSuspendedInMcus && cinfo->rowGroupPending) {
        // A group whose MCUs need more than one buffer suspends more than once; the row of
        // such a call cannot be stored yet (its place still holds the group's head).
        int result = CompleteRowGroup(cinfo);
        if (result == kJpegSuspendMcu) {
            return kJpegSuspendRowNotTaken;
        }
        if (result != 0) {
            return result;
        }
    }
    JpegSampleRow *const *view = cinfo->rowGroupViews[cinfo->whichView];
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        std::memcpy(view[ci][cinfo->rowsInCurrentGroup], rows[ci], cinfo->imageWidth);
    }
    ++cinfo->rowsInCurrentGroup;
    // The driver's count never exceeds a group; the clamp keeps a wrong one inside the view.
    if (cinfo->rowsInCurrentGroup < std::min(cinfo->rowsExpectedInGroup, cinfo->rowsInGroup)) {
        return 0;
    }
    cinfo->methods->expandEdges(cinfo);
    if (cinfo->firstGroup) {
        DownsampleGroupHead(cinfo);
        return 0;
    }
    // The previous group's last sub-group waited for this group's first one as its context.
    DownsampleSubGroup(cinfo, 9, 7, false, false);
    cinfo->rowGroupPending = true;
    return CompleteRowGroup(cinfo);
}

int CompressFinish(JpegCompressInfo *cinfo) {
    // A suspension inside the last row's call leaves that row group to be completed here.
    if (cinfo->suspensionState == kJpegSuspendedInMcus && cinfo->rowGroupPending) {
        int result = CompleteRowGroup(cinfo);
        if (result != 0) {
            return result;
        }
    }
    if (cinfo->finishPhase == 0) {
        DownsampleSubGroup(cinfo, 9, 7, false, true);
        cinfo->finishPhase = 1;
    }
    if (cinfo->finishPhase == 1) {
        int result = cinfo->methods->extractMcus(cinfo, McuRowsOfGroup(cinfo));
        if (result != 0) {
            return result;
        }
        cinfo->methods->extractTerm(cinfo);
        cinfo->methods->downsampleTerm(cinfo);
        cinfo->finishPhase = 2;
    }
    if (cinfo->finishPhase == 2) {
        // The fill bits are retried after a drain like any other output.
        int result = cinfo->methods->entropyEncodeTerm(cinfo);
        if (result == kJpegSuspendMcu) {
            cinfo->suspensionState = kJpegSuspendedInMcus;
            return result;
        }
        if (result != 0) {
            return kJpegFailure;
        }
        cinfo->suspensionState = kJpegRunning;
        cinfo->finishPhase = 3;
        cinfo->memoryMethods->freeAll(&cinfo->memory);
        ForgetMemory(cinfo);
    }
    return 0;
}
