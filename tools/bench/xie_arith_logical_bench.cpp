// The XIE per-pixel kernels on 2048 x 2048 images, line by line as the elements run them, beside
// a memcpy of the same bytes (the physical limit of a pass over the image) in the same run.
// Each case reports megapixels per second ("MP/s"); xie_pixel_ratios.py turns them into ratios
// against the memcpy cases and against Pillow's ImageChops on the same images.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "xie/elements/arithmetic_logical.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/protocol/xie_flo.h"
#include "xie/protocol/xie_protocol.h"

namespace {

constexpr std::uint32_t SIDE = 2048;
constexpr std::uint64_t PIXELS = std::uint64_t{SIDE} * SIDE;

// The class argument (1 bit, 2 byte, 3 pair, 4 quad, 16 float): its bits per sample and the
// levels its samples take here.
struct ClassSamples {
    std::int64_t pixelClass;
    std::uint32_t bits;
    std::uint32_t levels;
};
constexpr ClassSamples kClassSamples[] = {
    {BIT_PIXEL,  1,  2    },
    {BYTE_PIXEL, 8,  256  },
    {PAIR_PIXEL, 16, 65536},
};
// Quad and float samples.
constexpr ClassSamples kWideSamples{0, 32, 1U << 24};

const ClassSamples &SamplesOf(std::int64_t pixelClass) {
    for (const ClassSamples &samples : kClassSamples) {
        if (samples.pixelClass == pixelClass) {
            return samples;
        }
    }
    return kWideSamples;
}

std::uint32_t BitsOf(std::int64_t pixelClass) {
    return SamplesOf(pixelClass).bits;
}

std::uint32_t LevelsOf(std::int64_t pixelClass) {
    return SamplesOf(pixelClass).levels;
}

// An image of random samples below the class's levels, lines padded to 32 bits.
struct TestImage {
    std::uint32_t pitchBytes;
    std::vector<std::uint32_t> words;

    TestImage(std::int64_t pixelClass, std::uint32_t seed) {
        const std::uint32_t bits = BitsOf(pixelClass);
        pitchBytes = (SIDE * bits + 31) / 32 * 4;
        words.resize(std::size_t{pitchBytes} / 4 * SIDE);
        std::mt19937 random(seed);
        const std::uint32_t levels = LevelsOf(pixelClass);
        auto *bytes = reinterpret_cast<std::uint8_t *>(words.data());
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            std::uint8_t *line = bytes + std::size_t{y} * pitchBytes;
            for (std::uint32_t x = 0; x < SIDE; ++x) {
                const std::uint32_t v = random() % levels;
                switch (pixelClass) {
                case BIT_PIXEL:
                    line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (v << (x % 8)));
                    break;
                case BYTE_PIXEL:
                    line[x] = static_cast<std::uint8_t>(v);
                    break;
                case PAIR_PIXEL: {
                    const auto pair = static_cast<std::uint16_t>(v);
                    std::memcpy(line + 2 * x, &pair, 2);
                    break;
                }
                case QUAD_PIXEL:
                    std::memcpy(line + 4 * x, &v, 4);
                    break;
                default: {
                    const auto value = static_cast<float>(v) / 7.0F;
                    std::memcpy(line + 4 * x, &value, 4);
                    break;
                }
                }
            }
        }
    }
    [[nodiscard]] std::uint8_t *Line(std::uint32_t y) {
        return reinterpret_cast<std::uint8_t *>(words.data()) + std::size_t{y} * pitchBytes;
    }
};

void ReportPixels(benchmark::State &state) {
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(PIXELS) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The physical limit: one memcpy of the image's bytes per pass.
void BM_PixelMemcpy(benchmark::State &state) {
    TestImage in(state.range(0), 1);
    TestImage out(state.range(0), 2);
    const std::size_t bytes = in.words.size() * 4;
    for (auto _ : state) {
        std::memcpy(out.words.data(), in.words.data(), bytes);
        benchmark::ClobberMemory();
    }
    ReportPixels(state);
}
BENCHMARK(BM_PixelMemcpy)->ArgName("class")->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(16);

// Each pass: every line of in through the band's kernel into out.
void RunBand(benchmark::State &state, ArithmeticBandPrivate &band, TestImage &in, TestImage &out) {
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            band.kernel(out.Line(y), in.Line(y), SIDE, 0, &band);
        }
        benchmark::ClobberMemory();
    }
}

// Arithmetic op with a constant on the class of the benchmark's argument; the images from
// seed and seed + 1.
void ArithmeticCase(benchmark::State &state, std::uint8_t op, double constant, std::uint32_t seed) {
    const auto pixelClass = static_cast<std::uint8_t>(state.range(0));
    TestImage in(pixelClass, seed);
    TestImage out(pixelClass, seed + 1);
    ArithmeticBandPrivate band{};
    if (SetupArithmeticBand(&band, pixelClass, LevelsOf(pixelClass), op, false, constant) !=
        KernelSetup::Ready) {
        state.SkipWithError("no kernel");
        return;
    }
    RunBand(state, band, in, out);
    FreeArithmeticBand(&band);
    ReportPixels(state);
}

// Arithmetic Add of a constant: computed per sample, in vector lanes where the compiler can.
void BM_ArithmeticConstant(benchmark::State &state) {
    ArithmeticCase(state, ARITH_ADD, 9.0, 3);
}
BENCHMARK(BM_ArithmeticConstant)->ArgName("class")->Arg(2)->Arg(3)->Arg(4)->Arg(16);

// Arithmetic Mul by a constant: a table read per pixel (a direct kernel for floats).
void BM_ArithmeticTable(benchmark::State &state) {
    ArithmeticCase(state, ARITH_MUL, 0.7, 13);
}
BENCHMARK(BM_ArithmeticTable)->ArgName("class")->Arg(2)->Arg(3)->Arg(4)->Arg(16);

// Byte Mul and Math Sqrt through each byte lookup path (op 4 Mul, 6 Math Sqrt; path 0 words,
// 1 gathers, 2 permutes), as processors with fewer vector instructions run them.
void BM_ByteTablePath(benchmark::State &state) {
    const auto path = static_cast<ByteLookupPath>(state.range(0));
    const bool math = state.range(1) == 6;
    LimitByteLookup(path);
    if (ByteLookupInUse() != path) {
        LimitByteLookup(ByteLookupPath::Permute);
        state.SkipWithError("the processor lacks this path");
        return;
    }
    TestImage in(BYTE_PIXEL, 15);
    TestImage out(BYTE_PIXEL, 16);
    ArithmeticBandPrivate band{};
    const KernelSetup setup =
        math ? SetupMathBand(&band, BYTE_PIXEL, 256, MATH_SQRT)
             : SetupArithmeticBand(&band, BYTE_PIXEL, 256, ARITH_MUL, false, 0.7);
    if (setup != KernelSetup::Ready) {
        LimitByteLookup(ByteLookupPath::Permute);
        state.SkipWithError("no kernel");
        return;
    }
    RunBand(state, band, in, out);
    FreeArithmeticBand(&band);
    LimitByteLookup(ByteLookupPath::Permute);
    ReportPixels(state);
}
BENCHMARK(BM_ByteTablePath)
    ->ArgNames({
        "path", "op"
})
    ->ArgsProduct({{0, 1, 2}, {4, 6}});

// A whole flo as a client runs it: ImportClientPhoto of a byte image, Arithmetic Mul by 0.7
// (op 4) or nothing (op 0), ExportClientPhoto, with the image put in 64 KB PutClientData pieces
// and the export drained after each; the element runtime's own cost beside the kernel's.
class ByteFlo {
  public:
    explicit ByteFlo(std::uint8_t op) {
        Add(ImportPhoto());
        if (op != 0) {
            Add(Arithmetic(op));
        }
        Add(ExportPhoto(static_cast<std::uint16_t>(count_)));
    }
    // Runs the flo over the image; the bytes that came out.
    std::size_t Run(const std::vector<std::uint8_t> &image) {
        ClientRec client{};
        client.clientGone = true;
        std::vector<std::uint8_t> request = bytes_;
        PhotofloPtr flo = BuildFlo(&client, count_, request.data(), request.size());
        std::size_t out = 0;
        if (flo == nullptr) {
            return 0;
        }
        flo->runClient = &client;
        flo->reqClient = &client;
        if (PrepFlo(flo) != 0 && AnalyzeFlo(flo) != 0 && LinkFlo(flo) != 0 &&
            StartupFlo(flo) != 0) {
            ElementDef *exporter = flo->elements[count_];
            constexpr std::size_t chunk = 65536;
            for (std::size_t at = 0; at < image.size() && (flo->flags & FLO_ACTIVE) != 0;
                 at += chunk) {
                const std::size_t n = std::min(chunk, image.size() - at);
                (void)flo->reqVec->acceptClientData(
                    flo, flo->elements[1], 0, const_cast<std::uint8_t *>(image.data()) + at,
                    static_cast<std::uint32_t>(n), at + n >= image.size());
                while (exporter->outputs[0].flink != nullptr &&
                       exporter->outputs[0].flink !=
                           reinterpret_cast<DataStrip *>(&exporter->outputs[0])) {
                    const DataStrip *strip = exporter->outputs[0].flink;
                    out += strip->length - strip->consumed / 8;
                    (void)flo->reqVec->deliverClientData(flo, exporter, 0, 1U << 20, false);
                }
            }
        }
        for (std::uint16_t tag = 1; tag <= flo->floSize; ++tag) {
            ElementDef *element = flo->elements[tag];
            if (element != nullptr && element->prepOps.debrief != nullptr) {
                (void)element->prepOps.debrief(flo, element, 0);
            }
        }
        (void)ShutdownFlo(flo);
        (void)DestroyFlo(flo);
        FreeFlo(flo);
        return out;
    }

  private:
    template <typename T> void Put(std::vector<std::uint8_t> &to, T value) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(&value);
        to.insert(to.end(), p, p + sizeof value);
    }
    void Add(std::vector<std::uint8_t> element) {
        bytes_.insert(bytes_.end(), element.begin(), element.end());
        ++count_;
    }
    std::vector<std::uint8_t> Element(std::uint16_t type, std::vector<std::uint8_t> body) {
        body.resize((body.size() + 3) / 4 * 4);
        std::vector<std::uint8_t> out;
        Put(out, type);
        Put(out, static_cast<std::uint16_t>(1 + body.size() / 4));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    std::vector<std::uint8_t> ImportPhoto() {
        std::vector<std::uint8_t> b = {0, 1, 0, 0};
        for (std::uint32_t v : {SIDE, 0U, 0U, SIDE, 0U, 0U, 256U, 0U, 0U}) {
            Put(b, v);
        }
        Put(b, std::uint16_t{2}); // UNCOMPRESSED-SINGLE, MSFirst, 8 bits, byte-padded lines
        Put(b, std::uint16_t{2});
        b.insert(b.end(), {2, 2, 8, 0, 1, 0, 0, 0});
        return Element(2, b);
    }
    std::vector<std::uint8_t> Arithmetic(std::uint8_t op) {
        std::vector<std::uint8_t> b;
        Put(b, std::uint16_t{1});
        Put(b, std::uint16_t{0});
        Put(b, std::int32_t{0});
        Put(b, std::int32_t{0});
        Put(b, std::uint16_t{0});
        b.push_back(op);
        b.push_back(1);
        for (int i = 0; i < 3; ++i) {
            Put(b, 0.7F);
        }
        return Element(9, b);
    }
    std::vector<std::uint8_t> ExportPhoto(std::uint16_t src) {
        std::vector<std::uint8_t> b;
        Put(b, src);
        b.insert(b.end(), {1, 0});
        Put(b, std::uint16_t{2});
        Put(b, std::uint16_t{1});
        b.insert(b.end(), {2, 2, 8, 1});
        return Element(31, b);
    }

    std::vector<std::uint8_t> bytes_;
    std::uint16_t count_ = 0;
};

void BM_ByteFlo(benchmark::State &state) {
    if (!InitTechniques()) {
        state.SkipWithError("no techniques");
        return;
    }
    TestImage in(BYTE_PIXEL, 17);
    const std::vector<std::uint8_t> image(reinterpret_cast<const std::uint8_t *>(in.words.data()),
                                          reinterpret_cast<const std::uint8_t *>(in.words.data()) +
                                              in.words.size() * 4);
    ByteFlo flo(static_cast<std::uint8_t>(state.range(1)));
    for (auto _ : state) {
        if (flo.Run(image) != image.size()) {
            state.SkipWithError("the flo lost bytes");
            break;
        }
    }
    ReportPixels(state);
}
BENCHMARK(BM_ByteFlo)->ArgNames({"class", "op"})->Args({2, 0})->Args({2, ARITH_MUL});

// Arithmetic with a second source: op 1 Add (saturating), 2 Sub (clipped at 0).
void BM_ArithmeticSources(benchmark::State &state) {
    const auto pixelClass = static_cast<std::uint8_t>(state.range(0));
    const auto op = static_cast<std::uint8_t>(state.range(1));
    TestImage a(pixelClass, 5);
    TestImage b(pixelClass, 6);
    TestImage out(pixelClass, 7);
    ArithmeticBandPrivate band{};
    if (SetupArithmeticBand(&band, pixelClass, LevelsOf(pixelClass), op, true, 0.0) !=
        KernelSetup::Ready) {
        state.SkipWithError("no kernel");
        return;
    }
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            band.sourcesKernel(out.Line(y), a.Line(y), b.Line(y), SIDE, 0, &band);
        }
        benchmark::ClobberMemory();
    }
    FreeArithmeticBand(&band);
    ReportPixels(state);
}
BENCHMARK(BM_ArithmeticSources)
    ->ArgNames({"class", "op"})
    ->Args({2, ARITH_ADD})
    ->Args({2, ARITH_SUB})
    ->Args({3, ARITH_ADD})
    ->Args({4, ARITH_ADD})
    ->Args({16, ARITH_ADD});

// Logical Xor with a constant word, whole lines.
void BM_LogicalConstant(benchmark::State &state) {
    const auto pixelClass = static_cast<std::uint8_t>(state.range(0));
    TestImage in(pixelClass, 8);
    TestImage out(pixelClass, 9);
    const LogicalLineKernel kernel = LogicalLineKernelFor(6, false);
    const std::uint32_t operand = LogicalConstantWord(LevelsOf(pixelClass), 0x5A);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            kernel(reinterpret_cast<std::uint32_t *>(out.Line(y)),
                   reinterpret_cast<const std::uint32_t *>(in.Line(y)), &operand,
                   in.pitchBytes * 8);
        }
        benchmark::ClobberMemory();
    }
    ReportPixels(state);
}
BENCHMARK(BM_LogicalConstant)->ArgName("class")->Arg(1)->Arg(2)->Arg(3)->Arg(4);

// Logical with a second source: op 1 And.
void BM_LogicalSources(benchmark::State &state) {
    const auto pixelClass = static_cast<std::uint8_t>(state.range(0));
    TestImage a(pixelClass, 10);
    TestImage b(pixelClass, 11);
    TestImage out(pixelClass, 12);
    const LogicalLineKernel kernel = LogicalLineKernelFor(1, true);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            kernel(reinterpret_cast<std::uint32_t *>(out.Line(y)),
                   reinterpret_cast<const std::uint32_t *>(a.Line(y)),
                   reinterpret_cast<const std::uint32_t *>(b.Line(y)), a.pitchBytes * 8);
        }
        benchmark::ClobberMemory();
    }
    ReportPixels(state);
}
BENCHMARK(BM_LogicalSources)->ArgName("class")->Arg(1)->Arg(2)->Arg(3)->Arg(4);

} // namespace
