// The JPEG codec against Debian's libjpeg on the same images: baseline, quality 75, integer
// DCT, no colour conversion on either side (components in, components out), triangle
// upsampling on decode.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include "tests/xie/codecs/jpeg_test_support.h"

namespace {

struct Scene {
    jpegtest::Image image;
    std::vector<std::uint8_t> interleaved; // the same samples, pixel by pixel, for libjpeg
    int h0;                                // luma sampling factors
    int v0;
};

Scene MakeScene(std::uint32_t width, std::uint32_t height, int components, int h0, int v0) {
    Scene scene{jpegtest::Image::Make(width, height, components), {}, h0, v0};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                double value = 128 + 60 * std::sin(0.05 * x + c) +
                               40 * std::cos(0.03 * y * (c + 1)) + 15 * std::sin(0.9 * (x + 2 * y));
                auto sample = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
                scene.image.At(c, x, y) = sample;
                scene.interleaved.push_back(sample);
            }
        }
    }
    return scene;
}

const Scene &Colour() {
    static const Scene scene = MakeScene(1024, 768, 3, 2, 2);
    return scene;
}

const Scene &Grey() {
    static const Scene scene = MakeScene(1024, 768, 1, 1, 1);
    return scene;
}

std::vector<std::uint8_t> OursEncode(const Scene &scene) {
    jpegtest::EncodeOptions options;
    options.h[0] = scene.h0;
    options.v[0] = scene.v0;
    return jpegtest::Encode(scene.image, options).stream;
}

std::vector<std::uint8_t> LibjpegEncode(const Scene &scene) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = scene.image.width;
    cinfo.image_height = scene.image.height;
    int components = scene.image.Components();
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.comp_info[0].h_samp_factor = scene.h0;
    cinfo.comp_info[0].v_samp_factor = scene.v0;
    jpeg_start_compress(&cinfo, TRUE);
    std::size_t stride = std::size_t(scene.image.width) * std::size_t(components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(scene.interleaved.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> stream(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return stream;
}

std::size_t LibjpegDecode(const std::vector<std::uint8_t> &stream, std::vector<std::uint8_t> *out) {
    jpeg_decompress_struct dinfo{};
    jpeg_error_mgr jerr{};
    dinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, stream.data(), stream.size());
    jpeg_read_header(&dinfo, TRUE);
    dinfo.out_color_space = dinfo.jpeg_color_space; // no conversion
    dinfo.dct_method = JDCT_ISLOW;
    dinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&dinfo);
    std::size_t stride = std::size_t(dinfo.output_width) * std::size_t(dinfo.output_components);
    out->resize(stride * dinfo.output_height);
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = out->data() + dinfo.output_scanline * stride;
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    return out->size();
}

// Encodes the scene with the encoder on every iteration; the stream's size and pixels a second.
void MeasureEncode(benchmark::State &state, const Scene &(*scene)(),
                   std::vector<std::uint8_t> (*encode)(const Scene &)) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> stream = encode(scene());
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["stream_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * std::int64_t(scene().image.width) *
                            std::int64_t(scene().image.height));
}

void BM_EncodeOurs(benchmark::State &state, const Scene &(*scene)()) {
    MeasureEncode(state, scene, OursEncode);
}

void BM_EncodeLibjpeg(benchmark::State &state, const Scene &(*scene)()) {
    MeasureEncode(state, scene, LibjpegEncode);
}

// Both decoders read the same stream (libjpeg's); our decoder is fed through its 4096-byte
// window as the element does.
void BM_DecodeOurs(benchmark::State &state, const Scene &(*scene)()) {
    std::vector<std::uint8_t> stream = LibjpegEncode(scene());
    for (auto _ : state) {
        jpegtest::DecodeResult result = jpegtest::Decode(stream);
        if (result.status != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(result.image.planes.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(scene().image.width) *
                            std::int64_t(scene().image.height));
}

void BM_DecodeLibjpeg(benchmark::State &state, const Scene &(*scene)()) {
    std::vector<std::uint8_t> stream = LibjpegEncode(scene());
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LibjpegDecode(stream, &out));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(scene().image.width) *
                            std::int64_t(scene().image.height));
}

BENCHMARK_CAPTURE(BM_EncodeOurs, colour_420_1024x768, Colour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLibjpeg, colour_420_1024x768, Colour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeOurs, grey_1024x768, Grey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLibjpeg, grey_1024x768, Grey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOurs, colour_420_1024x768, Colour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeLibjpeg, colour_420_1024x768, Colour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOurs, grey_1024x768, Grey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeLibjpeg, grey_1024x768, Grey)->Unit(benchmark::kMillisecond);

} // namespace
