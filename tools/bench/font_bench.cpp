// QueryFont's character information for the 65536 characters of the Unicode "fixed" font
// (the metrics fetched row by row from the font library, then written into the reply), beside
// its limit: a copy of a reply of the same size. Both print bytes per second; the ratio of
// "QueryFontReply" to "CopySameBytes" is how far the reply is from the memory's own speed.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/fonts/font.h"
#include "core/fonts/font_management.h"
#include "core/fonts/font_path.h"
#include "core/resources/atom.h"
#include "fonts/font_library.h"

namespace {

constexpr char FontFolder[] = "/usr/share/fonts/X11/misc";
constexpr char FontName[] = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1";

// The font opened straight from its element (no client, no resource), or null.
FontRecord *OpenBenchFont() {
    static FontRecord *font = nullptr;
    if (font != nullptr) {
        return font;
    }
    InitAtoms();
    InitFonts();
    std::vector<std::uint8_t> names{static_cast<std::uint8_t>(sizeof FontFolder - 1)};
    names.insert(names.end(), FontFolder, FontFolder + sizeof FontFolder - 1);
    int bad = 0;
    if (SetFontPathElements(1, names.data(), names.size(), &bad) != 0) {
        return nullptr;
    }
    FontPathElement *element = fontPathElements[0];
    LibraryFont *library = nullptr;
    char *alias = nullptr;
    const int status = FontPathElementType(element->type)
                           ->OpenElementFont(nullptr, element, 0, FontName, sizeof FontName - 1,
                                             FontGlyphFormat(), FontGlyphFormatMask(), 1,
                                             &library, &alias, nullptr);
    if (status != FontStatusSuccessful || library == nullptr) {
        return nullptr;
    }
    font = WrapLibraryFont(library);
    return font;
}

// The font, or null with the benchmark's error set.
FontRecord *OpenBenchFont(benchmark::State &state) {
    FontRecord *font = OpenBenchFont();
    if (font == nullptr) {
        state.SkipWithError("the Unicode fixed font of xfonts-base did not open");
    }
    return font;
}

std::vector<std::uint8_t> ReplyBuffer(const FontRecord *font) {
    return std::vector<std::uint8_t>(60 + 8 * font->info.properties.size() +
                                     12 * QueryFontCharacterCount(font));
}

void BM_QueryFontReply(benchmark::State &state) {
    FontRecord *font = OpenBenchFont(state);
    if (font == nullptr) {
        return;
    }
    std::vector<std::uint8_t> reply = ReplyBuffer(font);
    const auto characters = static_cast<std::uint32_t>(QueryFontCharacterCount(font));
    for (auto _ : state) {
        QueryFont(font, reply.data() + 8, characters);
        benchmark::DoNotOptimize(reply.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
    state.SetLabel(std::to_string(characters) + " characters");
}

void BM_CopySameBytes(benchmark::State &state) {
    FontRecord *font = OpenBenchFont(state);
    if (font == nullptr) {
        return;
    }
    std::vector<std::uint8_t> reply = ReplyBuffer(font);
    std::vector<std::uint8_t> source(reply.size(), 0x5a);
    for (auto _ : state) {
        std::memcpy(reply.data(), source.data(), reply.size());
        benchmark::DoNotOptimize(reply.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}

BENCHMARK(BM_QueryFontReply);
BENCHMARK(BM_CopySameBytes);

} // namespace
