// PasteUp: an output of its own size from a per-band constant and tiles pasted in list order
// (later tiles cover earlier ones), clipped to the output. Output goes line by line; a tile's
// lines are taken only while the output is inside the tile, so the scheduler waits only on the
// tiles the next pasted line needs (interest bits) and never on the lines of a tile above the
// output (threshold).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/paste_histogram_dither.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/numeric.h"
#include "xie/protocol/xie_codes.h"

namespace {

using FillProc = void (*)(std::uint8_t *line, float value, std::uint32_t constant,
                          std::uint32_t width);
using CopyProc = void (*)(const std::uint8_t *source, std::uint32_t sourceX, std::uint8_t *out,
                          std::uint32_t outX, std::uint32_t count);

template <typename Sample> struct Samples {
    static void Fill(std::uint8_t *line, float value, std::uint32_t constant, std::uint32_t width) {
        auto *samples = reinterpret_cast<Sample *>(line);
        if constexpr (std::is_same_v<Sample, float>) {
            std::fill(samples, samples + width, value);
        } else {
            std::fill(samples, samples + width, static_cast<Sample>(constant));
        }
    }
    static void Copy(const std::uint8_t *source, std::uint32_t sourceX, std::uint8_t *out,
                     std::uint32_t outX, std::uint32_t count) {
        std::memcpy(out + std::size_t{outX} * sizeof(Sample),
                    source + std::size_t{sourceX} * sizeof(Sample),
                    std::size_t{count} * sizeof(Sample));
    }
};

void FillBits(std::uint8_t *line, float, std::uint32_t constant, std::uint32_t width) {
    std::memset(line, constant != 0 ? 0xFF : 0, std::size_t{BitWords(width)} * 4);
}

void CopyBits(const std::uint8_t *source, std::uint32_t sourceX, std::uint8_t *out,
              std::uint32_t outX, std::uint32_t count) {
    const auto *from = reinterpret_cast<const std::uint32_t *>(source);
    auto *to = reinterpret_cast<std::uint32_t *>(out);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t s = sourceX + i;
        const std::uint32_t d = outX + i;
        const std::uint32_t bit = 1U << (d % 32);
        if (((from[s / 32] >> (s % 32)) & 1U) != 0) {
            to[d / 32] |= bit;
        } else {
            to[d / 32] &= ~bit;
        }
    }
}

constexpr ClassTable<FillProc> FillRoutines = {
    Samples<float>::Fill, FillBits, Samples<std::uint8_t>::Fill, Samples<std::uint16_t>::Fill,
    Samples<std::uint32_t>::Fill};
constexpr ClassTable<CopyProc> CopyRoutines = {
    Samples<float>::Copy, CopyBits, Samples<std::uint8_t>::Copy, Samples<std::uint16_t>::Copy,
    Samples<std::uint32_t>::Copy};

// One tile's part of one band, clipped to the output.
struct PasteUpTileEntry {
    bool active;
    std::uint32_t sourceX; // first tile column used
    std::uint32_t outputX;
    std::uint32_t outputY;  // first output line
    std::uint32_t width;    // columns pasted
    std::uint32_t lines;    // lines pasted
    std::uint32_t skip;     // tile lines above the output
    std::uint32_t nextLine; // the output line the tile pastes next
    std::uint16_t tile;     // input number
};

struct PasteUpBandPrivate {
    FillProc fill;
    CopyProc copy;
    std::uint32_t constant;
    float value;
    std::uint32_t count;
    PasteUpTileEntry *tiles;
};

struct PasteUpRuntime {
    PasteUpBandPrivate band[3];
};

PasteUpRuntime *OwnOf(ElementPtr element) {
    return static_cast<PasteUpRuntime *>(element->runtime->privateArea);
}

void FreeTiles(ElementPtr element) {
    for (PasteUpBandPrivate &band : OwnOf(element)->band) {
        XieFree(band.tiles);
        band.tiles = nullptr;
        band.count = 0;
    }
}

// The output line the band waits on next: the first line some active tile still pastes (the
// output height when none is left).
std::uint32_t NextTileLine(const PasteUpBandPrivate &band, std::uint32_t height) {
    std::uint32_t next = height;
    for (std::uint32_t i = 0; i < band.count; ++i) {
        const PasteUpTileEntry &entry = band.tiles[i];
        if (entry.active) {
            next = std::min(next, entry.nextLine);
        }
    }
    return next;
}

void FollowReady(Receptor *receptor, const BandRec *in, int b) {
    const bool ready = in->available >= in->threshold;
    receptor->ready = static_cast<std::uint8_t>(ready ? receptor->ready | BandBit(b)
                                                      : receptor->ready & ~BandBit(b));
}

// The scheduler waits only on the tiles that paste the next tile line or are already pasting.
void FollowInterest(ElementRuntime *rt, const PasteUpBandPrivate &band, int b,
                    std::uint32_t nextLine) {
    for (std::uint32_t i = 0; i < band.count; ++i) {
        const PasteUpTileEntry &entry = band.tiles[i];
        Receptor *receptor = &rt->receptor[entry.tile];
        const std::uint8_t bit = BandBit(b);
        if (entry.active && entry.nextLine <= nextLine && (receptor->attend & bit) != 0) {
            receptor->interest |= bit;
            FollowReady(receptor, &receptor->band[b], b);
        } else {
            receptor->interest &= static_cast<std::uint8_t>(~bit);
        }
    }
}

int PasteUpInitialize(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloPasteUp>(element);
    const auto *definition = static_cast<const PasteUpPrivate *>(element->privateBlock);
    ElementRuntime *rt = element->runtime;
    if (InitReceptors(flo, element, 0, 1) == 0 || InitEmitter(flo, element, 0, -1) == 0) {
        return 0;
    }
    PasteUpRuntime *own = OwnOf(element);
    const std::int64_t outWidth = e.width;
    const std::int64_t outHeight = e.height;
    for (int b = 0; b < element->bands && b < 3; ++b) {
        PasteUpBandPrivate &band = own->band[b];
        const BandFormat &format = element->inputs[0].format[b];
        band.fill = ChooseByClass(FillRoutines, format.pixelClass);
        band.copy = ChooseByClass(CopyRoutines, format.pixelClass);
        if (band.fill == nullptr || band.copy == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        const float c = definition->constant[b];
        band.value = c;
        const std::uint64_t top = Levels64(format.levels) - 1;
        // Rounded, and never past the top level (a constant just below the level count would
        // otherwise round up to it).
        band.constant =
            !(c > 0.0F)
                ? 0U
                : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                      top, SaturatingTruncate<std::uint64_t>(static_cast<double>(c) + 0.5)));
        band.count = 0;
        band.tiles = nullptr;
    }
    // Tiles that miss the output entirely are dropped as their data arrives.
    const auto *tiles = element->raw + sizeof e;
    auto tileAt = [&](std::uint16_t t) {
        wire::xie::Tile tile;
        std::memcpy(&tile, tiles + std::size_t{t} * sizeof(wire::xie::Tile), sizeof tile);
        return tile;
    };
    for (std::uint16_t t = 0; t < element->inputCount; ++t) {
        const wire::xie::Tile tile = tileAt(t);
        for (int b = 0; b < element->bands && b < 3; ++b) {
            const BandFormat &format = element->inputs[t].format[b];
            const std::int64_t x = tile.dstX;
            const std::int64_t y = tile.dstY;
            if (std::int64_t{format.height} + y < 1 || std::int64_t{format.width} + x < 1 ||
                x >= outWidth || y >= outHeight) {
                flo->stripVec->disableInputBand(flo, rt, &rt->receptor[t].band[b], true);
            } else {
                ++own->band[b].count;
            }
        }
    }
    for (int b = 0; b < element->bands && b < 3; ++b) {
        PasteUpBandPrivate &band = own->band[b];
        if (band.count != 0) {
            band.tiles = static_cast<PasteUpTileEntry *>(
                XieCalloc(std::size_t{band.count} * sizeof(PasteUpTileEntry)));
            if (band.tiles == nullptr) {
                return RecordElementFloError(flo, element, xieErrNoFloAlloc);
            }
        }
        band.count = 0;
    }
    for (std::uint16_t t = 0; t < element->inputCount; ++t) {
        const wire::xie::Tile tile = tileAt(t);
        Receptor *receptor = &rt->receptor[t];
        for (int b = 0; b < element->bands && b < 3; ++b) {
            if ((receptor->attend & BandBit(b)) == 0) {
                continue;
            }
            const BandFormat &format = element->inputs[t].format[b];
            const std::int64_t x = tile.dstX;
            const std::int64_t y = tile.dstY;
            PasteUpBandPrivate &band = own->band[b];
            PasteUpTileEntry &entry = band.tiles[band.count++];
            entry.active = true;
            entry.tile = t;
            entry.sourceX = x < 0 ? static_cast<std::uint32_t>(-x) : 0;
            entry.outputX = x < 0 ? 0 : static_cast<std::uint32_t>(x);
            entry.width = static_cast<std::uint32_t>(std::min<std::int64_t>(
                std::int64_t{format.width} - entry.sourceX, outWidth - entry.outputX));
            entry.outputY = y < 0 ? 0 : static_cast<std::uint32_t>(y);
            entry.skip = y < 0 ? static_cast<std::uint32_t>(-y) : 0;
            entry.nextLine = entry.outputY;
            entry.lines = static_cast<std::uint32_t>(std::min<std::int64_t>(
                std::int64_t{format.height} - entry.skip, outHeight - entry.outputY));
            if (entry.skip != 0) {
                // The lines above the output are not waited for, only the first one pasted.
                BandRec *in = &receptor->band[b];
                in->threshold = entry.skip + 1;
                FollowReady(receptor, in, b);
            }
        }
    }
    for (int b = 0; b < element->bands && b < 3; ++b) {
        FollowInterest(rt, own->band[b], b, NextTileLine(own->band[b], e.height));
    }
    return FloError(flo) ? 0 : 1;
}

// The tile's source line for the output line cur, skipping the tile's lines above the output
// first; null when it has not arrived.
std::uint8_t *TileLine(PhotofloPtr flo, RuntimePtr rt, BandRec *in, const PasteUpTileEntry &entry,
                       std::uint32_t cur) {
    const std::uint32_t wanted = cur - entry.outputY + entry.skip;
    if (in->current != wanted) {
        in->current = wanted;
        in->data = nullptr;
        flo->stripVec->freeInput(flo, rt, in);
    }
    return CurrentSourceLine(flo, rt, in);
}

int PasteUpActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    PasteUpRuntime *own = OwnOf(element);
    for (int b = 0; b < element->bands && b < 3; ++b) {
        PasteUpBandPrivate &band = own->band[b];
        BandRec *out = &rt->emitter[b];
        const std::uint32_t height = out->format->height;
        const std::uint32_t width = out->format->width;
        std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
        while (dst != nullptr && !FloError(flo)) {
            const std::uint32_t cur = out->current;
            std::uint32_t next = NextTileLine(band, height);
            if (cur >= next) {
                // Every tile line this output line needs must be there before any is pasted,
                // so that a band waiting for one tile never consumes another's line twice.
                bool missing = false;
                for (std::uint32_t i = 0; i < band.count && !missing; ++i) {
                    const PasteUpTileEntry &entry = band.tiles[i];
                    if (!entry.active || cur < entry.outputY) {
                        continue;
                    }
                    const BandRec *in = &rt->receptor[entry.tile].band[b];
                    const std::uint64_t wanted = std::uint64_t{cur} - entry.outputY + entry.skip;
                    missing = wanted < in->minGlobal || wanted >= in->maxGlobal;
                }
                if (missing) {
                    FollowInterest(rt, band, b, next);
                    break;
                }
            }
            band.fill(dst, band.value, band.constant, width);
            for (std::uint32_t i = 0; i < band.count && cur >= next; ++i) {
                PasteUpTileEntry &entry = band.tiles[i];
                if (!entry.active || cur < entry.outputY) {
                    continue;
                }
                Receptor *receptor = &rt->receptor[entry.tile];
                BandRec *in = &receptor->band[b];
                const std::uint8_t *src = TileLine(flo, rt, in, entry, cur);
                if (src == nullptr) {
                    return RecordElementFloError(flo, element, xieErrNoFloImplementation);
                }
                band.copy(src, entry.sourceX, dst, entry.outputX, entry.width);
                if (in->threshold != 1) {
                    in->threshold = 1;
                }
                ++in->current;
                in->data = nullptr;
                flo->stripVec->freeInput(flo, rt, in);
                if (cur + 1 >= entry.outputY + entry.lines) {
                    // Done: whatever else the tile holds or sends is dropped.
                    entry.active = false;
                    flo->stripVec->disableInputBand(flo, rt, in, true);
                } else {
                    entry.nextLine = cur + 1;
                    FollowReady(receptor, in, b);
                }
            }
            if (cur >= next) {
                FollowInterest(rt, band, b, NextTileLine(band, height));
            }
            dst = NextOutputLine(flo, rt, out);
        }
    }
    return FloError(flo) ? 0 : 1;
}

} // namespace

constexpr ElementOps PasteUpVector =
    ElementVector(CreateWithArea<PasteUpRuntime, true, false>, PasteUpInitialize, PasteUpActivate,
                  ResetReleasing<FreeTiles>, DestroyReleasing<FreeTiles>);
