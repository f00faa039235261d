// Convolve and Geometry in a running flo whose source arrives a few lines at a time: output
// lines must leave the element as soon as the source rows they read are there (long before
// the band is complete), the rows above them must be released, and the pixels must equal
// those of the whole band computed at once.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/client.h"
#include "tests/xie/elements/band_format.h"
#include "tests/xie/elements/element_fixture.h"
#include "xie/elements/geometry.h"
#include "xie/protocol/strips.h"

namespace {

using element_fixture::ElementFlo;

constexpr std::uint32_t Width = 2048; // 4 lines to a strip: lines leave in small strips

std::vector<std::uint8_t> Pattern(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height);
    std::uint32_t x = 11;
    for (auto &b : bytes) {
        x = x * 1103515245U + 12345U;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    return bytes;
}

// What the run looked like after each piece of source: source lines that had reached the
// element, lines it had produced, lines the export held, and source lines it still held.
struct Step {
    std::uint32_t received;
    std::uint32_t produced;
    std::uint32_t exported;
    std::uint32_t held;
};

class StreamingWindows : public ElementFlo {
  protected:
    void TearDown() override {
        End();
        ElementFlo::TearDown();
    }
    void End() {
        if (flo_ != nullptr) {
            (void)ShutdownFlo(flo_);
            (void)DestroyFlo(flo_);
        }
        Free();
    }

    // Runs source -> element -> ExportClientPhoto, putting chunk lines per PutClientData;
    // returns the exported bytes (outWidth per line).
    std::vector<std::uint8_t> Run(const std::vector<std::uint8_t> &element,
                                  const std::vector<std::uint8_t> &image, std::uint32_t height,
                                  std::uint32_t chunk, std::vector<Step> &steps) {
        client_.clientGone = true; // ExportAvailable goes nowhere; the strips hold the data
        Build({Photo(256, Width, height), element, Export(2)});
        EXPECT_EQ(Code(), 0);
        flo_->runClient = &client_;
        flo_->reqClient = &client_;
        EXPECT_EQ(AnalyzeFlo(flo_), 1);
        EXPECT_EQ(LinkFlo(flo_), 1);
        EXPECT_EQ(StartupFlo(flo_), 1);
        const std::size_t pitch = Width;
        for (std::uint32_t y = 0; y < height && !FloError(flo_); y += chunk) {
            const std::uint32_t lines = std::min(chunk, height - y);
            // The request's bytes are gone when it returns, as on the wire.
            std::vector<std::uint8_t> request(
                image.begin() + static_cast<std::ptrdiff_t>(y * pitch),
                image.begin() + static_cast<std::ptrdiff_t>((y + lines) * pitch));
            (void)flo_->reqVec->acceptClientData(flo_, Element(1), 0, request.data(),
                                                 static_cast<std::uint32_t>(request.size()),
                                                 y + lines >= height);
            ElementRuntime *rt = Element(2)->runtime;
            const BandRec &in = rt->receptor[0].band[0];
            steps.push_back(
                {in.maxGlobal, rt->emitter[0].current,
                 static_cast<std::uint32_t>(Exported().size() / Element(2)->format[0].width),
                 in.maxGlobal - in.minGlobal});
        }
        EXPECT_EQ(Code(), 0);
        return Exported();
    }

    std::vector<std::uint8_t> Exported() const {
        std::vector<std::uint8_t> held;
        StripList *list = &flo_->elements[3]->outputs[0];
        for (DataStrip *s = list->flink; s != ListHead(list); s = s->flink) {
            held.insert(held.end(), s->data, s->data + s->length);
        }
        return held;
    }

    std::vector<std::uint8_t> Convolve(std::uint32_t size, const std::vector<float> &kernel,
                                       float constant) const {
        element_fixture::Writer w = W();
        w.H(1).Pad(2).L(0).L(0).H(0).B(7).B(static_cast<std::uint8_t>(size)).H(2).H(3);
        for (const float weight : kernel) {
            w.F(weight);
        }
        w.F(constant).F(constant).F(constant);
        return w.Element(20);
    }

    std::vector<std::uint8_t> Geometry(std::uint32_t width, std::uint32_t height,
                                       const double (&m)[6], std::uint16_t technique) const {
        element_fixture::Writer w = W();
        w.H(1).B(7).Pad(1).L(width).L(height);
        for (const double c : m) {
            w.F(static_cast<float>(c));
        }
        w.F(5).F(5).F(5).H(technique).H(0);
        return w.Element(22);
    }
};

TEST_F(StreamingWindows, ConvolveLinesFollowTheSource) {
    constexpr std::uint32_t Height = 40;
    const std::vector<std::uint8_t> image = Pattern(Width, Height);
    for (const std::uint32_t size : {3U, 5U}) {
        std::vector<float> kernel(std::size_t{size} * size);
        for (std::size_t i = 0; i < kernel.size(); ++i) {
            kernel[i] = static_cast<float>(i % 7) / 16.0F - 0.1F;
        }
        std::vector<Step> steps;
        const std::vector<std::uint8_t> got =
            Run(Convolve(size, kernel, 9.0F), image, Height, 3, steps);
        const BandFormat format = Format(BYTE_PIXEL, 256, Width, Height);
        std::vector<std::uint8_t> want(image.size());
        ASSERT_TRUE(ConvolveLines(format, kernel.data(), size, 9.0F, image.data(), want.data()));
        EXPECT_EQ(got, want) << size << " x " << size;
        // Every output line whose window has arrived is computed, those that fill a strip
        // have reached the export, and only the next line's window is kept.
        const std::uint32_t n = size / 2;
        for (const Step &step : steps) {
            if (step.received == Height) {
                break;
            }
            EXPECT_EQ(step.produced, step.received > n ? step.received - n : 0)
                << "after " << step.received << " lines";
            EXPECT_GE(step.exported + 4, step.produced) << "after " << step.received;
            EXPECT_LE(step.held, 2 * n) << "after " << step.received;
        }
        EXPECT_GT(steps[steps.size() / 2].exported, 0U);
        EXPECT_EQ(steps.back().produced, Height);
        EXPECT_EQ(steps.back().held, 0U);
        End();
    }
}

TEST_F(StreamingWindows, GeometryLinesFollowTheSource) {
    constexpr std::uint32_t Height = 48;
    const std::vector<std::uint8_t> image = Pattern(Width, Height);
    const struct {
        const char *name;
        double m[6];
        std::uint16_t technique;
        std::uint32_t outWidth;
        std::uint32_t outHeight;
        bool streams; // output before the last piece of source
    } cases[] = {
        {"nearest shift",       {1, 0, 0, 1, 3, 2.5},          12, Width,     Height,     true },
        {"bilinear half scale", {1, 0, 0, 0.5, 0.25, 0.25},    8,  Width,     2 * Height, true },
        {"bilinear shear",      {1, 0.5, 1.0 / 256, 1, 0, 0},  8,  Width,     Height,     true },
        {"nearest slant",       {1, 0, -1.0 / 128, 1, 0, 16},  12, Width,     Height,     true },
        {"antialias halving",   {2, 0, 0, 2, 0, 0},            2,  Width / 2, Height / 2, true },
        {"antialias slant",     {2, 0.25, 1.0 / 512, 2, 0, 0}, 2,  Width / 2, Height / 2, true },
        {"vertical flip",       {1, 0, 0, -1, 0, Height - 1},  12, Width,     Height,     false},
    };
    for (const auto &c : cases) {
        std::vector<Step> steps;
        const std::vector<std::uint8_t> got =
            Run(Geometry(c.outWidth, c.outHeight, c.m, c.technique), image, Height, 4, steps);
        GeometrySetup setup{};
        for (int i = 0; i < 6; ++i) {
            setup.coefficients[i] = static_cast<float>(c.m[i]);
        }
        setup.constant = 5;
        setup.technique = c.technique;
        const BandFormat source = Format(BYTE_PIXEL, 256, Width, Height);
        const BandFormat output = Format(BYTE_PIXEL, 256, c.outWidth, c.outHeight);
        std::vector<std::uint8_t> want(std::size_t{output.pitch / 8} * c.outHeight);
        ASSERT_TRUE(GeometryLines(setup, source, output, image.data(), want.data()));
        EXPECT_EQ(got, want) << c.name;
        ASSERT_GE(steps.size(), 3U);
        const Step &middle = steps[steps.size() / 2];
        if (c.streams) {
            EXPECT_GT(middle.produced, 0U) << c.name;
            EXPECT_GT(middle.exported, 0U) << c.name;
            EXPECT_LT(middle.held, Height / 2) << c.name << ": rows above are released";
        } else {
            EXPECT_EQ(steps[steps.size() - 2].produced, 0U) << c.name;
        }
        EXPECT_EQ(steps.back().produced, c.outHeight) << c.name;
        EXPECT_EQ(steps.back().held, 0U) << c.name;
        End();
    }
}

} // namespace
