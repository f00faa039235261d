// XIE's strip manager and scheduler: 64 MB of client data through a synthetic pass-through
// flo (an ImportClient element whose bytes are re-blocked into strips, an ExportClient element
// that hands them to GetClientData) in 8192-byte PutClientData strips, against a memcpy of the
// same bytes in the same run (the physical limit); the counter vs_memcpy is the ratio of the
// two speeds (goal: at least 0.3).
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/xie/protocol/flo_fixture.h"
#include "tools/bench/xie_bench_support.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

using namespace flo_fixture;

constexpr std::size_t TotalBytes = 64U << 20;
constexpr std::uint32_t Chunk = 8192;

// One run: every chunk put, and what reached the export fetched after each one. Returns the
// bytes that came out.
std::size_t RunFlo(std::vector<std::uint8_t> &source) {
    ClientRec client{};
    client.clientGone = true; // the replies go nowhere
    std::uint8_t request[8];
    const wire::xie::Flo elements[2] = {
        {ImportType, 1},
        {ExportType, 1}
    };
    std::memcpy(request, elements, sizeof elements);
    PhotofloPtr flo = BuildFlo(&client, 2, request, sizeof request);
    flo->runClient = &client;
    flo->reqClient = &client;
    (void)AnalyzeFlo(flo);
    (void)LinkFlo(flo);
    (void)StartupFlo(flo);
    std::size_t out = 0;
    ElementDef *exporter = flo->elements[2];
    for (std::size_t at = 0; at < source.size() && (flo->flags & FLO_ACTIVE) != 0; at += Chunk) {
        // Each piece is a PutClientData request's bytes, read in place.
        (void)flo->reqVec->acceptClientData(flo, flo->elements[1], 0, source.data() + at, Chunk,
                                            at + Chunk >= source.size());
        while (!StripListEmpty(&exporter->outputs[0])) {
            out += exporter->outputs[0].flink->length;
            (void)flo->reqVec->deliverClientData(flo, exporter, 0, Chunk, false);
        }
    }
    (void)ShutdownFlo(flo);
    (void)DestroyFlo(flo);
    FreeFlo(flo);
    return out;
}

void BM_PassThroughFlo(benchmark::State &state) {
    ElementTable[ImportType] = DefineClientElement<1>;
    ElementTable[ExportType] = DefineClientElement<1>;
    AnalyzeTable[ImportType] = AnalyzeImport;
    AnalyzeTable[ExportType] = AnalyzeExport;
    std::vector<std::uint8_t> source(TotalBytes);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(i * 131);
    }
    std::vector<std::uint8_t> target(TotalBytes);
    const xie_bench::Timings t = xie_bench::TimeAgainstLimit(
        state,
        [&] {
            if (RunFlo(source) != TotalBytes) {
                state.SkipWithError("the flo lost bytes");
                return false;
            }
            return true;
        },
        [&] {
            // The physical limit: the same bytes copied once, in 8192-byte pieces as they
            // arrive.
            for (std::size_t at = 0; at < source.size(); at += Chunk) {
                std::memcpy(target.data() + at, source.data() + at, Chunk);
            }
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes));
    state.counters["vs_memcpy"] = t.Ratio();
}

} // namespace

BENCHMARK(BM_PassThroughFlo)->Name("PassThroughFlo64MB")->Unit(benchmark::kMillisecond);

namespace {

// The run walk of a 1000-band ROI over a 4000 x 1000 image: every line's runs, as a process
// element takes them, against one pass over the ROI's runs (the least work that reads them).
void BM_RoiRunWalk(benchmark::State &state) {
    constexpr std::uint32_t Bands = 1000;
    constexpr std::uint32_t Runs = 20;
    std::vector<std::uint8_t> roi(sizeof(RoiRunList));
    for (std::uint32_t b = 0; b < Bands; ++b) {
        const RoiBand band{static_cast<std::int32_t>(b), 1, Runs};
        const std::size_t at = roi.size();
        roi.resize(at + sizeof band + Runs * sizeof(RoiRun));
        std::memcpy(roi.data() + at, &band, sizeof band);
        for (std::uint32_t k = 0; k < Runs; ++k) {
            const RoiRun run{5 + (b + k) % 90, 10 + (b * 7 + k) % 80};
            std::memcpy(roi.data() + at + sizeof band + k * sizeof run, &run, sizeof run);
        }
    }
    const RoiRunList header{
        0, 0, 4000, Bands, Bands * Runs, static_cast<std::uint32_t>(roi.size())};
    std::memcpy(roi.data(), &header, sizeof header);

    FloRuntime runtime{};
    PhotofloRec flo{};
    flo.floTex = &runtime;
    InitStripManager(&flo);
    ElementPtr element = AllocElementDef(2, 4, 0);
    element->bands = 1;
    element->format[0] = BandFormat{BYTE_PIXEL, 0, 0, 8, 4000, Bands, 256, 8, 32000};
    element->inputs[1].bands = 1;
    element->inputs[1].format[0] = BandFormat{RUN_LENGTH, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)AllocElementPrivate(&flo, element, 0, false, false);
    (void)InitProcessDomain(&flo, element, 2, 0, 0);
    BandRec *roiBand = &element->runtime->receptor[1].band[0];
    DataStrip *strip = MakeStrip(&flo, roiBand->format, 0, static_cast<std::uint32_t>(roi.size()),
                                 static_cast<std::uint32_t>(roi.size()), true);
    std::memcpy(strip->data, roi.data(), roi.size());
    AppendStrip(&roiBand->stripList, strip);
    roiBand->maxGlobal = static_cast<std::uint32_t>(roi.size());
    roiBand->available = roiBand->maxGlobal;
    ElementRuntime *rt = element->runtime;
    BandRec *band = &rt->emitter[0];
    const xie_bench::Timings t = xie_bench::TimeAgainstLimit(
        state,
        [&] {
            std::int64_t covered = 0;
            for (std::uint32_t line = 0; line < Bands; ++line) {
                band->current = line;
                (void)rt->domain.setupLine(&flo, element, band, false);
                for (std::int32_t run = rt->domain.nextRun(&flo, rt, band); run != 0;
                     run = rt->domain.nextRun(&flo, rt, band)) {
                    covered += run > 0 ? run : -run;
                }
            }
            benchmark::DoNotOptimize(covered);
            if (covered != std::int64_t{4000} * Bands) {
                state.SkipWithError("the runs do not cover the lines");
                return false;
            }
            return true;
        },
        [&] {
            std::int64_t sum = 0;
            const std::uint8_t *at = roi.data() + sizeof(RoiRunList);
            for (std::uint32_t b = 0; b < Bands; ++b) {
                RoiBand rb;
                std::memcpy(&rb, at, sizeof rb);
                at += sizeof rb;
                for (std::uint32_t k = 0; k < rb.numRuns; ++k, at += sizeof(RoiRun)) {
                    RoiRun run;
                    std::memcpy(&run, at, sizeof run);
                    sum += run.gap + run.length;
                }
            }
            benchmark::DoNotOptimize(sum);
        });
    state.counters["vs_run_scan"] = t.Ratio();
    ResetReceptors(element);
    ResetEmitter(element);
    element->runtime = static_cast<ElementRuntime *>(XieFree(element->runtime));
    (void)ShutdownFlo(&flo);
    (void)FreeElementDef(element);
}

} // namespace

BENCHMARK(BM_RoiRunWalk)->Name("RoiRunWalk1000Bands")->Unit(benchmark::kMicrosecond);
