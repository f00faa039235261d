// The decompressor core: resumable initialisation from the stream's headers, MCU-row decoding
// that restarts at the last MCU when the window runs dry, the inverse DCT and upsampling with
// one group of delay, and delivery of row groups into the driver's output rows.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/assert.h"
#include "xie/codecs/jpeg/jpeg.h"
#include "xie/codecs/jpeg/jpeg_internal.h"

namespace {

void DecompressUiSelect(JpegDecompressInfo *dinfo) {
    if (dinfo->jpegColorSpace == kJpegCsGrayscale) {
        dinfo->outColorSpace = kJpegCsGrayscale;
    } else if (dinfo->jpegColorSpace == kJpegCsCmyk) {
        dinfo->outColorSpace = kJpegCsCmyk;
    }
}

// A block's coefficients set to zero. A plain memset of 128 bytes at an unknown alignment
// becomes a string instruction whose start-up costs more than the stores themselves.
inline void ClearBlock(JpegBlock &block) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < kDctSize2; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + i), zero);
    }
#else
    std::memset(block, 0, sizeof(JpegBlock));
#endif
}

// One MCU row of the scan into the coefficient rows, from the first MCU or the suspended one.
int DecodeMcuRow(JpegDecompressInfo *dinfo) {
    std::uint32_t first = 0;
    if (dinfo->mcuState == kJpegMcuSuspended) {
        first = dinfo->resumeMcu;
        dinfo->mcuState = 0;
    }
    JpegBlock *blocks[kJpegMaxBlocksInMcu];
    for (std::uint32_t mcu = first; mcu < dinfo->mcusPerRow; ++mcu) {
        const std::uint8_t *savedByte = dinfo->nextInputByte;
        long savedCount = dinfo->bytesInBuffer;
        int block = 0;
        for (int ci = 0; ci < dinfo->compsInScan; ++ci) {
            const JpegComponentInfo *comp = dinfo->curCompInfo[ci];
            JpegBlockArray coef = dinfo->coefRows[comp->componentIndex];
            for (int by = 0; by < comp->mcuHeight; ++by) {
                for (int bx = 0; bx < comp->mcuWidth; ++bx) {
                    blocks[block++] = &coef[by][mcu * std::uint32_t(comp->mcuWidth) + bx];
                }
            }
        }
        for (int b = 0; b < block; ++b) {
            ClearBlock(*blocks[b]);
        }
        int result = dinfo->methods->entropyDecodeMcu(dinfo, blocks);
        if (result == kJpegSuspendMcu) {
            dinfo->nextInputByte = savedByte;
            dinfo->bytesInBuffer = savedCount;
            dinfo->resumeMcu = mcu;
            dinfo->mcuState = kJpegMcuSuspended;
            return kJpegSuspendMcu;
        }
        if (result != 0) {
            return kJpegFailure;
        }
    }
    return 0;
}

JpegSampleRow *CurrentView(JpegDecompressInfo *dinfo, int component) {
    return dinfo->groupViews[dinfo->whichView][component];
}

void ReverseDctBlocks(JpegDecompressInfo *dinfo, int mcuRowInGroup) {
    for (int ci = 0; ci < dinfo->compsInScan; ++ci) {
        const JpegComponentInfo *comp = dinfo->curCompInfo[ci];
        JpegBlockArray coef = dinfo->coefRows[comp->componentIndex];
        JpegSampleRow *view = CurrentView(dinfo, comp->componentIndex);
        std::uint32_t blocksPerRow = comp->paddedCompWidth / kDctSize;
        for (int by = 0; by < comp->mcuHeight; ++by) {
            JpegSampleRow *rows = view + (mcuRowInGroup * comp->mcuHeight + by) * kDctSize;
            for (std::uint32_t bx = 0; bx < blocksPerRow; ++bx) {
                InverseDct8x8(coef[by][bx], rows, bx * kDctSize);
            }
        }
    }
}

// Upsamples sub-group `source` (0-9) of every component's current view into sub-group `dest`
// (0-7) of its upsampled rows; the context rows are the neighbouring rows of the view, or the
// sub-group's own first or last row when replicate is asked for.
void UpsampleSubGroup(JpegDecompressInfo *dinfo, int source, int dest, bool replicateAbove,
                      bool replicateBelow) {
    JpegSampleRow context[kJpegMaxSampFactor + 2];
    for (int ci = 0; ci < dinfo->numComponents; ++ci) {
        int v = dinfo->compInfo[ci].vSampFactor;
        int viewRows = 10 * v;
        JpegSampleRow *view = CurrentView(dinfo, ci);
        int first = source * v;
        for (int row = 0; row < v; ++row) {
            context[row + 1] = view[first + row];
        }
        context[0] = replicateAbove ? view[first] : view[(first - 1 + viewRows) % viewRows];
        context[v + 1] = replicateBelow ? view[first + v - 1] : view[(first + v) % viewRows];
        dinfo->methods->upsample[ci](dinfo, ci, context + 1, dinfo->upsampledData[ci],
                                     dest * dinfo->maxVSampFactor);
    }
}

void CopyOutputRows(JpegDecompressInfo *dinfo) {
    for (int ci = 0; ci < dinfo->numComponents; ++ci) {
        const JpegComponentInfo &comp = dinfo->compInfo[ci];
        JpegSampleRow *view = CurrentView(dinfo, ci);
        for (int row = 0; row < kDctSize * comp.vSampFactor; ++row) {
            std::memcpy(dinfo->outputRows[ci][row], view[row], comp.trueCompWidth);
        }
    }
}

void CopyUpsampledRows(JpegDecompressInfo *dinfo) {
    for (int ci = 0; ci < dinfo->numComponents; ++ci) {
        for (int row = 0; row < dinfo->rowsInGroup; ++row) {
            std::memcpy(dinfo->outputRows[ci][row], dinfo->upsampledData[ci][row],
                        dinfo->imageWidth);
        }
    }
}

int DecompressScanSelect(JpegDecompressInfo *dinfo) {
    dinfo->methods->decodeMcuRow = DecodeMcuRow;
    dinfo->methods->reverseDct = ReverseDctBlocks;
    if (dinfo->doUpsample) {
        SelectUpsamplers(dinfo);
    }
    return 0;
}

int AllocDecompressContext(JpegDecompressInfo *dinfo) {
    JpegMemoryMethods *mem = dinfo->memoryMethods;
    for (int ci = 0; ci < dinfo->numComponents; ++ci) {
        const JpegComponentInfo &comp = dinfo->compInfo[ci];
        int v = comp.vSampFactor;
        JpegBlockArray coef =
            mem->allocBlockArray(&dinfo->memory, comp.paddedCompWidth / kDctSize, std::uint64_t(v));
        JpegSampleArray group =
            mem->allocSampleArray(&dinfo->memory, comp.paddedCompWidth, std::uint64_t(10 * v));
        auto **view0 = static_cast<JpegSampleRow *>(
            mem->allocSmall(&dinfo->memory, sizeof(JpegSampleRow) * std::size_t(10 * v)));
        auto **view1 = static_cast<JpegSampleRow *>(
            mem->allocSmall(&dinfo->memory, sizeof(JpegSampleRow) * std::size_t(10 * v)));
        if (coef == nullptr || group == nullptr || view0 == nullptr || view1 == nullptr) {
            return kJpegFailure;
        }
        JpegBuildViews(group, v, view0, view1);
        dinfo->coefRows[ci] = coef;
        dinfo->groupData[ci] = group;
        dinfo->groupViews[0][ci] = view0;
        dinfo->groupViews[1][ci] = view1;
        if (dinfo->doUpsample) {
            dinfo->upsampledData[ci] = mem->allocSampleArray(&dinfo->memory, dinfo->paddedWidth,
                                                             std::uint64_t(dinfo->rowsInGroup));
            if (dinfo->upsampledData[ci] == nullptr) {
                return kJpegFailure;
            }
        }
    }
    return 0;
}

// A suspended header read starts again at the resume point. When the unread bytes from there
// already fill the window, no reload can ever complete it.
int SuspendHeader(JpegDecompressInfo *dinfo, int resumeState) {
    dinfo->nextInputByte = dinfo->savedInputByte;
    dinfo->bytesInBuffer = dinfo->savedBytesInBuffer;
    dinfo->initResumeState = resumeState;
    return dinfo->bytesInBuffer >= kJpegBufferSize ? kJpegFailure : kJpegNeedInput;
}

// The scan must hold every frame component once: a component it leaves out would be
// delivered without ever being decoded.
bool ScanCoversFrame(const JpegDecompressInfo *dinfo) {
    if (dinfo->compsInScan != dinfo->numComponents) {
        return false;
    }
    for (int ci = 0; ci < dinfo->numComponents; ++ci) {
        int uses = 0;
        for (int si = 0; si < dinfo->compsInScan; ++si) {
            uses += dinfo->curCompInfo[si] == &dinfo->compInfo[ci] ? 1 : 0;
        }
        if (uses != 1) {
            return false;
        }
    }
    return true;
}

// Decodes one group of MCU rows into the current view, from the suspended MCU row when
// resuming. Rows of a single-component group that lie below the image repeat the row above.
int DecodeGroup(JpegDecompressInfo *dinfo, int firstMcuRow) {
    for (int index = firstMcuRow; index < dinfo->mcuRowsPerGroup; ++index) {
        if (dinfo->mcuRowsDone + std::uint32_t(index) < dinfo->mcuRowsInScan) {
            int result = dinfo->methods->decodeMcuRow(dinfo);
            if (result == kJpegSuspendMcu) {
                dinfo->resumeMcuRowInGroup = index;
                // An MCU that does not fit a full window can never be decoded.
                return dinfo->bytesInBuffer >= kJpegBufferSize ? kJpegFailure : kJpegSuspendMcu;
            }
            if (result != 0) {
                return kJpegFailure;
            }
            dinfo->methods->reverseDct(dinfo, index);
            continue;
        }
        for (int ci = 0; ci < dinfo->compsInScan; ++ci) {
            const JpegComponentInfo *comp = dinfo->curCompInfo[ci];
            JpegSampleRow *view = CurrentView(dinfo, comp->componentIndex);
            for (int row = kDctSize * index; row < kDctSize * (index + 1); ++row) {
                std::memcpy(view[row], view[row - 1], comp->paddedCompWidth);
            }
        }
    }
    dinfo->mcuRowsDone =
        std::min(dinfo->mcuRowsInScan, dinfo->mcuRowsDone + std::uint32_t(dinfo->mcuRowsPerGroup));
    return 0;
}

} // namespace

void DecompressDefaults(JpegDecompressInfo *dinfo) {
    dinfo->outColorSpace = kJpegCsRgb;
    dinfo->outputGamma = 1.0;
    dinfo->desiredNumberOfColors = 256;
    dinfo->jpegColorSpace = kJpegCsUnknown;
    dinfo->methods->skipInputBytes = SkipInputBytes;
}

int DecompressInit(JpegDecompressInfo *dinfo) {
    if (dinfo->initResumeState == kJpegInitFresh) {
        JpegSelectMemoryMethods(dinfo->memoryMethods, true);
        dinfo->methods->decompressUiSelect = DecompressUiSelect;
        DecompressDefaults(dinfo);
        SelectMarkerReader(dinfo);
        dinfo->headerStarted = false;
        dinfo->mcuState = 0;
        dinfo->mcuRowsDone = 0;
        dinfo->rowsDelivered = 0;
    }
    if (dinfo->initResumeState != kJpegInitAtScanHeader) {
        int result = dinfo->methods->readFileHeader(dinfo);
        if (result == kJpegSuspendMcu) {
            return SuspendHeader(dinfo, kJpegInitAtFileHeader);
        }
        if (result != 0) {
            return kJpegFailure;
        }
    }
    int result = dinfo->methods->readScanHeader(dinfo);
    if (result == kJpegSuspendMcu) {
        return SuspendHeader(dinfo, kJpegInitAtScanHeader);
    }
    if (result != 0) {
        return kJpegFailure;
    }
    // An EOI where the scan was due leaves nothing to decode; no arithmetic decoder exists.
    if (dinfo->compsInScan == 0 || dinfo->arithCode || !ScanCoversFrame(dinfo)) {
        return kJpegFailure;
    }
    dinfo->methods->decompressUiSelect(dinfo);

    SelectHuffmanDecoder(dinfo);
    dinfo->methods->decompressScanSelect = DecompressScanSelect;
    if (JpegSetUpGeometry(dinfo) != 0) {
        return kJpegFailure;
    }
    if (dinfo->doUpsample) {
        for (int ci = 0; ci < dinfo->numComponents; ++ci) {
            if (!UpsamplingSupported(dinfo->compInfo[ci], dinfo->maxHSampFactor,
                                     dinfo->maxVSampFactor)) {
                return kJpegFailure;
            }
        }
    }
    if (dinfo->methods->decompressScanSelect(dinfo) != 0 || AllocDecompressContext(dinfo) != 0) {
        return kJpegFailure;
    }
    if (dinfo->methods->entropyDecodeInit(dinfo) != 0) {
        return kJpegFailure;
    }
    dinfo->rowsDelivered = 0;
    dinfo->whichView = dinfo->doUpsample ? 1 : 0;
    dinfo->mcuRowsDone = 0;
    dinfo->firstGroup = true;
    dinfo->mcuState = 0;
    return 0;
}

int DecompressRowGroup(JpegDecompressInfo *dinfo) {
    TX_ASSERT(dinfo->outputRows[0] != nullptr); // the driver allocates them after init
    bool resuming = dinfo->mcuState == kJpegMcuSuspended;
    if (!resuming && dinfo->mcuRowsDone >= dinfo->mcuRowsInScan) {
        if (dinfo->doUpsample) {
            UpsampleSubGroup(dinfo, 7, 7, false, true);
            CopyUpsampledRows(dinfo);
        }
        return kJpegFinished;
    }
    if (!resuming && dinfo->doUpsample) {
        dinfo->whichView ^= 1;
    }
    int result = DecodeGroup(dinfo, resuming ? dinfo->resumeMcuRowInGroup : 0);
    if (result == kJpegSuspendMcu) {
        return kJpegNeedInput;
    }
    if (result != 0) {
        return kJpegFailure;
    }
    if (!dinfo->doUpsample) {
        CopyOutputRows(dinfo);
        return dinfo->mcuRowsDone >= dinfo->mcuRowsInScan ? kJpegFinished : kJpegRowGroupReady;
    }
    bool first = dinfo->firstGroup;
    if (!first) {
        // The previous group's last sub-group needed this group's first one below it.
        UpsampleSubGroup(dinfo, 9, 7, false, false);
        CopyUpsampledRows(dinfo);
    }
    UpsampleSubGroup(dinfo, 0, 0, first, false);
    for (int sub = 1; sub < 7; ++sub) {
        UpsampleSubGroup(dinfo, sub, sub, false, false);
    }
    dinfo->firstGroup = false;
    return first ? kJpegRowsNone : kJpegRowGroupReady;
}
