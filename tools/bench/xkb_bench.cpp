// The keyboard extension's start-up keymap and core-map conversion.
//
// BM_StartupKeymap: what start-up does with a keymap (keymap source written through libxkbfile,
// xkbcomp run, compiled keymap read and bridged into the server's records) beside
// BM_CompilerAlone, the same xkbcomp run on the same source, which is the physical limit. The
// "ours/compiler" counter of BM_StartupKeymapRatio alternates the two in one run and prints
// the ratio of their total times (goal: at most 1.2).
// BM_UpdateCore: rebuilding the core keysym and modifier maps of 248 keys from the description.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/input/input_device.h"
#include "core/resources/atom.h"
#include "os/alloc.h"
#include "xkb/keymap/compiler.h"
#include "xkb/keymap/device.h"
#include "xkb/init.h"
#include "xkb/keymap/load.h"
#include "xkb/utils.h"

namespace {

char kKeycodes[] = "xfree86+aliases(qwerty)";
char kTypes[] = "complete";
char kCompat[] = "complete";
char kSymbols[] = "pc+us";
char kGeometry[] = "pc(pc104)";

KeymapComponentNames Names() {
    return {nullptr, kKeycodes, kTypes, kCompat, kSymbols, kGeometry};
}

// The source the server writes for those names, kept for the compiler-alone runs.
std::string SourceFile() {
    static std::string path;
    if (path.empty()) {
        path = XkbPrivateDirectory() + "/bench-source.xkb";
        std::FILE *file = std::fopen(path.c_str(), "w");
        (void)XkbLibraryWriteKeymapSource(file, Names(), nullptr, XKM_ALL_MASK, 0);
        std::fclose(file);
    }
    return path;
}

bool CompilerAlone() {
    const std::string output = XkbPrivateDirectory() + "/bench-alone.xkm";
    const bool ok = XkbRunCompiler(XkbComponentKeymapArguments(output), SourceFile().c_str());
    std::remove(output.c_str());
    return ok;
}

bool StartupKeymap() {
    InputDevice device{};
    KeymapComponentNames names = Names();
    XkbLoadResult result{};
    char name[1024];
    const unsigned loaded =
        XkbLoadKeymap(&device, &names, XKM_ALL_MASK, 0, &result, name, sizeof name);
    XkbReleaseKeyboard(result.desc, XKB_ALL_COMPONENTS_MASK, true);
    return loaded != 0;
}

// Runs the step on every iteration; the first failure ends the run with the error.
void RunEach(benchmark::State &state, bool (*step)(), const char *error) {
    InitAtoms();
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError(error);
            break;
        }
    }
}

void BM_CompilerAlone(benchmark::State &state) {
    RunEach(state, CompilerAlone, "xkbcomp failed");
}

void BM_StartupKeymap(benchmark::State &state) {
    RunEach(state, StartupKeymap, "keymap load failed");
}

void BM_StartupKeymapRatio(benchmark::State &state) {
    InitAtoms();
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration compiler{};
    for (auto _ : state) {
        auto start = Clock::now();
        if (!StartupKeymap()) {
            state.SkipWithError("keymap load failed");
            break;
        }
        auto middle = Clock::now();
        if (!CompilerAlone()) {
            state.SkipWithError("xkbcomp failed");
            break;
        }
        ours += middle - start;
        compiler += Clock::now() - middle;
    }
    if (compiler.count() > 0) {
        state.counters["ours/compiler"] =
            static_cast<double>(ours.count()) / static_cast<double>(compiler.count());
        state.counters["ours_ms"] =
            std::chrono::duration<double, std::milli>(ours).count() / state.iterations();
        state.counters["compiler_ms"] =
            std::chrono::duration<double, std::milli>(compiler).count() / state.iterations();
    }
}

void BM_UpdateCore(benchmark::State &state) {
    InitAtoms();
    // Keys 8..255, two letters each, as the core map of a start-up without a keymap.
    std::vector<std::uint32_t> map;
    for (int key = 8; key <= 255; ++key) {
        map.push_back('a' + key % 26);
        map.push_back('A' + key % 26);
    }
    KeySymsRec syms{map.data(), 8, 255, 2};
    std::uint8_t modifiers[256] = {};
    modifiers[50] = 0x01;
    modifiers[62] = 0x01;
    modifiers[37] = 0x04;
    XkbEnabled = true;
    InputDevice device{};
    if (!InitKeyClass(&device, &syms, modifiers)) {
        state.SkipWithError("no key class");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(UpdateCore(&device, false));
    }
    state.SetItemsProcessed(state.iterations() * 248);
    XkbFreeDeviceInfo(device.key->xkbInfo);
    ServerFree(device.key->curKeySyms.map);
    ServerFree(device.key->modifierKeyMap);
    ServerFree(device.key);
    XkbEnabled = false;
}

BENCHMARK(BM_CompilerAlone)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartupKeymap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartupKeymapRatio)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UpdateCore)->Unit(benchmark::kMicrosecond);

} // namespace
