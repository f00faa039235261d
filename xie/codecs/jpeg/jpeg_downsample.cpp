// Downsampling of one sub-group of full-size rows into a component's sampled rows.
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"

namespace {

void DownsampleFullSize(JpegCompressInfo *cinfo, int component, const JpegSampleRow *input,
                        JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = cinfo->compInfo[component];
    for (int row = 0; row < comp.vSampFactor; ++row) {
        std::memcpy(output[outRow + row], input[row], comp.paddedCompWidth);
    }
}

void DownsampleH2V1(JpegCompressInfo *cinfo, int component, const JpegSampleRow *input,
                    JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = cinfo->compInfo[component];
    for (int row = 0; row < comp.vSampFactor; ++row) {
        const JpegSample *in = input[row];
        JpegSample *out = output[outRow + row];
        for (std::uint32_t x = 0; x < comp.paddedCompWidth; ++x) {
            out[x] = static_cast<JpegSample>((in[2 * x] + in[2 * x + 1] + 1) >> 1);
        }
    }
}

void DownsampleH2V2(JpegCompressInfo *cinfo, int component, const JpegSampleRow *input,
                    JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = cinfo->compInfo[component];
    for (int row = 0; row < comp.vSampFactor; ++row) {
        const JpegSample *in0 = input[2 * row];
        const JpegSample *in1 = input[2 * row + 1];
        JpegSample *out = output[outRow + row];
        for (std::uint32_t x = 0; x < comp.paddedCompWidth; ++x) {
            out[x] = static_cast<JpegSample>(
                (in0[2 * x] + in0[2 * x + 1] + in1[2 * x] + in1[2 * x + 1] + 2) >> 2);
        }
    }
}

void DownsampleIntegral(JpegCompressInfo *cinfo, int component, const JpegSampleRow *input,
                        JpegSampleArray output, int outRow) {
    const JpegComponentInfo &comp = cinfo->compInfo[component];
    int hExpand = cinfo->maxHSampFactor / comp.hSampFactor;
    int vExpand = cinfo->maxVSampFactor / comp.vSampFactor;
    int count = hExpand * vExpand;
    for (int row = 0; row < comp.vSampFactor; ++row) {
        JpegSample *out = output[outRow + row];
        for (std::uint32_t x = 0; x < comp.paddedCompWidth; ++x) {
            int sum = 0;
            for (int dy = 0; dy < vExpand; ++dy) {
                const JpegSample *in = input[row * vExpand + dy] + x * hExpand;
                for (int dx = 0; dx < hExpand; ++dx) {
                    sum += in[dx];
                }
            }
            out[x] = static_cast<JpegSample>((sum + count / 2) / count);
        }
    }
}

} // namespace

bool DownsamplingSupported(const JpegComponentInfo &comp, int maxH, int maxV) {
    return maxH % comp.hSampFactor == 0 && maxV % comp.vSampFactor == 0;
}

void SelectDownsamplers(JpegCompressInfo *cinfo) {
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        const JpegComponentInfo &comp = cinfo->compInfo[ci];
        int maxH = cinfo->maxHSampFactor;
        int maxV = cinfo->maxVSampFactor;
        JpegDownsampleMethod method = DownsampleIntegral;
        if (comp.hSampFactor == maxH && comp.vSampFactor == maxV) {
            method = DownsampleFullSize;
        } else if (comp.hSampFactor * 2 == maxH && comp.vSampFactor == maxV) {
            method = DownsampleH2V1;
        } else if (comp.hSampFactor * 2 == maxH && comp.vSampFactor * 2 == maxV) {
            method = DownsampleH2V2;
        }
        cinfo->methods->downsample[ci] = method;
    }
}
