// Upsampling of one sub-group of a component's decoded rows to full size.
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"

namespace {

void UpsampleFullSize(JpegDecompressInfo *dinfo, int component, const JpegSampleRow *input,
                      JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = dinfo->compInfo[component];
    for (int row = 0; row < comp.vSampFactor; ++row) {
        std::memcpy(output[outRow + row], input[row], comp.paddedCompWidth);
    }
}

// Triangle filter: each output sample 3/4 of the nearer input and 1/4 of the other one.
void UpsampleH2V1(JpegDecompressInfo *dinfo, int component, const JpegSampleRow *input,
                  JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = dinfo->compInfo[component];
    std::uint32_t width = comp.paddedCompWidth;
    for (int row = 0; row < comp.vSampFactor; ++row) {
        const JpegSample *in = input[row];
        JpegSample *out = output[outRow + row];
        out[0] = in[0];
        for (std::uint32_t x = 0; x + 1 < width; ++x) {
            int a = in[x];
            int b = in[x + 1];
            out[2 * x + 1] = static_cast<JpegSample>((3 * a + b + 2) >> 2);
            out[2 * x + 2] = static_cast<JpegSample>((a + 3 * b + 2) >> 2);
        }
        out[2 * width - 1] = in[width - 1];
    }
}

// Triangle filter in both directions: column sums of 3 x the nearer row and 1 x the farther
// one (the row above for the upper output row, the row below for the lower), then the
// horizontal filter on those sums.
void UpsampleH2V2(JpegDecompressInfo *dinfo, int component, const JpegSampleRow *input,
                  JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = dinfo->compInfo[component];
    std::uint32_t width = comp.paddedCompWidth;
    for (int row = 0; row < comp.vSampFactor; ++row) {
        for (int half = 0; half < 2; ++half) {
            const JpegSample *near = input[row];
            const JpegSample *far = input[half == 0 ? row - 1 : row + 1];
            JpegSample *out = output[outRow + 2 * row + half];
            int current = 3 * near[0] + far[0];
            out[0] = static_cast<JpegSample>((4 * current + 8) >> 4);
            for (std::uint32_t x = 0; x + 1 < width; ++x) {
                int next = 3 * near[x + 1] + far[x + 1];
                out[2 * x + 1] = static_cast<JpegSample>((3 * current + next + 8) >> 4);
                out[2 * x + 2] = static_cast<JpegSample>((current + 3 * next + 8) >> 4);
                current = next;
            }
            out[2 * width - 1] = static_cast<JpegSample>((4 * current + 8) >> 4);
        }
    }
}

void UpsampleIntegral(JpegDecompressInfo *dinfo, int component, const JpegSampleRow *input,
                      JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = dinfo->compInfo[component];
    int hExpand = dinfo->maxHSampFactor / comp.hSampFactor;
    int vExpand = dinfo->maxVSampFactor / comp.vSampFactor;
    for (int row = 0; row < comp.vSampFactor; ++row) {
        const JpegSample *in = input[row];
        JpegSample *first = output[outRow + row * vExpand];
        for (std::uint32_t x = 0; x < comp.paddedCompWidth; ++x) {
            std::memset(first + x * std::uint32_t(hExpand), in[x], std::size_t(hExpand));
        }
        for (int copy = 1; copy < vExpand; ++copy) {
            std::memcpy(output[outRow + row * vExpand + copy], first, dinfo->paddedWidth);
        }
    }
}

} // namespace

bool UpsamplingSupported(const JpegComponentInfo &comp, int maxH, int maxV) {
    return maxH % comp.hSampFactor == 0 && maxV % comp.vSampFactor == 0;
}

void SelectUpsamplers(JpegDecompressInfo *dinfo) {
    for (int ci = 0; ci < dinfo->numComponents; ++ci) {
        const JpegComponentInfo &comp = dinfo->compInfo[ci];
        int maxH = dinfo->maxHSampFactor;
        int maxV = dinfo->maxVSampFactor;
        JpegUpsampleMethod method = UpsampleIntegral;
        if (comp.hSampFactor == maxH && comp.vSampFactor == maxV) {
            method = UpsampleFullSize;
        } else if (comp.hSampFactor * 2 == maxH && comp.vSampFactor == maxV) {
            method = UpsampleH2V1;
        } else if (comp.hSampFactor * 2 == maxH && comp.vSampFactor * 2 == maxV) {
            method = UpsampleH2V2;
        }
        dinfo->methods->upsample[ci] = method;
    }
}
