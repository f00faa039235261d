// Colour cells: read-only allocation by class, writable cells and planes, temporary colours,
// freeing, storing, querying, and the colormap-entry resource.
#include "core/colormaps/color_alloc.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/colormaps/colormap_ops.h"
#include "core/colormaps/colormap_table.h"
#include "core/gc/gc.h"
#include "core/lbx_hooks.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "os/alloc.h"

namespace {

constexpr Pixel RemovedEntry = ~Pixel{0};

bool IsDynamic(const ColormapRecord *colormap) {
    return (colormap->colormapClass & 1) != 0;
}

bool BeingMade(const ColormapRecord *colormap) {
    return (colormap->flags & BeingCreated) != 0;
}

bool OwnsColormap(const ColormapRecord *colormap, int client) {
    return CLIENT_ID(colormap->id) == client;
}

// The channel's component of a cell (the cell's own field of that channel) and of a colour.
std::uint16_t CellComponent(const ColorEntry &cell, ColorChannel channel) {
    switch (channel) {
    case ColorChannel::Green:
        return CellGreen(cell);
    case ColorChannel::Blue:
        return CellBlue(cell);
    default:
        return CellRed(cell);
    }
}

std::uint16_t ItemComponent(const ColorItem &item, ColorChannel channel) {
    switch (channel) {
    case ColorChannel::Green:
        return item.green;
    case ColorChannel::Blue:
        return item.blue;
    default:
        return item.red;
    }
}

std::uint64_t Square(int difference) {
    auto d = static_cast<std::int64_t>(difference);
    return static_cast<std::uint64_t>(d * d);
}

// Sets a (not shared) cell's components of the channel from the colour.
void SetCellColour(ColorEntry &cell, const ColorItem &colour, ColorChannel channel) {
    switch (channel) {
    case ColorChannel::Single:
        cell.co.local.red = colour.red;
        cell.co.local.green = colour.green;
        cell.co.local.blue = colour.blue;
        break;
    case ColorChannel::Red:
        cell.co.local.red = colour.red;
        break;
    case ColorChannel::Green:
        cell.co.local.green = colour.green;
        break;
    case ColorChannel::Blue:
        cell.co.local.blue = colour.blue;
        break;
    }
}

int HeldCount(const ColormapRecord *colormap, int client) {
    int held = colormap->numPixelsRed[client];
    if (colormap->colormapClass == DirectColor) {
        held += colormap->numPixelsGreen[client] + colormap->numPixelsBlue[client];
    }
    return held;
}

// Registers the record for the client under a new server-side id; false (the record then
// released by the resource code) when it cannot be entered.
bool RegisterEntryResource(ColormapEntryResource *record, int client) {
    return AddResource(FakeClientID(client), RT_CMAPENTRY, record);
}

ColormapEntryResource *NewEntryResource(ColormapRecord *colormap, int client) {
    auto *record =
        static_cast<ColormapEntryResource *>(ServerAlloc(sizeof(ColormapEntryResource)));
    if (record != nullptr) {
        record->mid = colormap->id;
        record->client = client;
    }
    return record;
}

// Calls visit(sub) for every combination of mask's bits, from 0 upward to mask.
template <typename Visit> void ForEachSubmask(Pixel mask, Visit visit) {
    Pixel sub = 0;
    do {
        visit(sub);
        sub = (sub - mask) & mask;
    } while (sub != 0);
}

bool GroupFree(const ColorEntry *cells, Pixel base, Pixel mask) {
    bool free = true;
    ForEachSubmask(mask, [&](Pixel sub) {
        if (cells[base | sub].refcnt != 0) {
            free = false;
        }
    });
    return free;
}

// Takes the groups: every cell base | combination writable; cells gets the bases, then the
// other cells of each group.
void TakeGroups(ColorEntry *cells, const std::vector<Pixel> &bases, Pixel mask, Pixel *out) {
    std::size_t next = bases.size();
    for (std::size_t i = 0; i < bases.size(); ++i) {
        out[i] = bases[i];
        ForEachSubmask(mask, [&](Pixel sub) {
            ColorEntry &cell = cells[bases[i] | sub];
            cell.refcnt = AllocatedWritable;
            cell.fShared = false;
            if (sub != 0) {
                out[next++] = bases[i] | sub;
            }
        });
    }
}

// c groups of 2^planes free cells of the table: the bases differ only outside the mask, and
// every base | combination of the mask's bits is free. Marks them writable; cells gets
// c << planes entries (bases first). False when there are no such groups.
bool FindFreeCellGroups(ColormapRecord *colormap, ColormapTable &table, int c, int planes,
                        bool contiguous, Pixel *cells, Pixel *pMask) {
    const int visualPlanes = colormap->visual->nplanes;
    const auto entries = static_cast<std::int64_t>(table.size);
    std::vector<Pixel> bases;
    bases.reserve(static_cast<std::size_t>(c));
    if (planes == 0) {
        for (int i = 0; i < table.size && static_cast<int>(bases.size()) < c; ++i) {
            if (table.cells[i].refcnt == 0) {
                bases.push_back(static_cast<Pixel>(i));
            }
        }
        if (static_cast<int>(bases.size()) < c) {
            return false;
        }
        TakeGroups(table.cells, bases, 0, cells);
        *pMask = 0;
        return true;
    }
    if (planes > visualPlanes || planes >= 32) {
        return false;
    }
    // Contiguous masks, lowest first.
    Pixel mask = (Pixel{1} << planes) - 1;
    for (int t = visualPlanes - planes + 1; t > 0; --t) {
        if (static_cast<std::int64_t>(mask) >= entries) {
            break;
        }
        bases.clear();
        for (std::int64_t pixel = 0; pixel < entries - static_cast<std::int64_t>(mask) &&
                                     static_cast<int>(bases.size()) < c;) {
            if (GroupFree(table.cells, static_cast<Pixel>(pixel), mask)) {
                bases.push_back(static_cast<Pixel>(pixel));
            }
            ++pixel;
            if ((static_cast<Pixel>(pixel) & mask) != 0) {
                pixel += mask;
            }
        }
        if (static_cast<int>(bases.size()) == c) {
            TakeGroups(table.cells, bases, mask, cells);
            *pMask = mask;
            return true;
        }
        if (mask > (~Pixel{0} >> 1)) {
            break;
        }
        mask <<= 1;
    }
    if (contiguous || planes == 1 || visualPlanes < 3) {
        return false;
    }
    // Any other masks with that many bits, in increasing order.
    auto first = (std::uint64_t{3} << (planes - 1)) - 1;
    std::uint64_t last = 0;
    if (visualPlanes - planes - 1 >= 0) {
        last = (((std::uint64_t{1} << (planes - 1)) - 1) << (visualPlanes - planes + 1)) +
               (std::uint64_t{1} << (visualPlanes - planes - 1));
    } else {
        last = ((std::uint64_t{1} << (planes - 1)) - 1) << (visualPlanes - planes + 1);
    }
    for (std::uint64_t wide = first; wide <= last; ++wide) {
        if (static_cast<std::int64_t>(wide) >= entries) {
            break; // no base fits below the table's end any more
        }
        auto candidate = static_cast<Pixel>(wide);
        if (std::popcount(candidate) != planes) {
            continue;
        }
        bases.clear();
        for (std::int64_t pixel = 0; pixel < entries - static_cast<std::int64_t>(candidate) &&
                                     static_cast<int>(bases.size()) < c;
             ++pixel) {
            if ((static_cast<Pixel>(pixel) & candidate) != 0) {
                continue;
            }
            if (GroupFree(table.cells, static_cast<Pixel>(pixel), candidate)) {
                bases.push_back(static_cast<Pixel>(pixel));
            }
        }
        if (static_cast<int>(bases.size()) == c) {
            TakeGroups(table.cells, bases, candidate, cells);
            *pMask = candidate;
            return true;
        }
    }
    return false;
}

// Grows the client's list of the table to hold extra more entries (the count unchanged).
bool GrowClientList(ColormapTable &table, int client, std::size_t extra) {
    std::size_t total = static_cast<std::size_t>(table.counts[client]) + extra;
    if (total == 0) {
        return true;
    }
    auto *list = static_cast<Pixel *>(
        ServerRealloc(table.lists[client], static_cast<long>(sizeof(Pixel) * total)));
    if (list == nullptr) {
        return false;
    }
    table.lists[client] = list;
    return true;
}

void SetCellsFree(ColorEntry *cells, const Pixel *found, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        cells[found[i]].refcnt = 0;
    }
}

// The writable cells of AllocColorCells and AllocColorPlanes on a one-table colormap.
// *firstNew is where the new cells start in the client's list.
bool AllocSingleMapCells(int client, ColormapRecord *colormap, int c, int planes,
                         bool contiguous, Pixel *pixels, Pixel *pMask, int *firstNew) {
    if (planes >= 32 || c <= 0) {
        return false;
    }
    ColormapTable table = TableOf(colormap, ColorChannel::Single);
    std::uint64_t cells = static_cast<std::uint64_t>(c) << planes;
    if (cells > *table.freeCount || cells < static_cast<std::uint64_t>(c)) {
        return false;
    }
    std::vector<Pixel> found(cells);
    if (!FindFreeCellGroups(colormap, table, c, planes, contiguous, found.data(), pMask)) {
        return false;
    }
    if (!GrowClientList(table, client, cells)) {
        SetCellsFree(table.cells, found.data(), cells);
        return false;
    }
    int count = table.counts[client];
    *firstNew = count;
    std::memcpy(table.lists[client] + count, found.data(), sizeof(Pixel) * cells);
    std::memcpy(pixels, found.data(), sizeof(Pixel) * static_cast<std::size_t>(c));
    table.counts[client] = count + static_cast<int>(cells);
    *table.freeCount -= static_cast<std::uint32_t>(cells);
    return true;
}

// The writable cells of a DirectColor colormap: c cells with r, g and b planes in the three
// tables.
bool AllocDecomposedCells(int client, ColormapRecord *colormap, int c, int r, int g, int b,
                          bool contiguous, Pixel *pixels, Pixel *redMask, Pixel *greenMask,
                          Pixel *blueMask) {
    if (r >= 32 || g >= 32 || b >= 32 || c <= 0) {
        return false;
    }
    struct ChannelWork {
        ColorChannel channel;
        int planes;
        Pixel *mask;
        ColormapTable table;
        std::uint64_t cells;
        std::vector<Pixel> found;
        bool searched;
    };
    ChannelWork work[3] = {
        {ColorChannel::Red,   r, redMask,   TableOf(colormap, ColorChannel::Red),   0, {}, false},
        {ColorChannel::Green, g, greenMask, TableOf(colormap, ColorChannel::Green), 0, {}, false},
        {ColorChannel::Blue,  b, blueMask,  TableOf(colormap, ColorChannel::Blue),  0, {}, false},
    };
    for (ChannelWork &w : work) {
        w.cells = static_cast<std::uint64_t>(c) << w.planes;
        if (w.cells > *w.table.freeCount || w.cells < static_cast<std::uint64_t>(c)) {
            return false;
        }
    }
    for (int i = 0; i < c; ++i) {
        pixels[i] = 0;
    }
    bool ok = true;
    for (ChannelWork &w : work) {
        w.found.resize(w.cells);
        w.searched = FindFreeCellGroups(colormap, w.table, c, w.planes, contiguous,
                                        w.found.data(), w.mask);
        if (!w.searched) {
            ok = false;
            break;
        }
    }
    if (ok) {
        for (ChannelWork &w : work) {
            if (!GrowClientList(w.table, client, w.cells)) {
                ok = false;
            }
        }
    }
    if (!ok) {
        for (ChannelWork &w : work) {
            if (w.searched) {
                SetCellsFree(w.table.cells, w.found.data(), w.cells);
            }
        }
        return false;
    }
    for (ChannelWork &w : work) {
        *w.mask <<= w.table.offset;
        int count = w.table.counts[client];
        std::memcpy(w.table.lists[client] + count, w.found.data(), sizeof(Pixel) * w.cells);
        for (int i = 0; i < c; ++i) {
            pixels[i] |= w.found[static_cast<std::size_t>(i)] << w.table.offset;
        }
        w.table.counts[client] = count + static_cast<int>(w.cells);
        *w.table.freeCount -= static_cast<std::uint32_t>(w.cells);
    }
    return true;
}

// The shared components of AllocColorPlanes' cells on a one-table colormap: per base pixel,
// one red record per combination of the red mask's bits (serving every cell with those red
// bits), likewise green and blue.
bool AllocShared(ColormapRecord *colormap, const Pixel *bases, int c, int r, int g, int b,
                 Pixel redMask, Pixel greenMask, Pixel blueMask) {
    std::size_t perBase = (std::size_t{1} << r) + (std::size_t{1} << g) + (std::size_t{1} << b);
    std::vector<SharedColor *> records(static_cast<std::size_t>(c) * perBase, nullptr);
    for (SharedColor *&record : records) {
        record = static_cast<SharedColor *>(ServerAlloc(sizeof(SharedColor)));
        if (record == nullptr) {
            for (SharedColor *made : records) {
                ServerFree(made);
            }
            return false;
        }
    }
    auto combinationIndex = [](Pixel mask, Pixel bits) {
        // The rank of bits among the combinations of mask (its bits packed down).
        std::size_t index = 0;
        int position = 0;
        for (Pixel m = mask; m != 0; m &= m - 1) {
            Pixel lowest = m & (~m + 1);
            if ((bits & lowest) != 0) {
                index |= std::size_t{1} << position;
            }
            ++position;
        }
        return index;
    };
    Pixel allMasks = redMask | greenMask | blueMask;
    for (int i = 0; i < c; ++i) {
        SharedColor **reds = &records[static_cast<std::size_t>(i) * perBase];
        SharedColor **greens = reds + (std::size_t{1} << r);
        SharedColor **blues = greens + (std::size_t{1} << g);
        for (std::size_t k = 0; k < (std::size_t{1} << r); ++k) {
            *reds[k] = {0, static_cast<std::int16_t>(1 << (g + b))};
        }
        for (std::size_t k = 0; k < (std::size_t{1} << g); ++k) {
            *greens[k] = {0, static_cast<std::int16_t>(1 << (r + b))};
        }
        for (std::size_t k = 0; k < (std::size_t{1} << b); ++k) {
            *blues[k] = {0, static_cast<std::int16_t>(1 << (r + g))};
        }
        ForEachSubmask(allMasks, [&](Pixel sub) {
            ColorEntry &cell = colormap->red[bases[i] | sub];
            cell.fShared = true;
            cell.co.shco.red = reds[combinationIndex(redMask, sub & redMask)];
            cell.co.shco.green = greens[combinationIndex(greenMask, sub & greenMask)];
            cell.co.shco.blue = blues[combinationIndex(blueMask, sub & blueMask)];
        });
    }
    return true;
}

// FreeColors of one table.
int FreeChannelPixels(ColormapRecord *colormap, int client, ColorChannel channel, int count,
                      Pixel *pixels, Pixel mask) {
    if (count == 0) {
        return Success;
    }
    const Visual *visual = colormap->visual;
    ColormapTable table = TableOf(colormap, channel);
    Pixel badBits = 0;
    if (channel != ColorChannel::Single) {
        badBits = ~(visual->redMask | visual->greenMask | visual->blueMask);
    }
    bool grabbed = lbxCoreHooks.colormapGrabbed(colormap);
    if (grabbed) {
        lbxCoreHooks.beginFreedCells(colormap);
        lbxCoreHooks.sortPixels(pixels, count);
    }
    Pixel *list = table.lists[client];
    int listCount = table.counts[client];
    int removed = 0;
    bool anyFreed = false;
    int result = Success;
    ForEachSubmask(mask, [&](Pixel bits) {
        for (int i = 0; i < count; ++i) {
            Pixel pixel = pixels[i];
            Pixel index = ((pixel | bits) & table.mask) >> table.offset;
            if (index >= static_cast<Pixel>(table.size) || (pixel & badBits) != 0) {
                serverErrorValue = pixel | bits;
                result = BadValue;
                continue;
            }
            int entry = 0;
            while (entry < listCount && list[entry] != index) {
                ++entry;
            }
            if (entry == listCount) {
                serverErrorValue = pixel | bits;
                result = BadAccess;
                continue;
            }
            if (IsDynamic(colormap)) {
                ReleaseCell(colormap, index, channel);
                if (table.cells[index].refcnt == 0) {
                    anyFreed = true;
                    if (grabbed) {
                        lbxCoreHooks.addFreedCell(colormap, index << table.offset);
                    }
                }
            }
            list[entry] = RemovedEntry;
            ++removed;
        }
    });
    if (grabbed) {
        lbxCoreHooks.endFreedCells(colormap);
    } else if (anyFreed) {
        lbxCoreHooks.clearSmartGrab(colormap);
    }
    if (removed != 0) {
        int kept = 0;
        for (int i = 0; i < listCount; ++i) {
            if (list[i] != RemovedEntry) {
                list[kept++] = list[i];
            }
        }
        if (kept == 0) {
            ServerFree(list);
            table.lists[client] = nullptr;
        } else if (auto *shrunk = static_cast<Pixel *>(
                       ServerRealloc(list, static_cast<long>(sizeof(Pixel) * kept)));
                   shrunk != nullptr) {
            table.lists[client] = shrunk;
        }
        table.counts[client] = kept;
    }
    return result;
}

void ReleaseTableOfClient(ColormapRecord *colormap, ColorChannel channel, int client,
                          bool report) {
    ColormapTable table = TableOf(colormap, channel);
    Pixel *list = table.lists[client];
    int count = table.counts[client];
    if (IsDynamic(colormap) && count > 0) {
        bool grabbed = report && lbxCoreHooks.colormapGrabbed(colormap);
        bool anyFreed = false;
        if (grabbed) {
            lbxCoreHooks.beginFreedCells(colormap);
            lbxCoreHooks.sortPixels(list, count);
        }
        for (int i = 0; i < count; ++i) {
            ReleaseCell(colormap, list[i], channel);
            if (table.cells[list[i]].refcnt == 0) {
                anyFreed = true;
                if (grabbed) {
                    lbxCoreHooks.addFreedCell(colormap, list[i] << table.offset);
                }
            }
        }
        if (grabbed) {
            lbxCoreHooks.endFreedCells(colormap);
        } else if (report && anyFreed) {
            lbxCoreHooks.clearSmartGrab(colormap);
        }
    }
    ServerFree(list);
    table.lists[client] = nullptr;
    table.counts[client] = 0;
}

} // namespace

bool AppendClientPixel(ColormapTable &table, int client, Pixel index) {
    if (!GrowClientList(table, client, 1)) {
        return false;
    }
    table.lists[client][table.counts[client]++] = index;
    return true;
}

bool MatchAllChannels(const ColorEntry *cell, const ColorItem *colour) {
    return CellRed(*cell) == colour->red && CellGreen(*cell) == colour->green &&
           CellBlue(*cell) == colour->blue;
}

bool MatchRedChannel(const ColorEntry *cell, const ColorItem *colour) {
    return CellRed(*cell) == colour->red;
}

bool MatchGreenChannel(const ColorEntry *cell, const ColorItem *colour) {
    return CellGreen(*cell) == colour->green;
}

bool MatchBlueChannel(const ColorEntry *cell, const ColorItem *colour) {
    return CellBlue(*cell) == colour->blue;
}

Pixel FindBestPixel(const ColorEntry *cells, int count, const ColorItem *colour,
                    ColorChannel channel) {
    Pixel best = 0;
    std::uint64_t bestDistance = ~std::uint64_t{0};
    for (int i = 0; i < count; ++i) {
        const ColorEntry &cell = cells[i];
        std::uint64_t distance = 0;
        if (channel == ColorChannel::Single) {
            distance = Square(CellRed(cell) - colour->red) +
                       Square(CellGreen(cell) - colour->green) +
                       Square(CellBlue(cell) - colour->blue);
        } else {
            distance = Square(CellComponent(cell, channel) - ItemComponent(*colour, channel));
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<Pixel>(i);
        }
    }
    return best;
}

int FindColor(ColormapRecord *colormap, ColorEntry *cells, int count, const ColorItem *colour,
              Pixel *pixel, ColorChannel channel, int client, ColorMatchProc match) {
    if (count <= 0) {
        return BadAlloc;
    }
    ColormapTable table = TableOf(colormap, channel);
    const bool creating = BeingMade(colormap);
    Pixel index = *pixel < static_cast<Pixel>(count) ? *pixel : 0;
    std::int64_t freeCell = -1;
    bool found = false;
    for (int visited = 0; visited < count; ++visited) {
        ColorEntry &cell = cells[index];
        if (cell.refcnt > 0) {
            if (match(&cell, colour)) {
                if (client >= 0) {
                    ++cell.refcnt;
                }
                found = true;
                break;
            }
        } else if (freeCell < 0 && cell.refcnt == 0) {
            freeCell = index;
            if (creating) {
                break;
            }
        }
        index = index + 1 == static_cast<Pixel>(count) ? 0 : index + 1;
    }
    bool taken = false;
    if (found) {
        *pixel = index << table.offset;
    } else {
        if (freeCell < 0) {
            return BadAlloc;
        }
        index = static_cast<Pixel>(freeCell);
        ColorEntry &cell = cells[index];
        cell.fShared = false;
        cell.refcnt = client >= 0 ? 1 : AllocatedTemporary;
        SetCellColour(cell, *colour, channel);
        if (client >= 0) {
            --*table.freeCount;
        }
        taken = true;
        ColorItem item{};
        switch (channel) {
        case ColorChannel::Single:
            item = {index, colour->red, colour->green, colour->blue, DoRed | DoGreen | DoBlue, 0};
            break;
        case ColorChannel::Red:
            item = {index << table.offset, colour->red, colormap->green[0].co.local.green,
                    colormap->blue[0].co.local.blue, DoRed, 0};
            break;
        case ColorChannel::Green:
            item = {index << table.offset, colormap->red[0].co.local.red, colour->green,
                    colormap->blue[0].co.local.blue, DoGreen, 0};
            break;
        case ColorChannel::Blue:
            item = {index << table.offset, colormap->red[0].co.local.red,
                    colormap->green[0].co.local.green, colour->blue, DoBlue, 0};
            break;
        }
        colormap->screen->ScreenStoreColors(colormap, 1, &item);
        *pixel = item.pixel;
    }
    if (creating || client < 0) {
        return Success;
    }
    if (!AppendClientPixel(table, client, index)) {
        --cells[index].refcnt;
        if (taken) {
            ++*table.freeCount;
        }
        return BadAlloc;
    }
    return Success;
}

int AllocColor(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
               std::uint16_t *blue, Pixel *pixel, int client) {
    Visual *visual = colormap->visual;
    colormap->screen->ResolveColor(red, green, blue, visual);
    ColorItem colour{0, *red, *green, *blue, DoRed | DoGreen | DoBlue, 0};
    int visualClass = colormap->colormapClass;
    if (BeingMade(colormap)) {
        visualClass |= 1;
    }
    switch (visualClass) {
    case StaticGray:
    case StaticColor: {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        Pixel index = FindBestPixel(table.cells, table.size, &colour, ColorChannel::Single);
        const ColorEntry &cell = table.cells[index];
        *red = CellRed(cell);
        *green = CellGreen(cell);
        *blue = CellBlue(cell);
        *pixel = index;
        if (!AppendClientPixel(table, client, index)) {
            return BadAlloc;
        }
        break;
    }
    case TrueColor: {
        ColormapTable tables[3] = {TableOf(colormap, ColorChannel::Red),
                                   TableOf(colormap, ColorChannel::Green),
                                   TableOf(colormap, ColorChannel::Blue)};
        const ColorChannel channels[3] = {ColorChannel::Red, ColorChannel::Green,
                                          ColorChannel::Blue};
        Pixel indexes[3];
        for (int i = 0; i < 3; ++i) {
            indexes[i] = FindBestPixel(tables[i].cells, tables[i].size, &colour, channels[i]);
        }
        for (ColormapTable &table : tables) {
            if (!GrowClientList(table, client, 1)) {
                return BadAlloc;
            }
        }
        *pixel = 0;
        for (int i = 0; i < 3; ++i) {
            tables[i].lists[client][tables[i].counts[client]++] = indexes[i];
            *pixel |= indexes[i] << tables[i].offset;
        }
        *red = colormap->red[indexes[0]].co.local.red;
        *green = colormap->green[indexes[1]].co.local.green;
        *blue = colormap->blue[indexes[2]].co.local.blue;
        break;
    }
    case GrayScale:
    case PseudoColor: {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        if (int result = FindColor(colormap, table.cells, table.size, &colour, pixel,
                                   ColorChannel::Single, client, MatchAllChannels);
            result != Success) {
            return result;
        }
        break;
    }
    case DirectColor: {
        const ColorChannel channels[3] = {ColorChannel::Red, ColorChannel::Green,
                                          ColorChannel::Blue};
        const ColorMatchProc matches[3] = {MatchRedChannel, MatchGreenChannel,
                                           MatchBlueChannel};
        Pixel found[3] = {};
        for (int i = 0; i < 3; ++i) {
            ColormapTable table = TableOf(colormap, channels[i]);
            found[i] = (*pixel & table.mask) >> table.offset;
            if (FindColor(colormap, table.cells, table.size, &colour, &found[i], channels[i],
                          client, matches[i]) != Success) {
                for (int j = i - 1; j >= 0; --j) {
                    static_cast<void>(FreeChannelPixels(colormap, client, channels[j], 1,
                                                        &found[j], 0));
                }
                return BadAlloc;
            }
        }
        *pixel = found[0] | found[1] | found[2];
        break;
    }
    default:
        return BadAlloc;
    }
    if (colormap->numPixelsRed[client] == 1 && !OwnsColormap(colormap, client) &&
        !BeingMade(colormap)) {
        ColormapEntryResource *record = NewEntryResource(colormap, client);
        if (record == nullptr) {
            Pixel freed = *pixel;
            static_cast<void>(FreeColors(colormap, client, 1, &freed, 0));
            return BadAlloc;
        }
        if (!RegisterEntryResource(record, client)) {
            return BadAlloc;
        }
    }
    return Success;
}

void AllocTemporaryColor(ColormapRecord *colormap, ColorItem *item) {
    ColorItem colour = *item;
    colormap->screen->ResolveColor(&colour.red, &colour.green, &colour.blue, colormap->visual);
    switch (colormap->colormapClass) {
    case GrayScale:
    case PseudoColor: {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        Pixel pixel = 0;
        if (FindColor(colormap, table.cells, table.size, &colour, &pixel, ColorChannel::Single,
                      -1, MatchAllChannels) != Success) {
            pixel = FindBestPixel(table.cells, table.size, &colour, ColorChannel::Single);
        }
        item->pixel = pixel;
        break;
    }
    case StaticGray:
    case StaticColor: {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        item->pixel = FindBestPixel(table.cells, table.size, &colour, ColorChannel::Single);
        break;
    }
    case DirectColor:
    case TrueColor: {
        const ColorChannel channels[3] = {ColorChannel::Red, ColorChannel::Green,
                                          ColorChannel::Blue};
        const ColorMatchProc matches[3] = {MatchRedChannel, MatchGreenChannel,
                                           MatchBlueChannel};
        Pixel pixel = 0;
        for (int i = 0; i < 3; ++i) {
            ColormapTable table = TableOf(colormap, channels[i]);
            Pixel found = (item->pixel & table.mask) >> table.offset;
            if (colormap->colormapClass != DirectColor ||
                FindColor(colormap, table.cells, table.size, &colour, &found, channels[i], -1,
                          matches[i]) != Success) {
                found = FindBestPixel(table.cells, table.size, &colour, channels[i])
                        << table.offset;
            }
            pixel |= found;
        }
        item->pixel = pixel;
        break;
    }
    default:
        break;
    }
}

void FreeTemporaryColor(ColormapRecord *colormap, Pixel pixel) {
    switch (colormap->colormapClass) {
    case GrayScale:
    case PseudoColor: {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        if (pixel < static_cast<Pixel>(table.size) &&
            table.cells[pixel].refcnt == AllocatedTemporary) {
            table.cells[pixel].refcnt = 0;
        }
        break;
    }
    case DirectColor:
        for (ColorChannel channel : {ColorChannel::Red, ColorChannel::Green, ColorChannel::Blue}) {
            ColormapTable table = TableOf(colormap, channel);
            Pixel index = (pixel & table.mask) >> table.offset;
            if (index < static_cast<Pixel>(table.size) &&
                table.cells[index].refcnt == AllocatedTemporary) {
                table.cells[index].refcnt = 0;
            }
        }
        break;
    default:
        break;
    }
}

namespace {

// Read-write cells for client: BadAlloc on a static colormap; allocate() makes them (false:
// nothing was taken); a client holding nothing in the colormap yet gets the resource that
// frees its cells.
template <class Allocate>
int AllocWritableCells(ColormapRecord *colormap, int client, Allocate allocate) {
    if (!IsDynamic(colormap)) {
        return BadAlloc;
    }
    ColormapEntryResource *record = nullptr;
    if (HeldCount(colormap, client) == 0 && !OwnsColormap(colormap, client)) {
        record = NewEntryResource(colormap, client);
        if (record == nullptr) {
            return BadAlloc;
        }
    }
    if (!allocate()) {
        ServerFree(record);
        return BadAlloc;
    }
    if (record != nullptr && !RegisterEntryResource(record, client)) {
        return BadAlloc;
    }
    return Success;
}

} // namespace

int AllocColorCells(int client, ColormapRecord *colormap, int colors, int planes, bool contiguous,
                    Pixel *pixels, Pixel *masks) {
    return AllocWritableCells(colormap, client, [&]() {
        bool ok = false;
        if (colormap->colormapClass == DirectColor) {
            Pixel redMask = 0;
            Pixel greenMask = 0;
            Pixel blueMask = 0;
            ok = AllocDecomposedCells(client, colormap, colors, planes, planes, planes, contiguous,
                                      pixels, &redMask, &greenMask, &blueMask);
            for (int i = 0; ok && i < planes; ++i) {
                Pixel red = redMask & (~redMask + 1);
                Pixel green = greenMask & (~greenMask + 1);
                Pixel blue = blueMask & (~blueMask + 1);
                masks[i] = red | green | blue;
                redMask &= redMask - 1;
                greenMask &= greenMask - 1;
                blueMask &= blueMask - 1;
            }
        } else {
            Pixel mask = 0;
            int firstNew = 0;
            ok = AllocSingleMapCells(client, colormap, colors, planes, contiguous, pixels, &mask,
                                     &firstNew);
            for (int i = 0; ok && i < planes; ++i) {
                masks[i] = mask & (~mask + 1);
                mask &= mask - 1;
            }
        }
        return ok;
    });
}

int AllocColorPlanes(int client, ColormapRecord *colormap, int colors, int red, int green,
                     int blue, bool contiguous, Pixel *pixels, Pixel *redMask, Pixel *greenMask,
                     Pixel *blueMask) {
    return AllocWritableCells(colormap, client, [&]() {
        bool ok = false;
        if (colormap->colormapClass == DirectColor) {
            ok = AllocDecomposedCells(client, colormap, colors, red, green, blue, contiguous,
                                      pixels, redMask, greenMask, blueMask);
        } else if (red + green + blue < 32) {
            Pixel mask = 0;
            int firstNew = 0;
            ok = AllocSingleMapCells(client, colormap, colors, red + green + blue, contiguous,
                                     pixels, &mask, &firstNew);
            if (ok) {
                Pixel rest = mask;
                auto takeBits = [&rest](int count) {
                    Pixel taken = 0;
                    for (int i = 0; i < count; ++i) {
                        Pixel lowest = rest & (~rest + 1);
                        taken |= lowest;
                        rest &= ~lowest;
                    }
                    return taken;
                };
                *redMask = takeBits(red);
                *greenMask = takeBits(green);
                *blueMask = takeBits(blue);
                if (!AllocShared(colormap, pixels, colors, red, green, blue, *redMask, *greenMask,
                                 *blueMask)) {
                    static_cast<void>(FreeColors(colormap, client, colors, pixels, mask));
                    ok = false;
                }
            }
        }
        return ok;
    });
}

int FreeColors(ColormapRecord *colormap, int client, int count, Pixel *pixels, Pixel mask) {
    if ((colormap->flags & AllAllocated) != 0) {
        return BadAccess;
    }
    const Visual *visual = colormap->visual;
    Pixel usable = 0;
    int result = Success;
    if (IsDecomposedClass(colormap->colormapClass)) {
        int redResult = FreeChannelPixels(colormap, client, ColorChannel::Red, count, pixels,
                                          mask & visual->redMask);
        int greenResult = FreeChannelPixels(colormap, client, ColorChannel::Green, count, pixels,
                                            mask & visual->greenMask);
        int blueResult = FreeChannelPixels(colormap, client, ColorChannel::Blue, count, pixels,
                                           mask & visual->blueMask);
        result = blueResult != Success    ? blueResult
                 : greenResult != Success ? greenResult
                                          : redResult;
        usable = visual->redMask | visual->greenMask | visual->blueMask;
    } else {
        usable = visual->nplanes >= 32 ? ~Pixel{0} : (Pixel{1} << visual->nplanes) - 1;
        result = FreeChannelPixels(colormap, client, ColorChannel::Single, count, pixels,
                                   mask & usable);
    }
    if ((mask & ~usable) != 0 && count != 0) {
        serverErrorValue = pixels[0] | mask;
        result = BadValue;
    }
    return result;
}

void ReleaseCell(ColormapRecord *colormap, Pixel index, ColorChannel channel) {
    ColormapTable table = TableOf(colormap, channel);
    ColorEntry &cell = table.cells[index];
    if (cell.refcnt > 1) {
        --cell.refcnt;
        return;
    }
    if (cell.fShared) {
        for (SharedColor *shared : {cell.co.shco.red, cell.co.shco.green, cell.co.shco.blue}) {
            if (--shared->refcnt == 0) {
                ServerFree(shared);
            }
        }
        cell.fShared = false;
        cell.co.local = {0, 0, 0};
    }
    cell.refcnt = 0;
    ++*table.freeCount;
}

void ReleaseClientPixels(ColormapRecord *colormap, int client) {
    if (IsDecomposedClass(colormap->colormapClass)) {
        ReleaseTableOfClient(colormap, ColorChannel::Red, client, true);
        ReleaseTableOfClient(colormap, ColorChannel::Green, client, false);
        ReleaseTableOfClient(colormap, ColorChannel::Blue, client, false);
    } else {
        ReleaseTableOfClient(colormap, ColorChannel::Single, client, true);
    }
}

int DeleteColormapEntryResource(void *value, XID) {
    auto *record = static_cast<ColormapEntryResource *>(value);
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(record->mid, RT_COLORMAP));
    if (colormap != nullptr) {
        ReleaseClientPixels(colormap, record->client);
    }
    ServerFree(record);
    return Success;
}

int StoreColors(ColormapRecord *colormap, int count, ColorItem *items) {
    if (!IsDynamic(colormap) && !BeingMade(colormap)) {
        return BadAccess;
    }
    const Visual *visual = colormap->visual;
    ScreenRec *screen = colormap->screen;
    int result = Success;
    int accepted = 0;
    if (IsDecomposedClass(colormap->colormapClass)) {
        Pixel allMasks = visual->redMask | visual->greenMask | visual->blueMask;
        for (int i = 0; i < count; ++i) {
            ColorItem item = items[i];
            screen->ResolveColor(&item.red, &item.green, &item.blue, colormap->visual);
            if ((item.pixel & ~allMasks) != 0) {
                serverErrorValue = item.pixel;
                result = BadValue;
                continue;
            }
            bool ok = true;
            const ColorChannel channels[3] = {ColorChannel::Red, ColorChannel::Green,
                                              ColorChannel::Blue};
            const std::uint8_t flags[3] = {DoRed, DoGreen, DoBlue};
            std::uint16_t *components[3] = {&item.red, &item.green, &item.blue};
            for (int c = 0; c < 3; ++c) {
                ColormapTable table = TableOf(colormap, channels[c]);
                Pixel index = (item.pixel & table.mask) >> table.offset;
                if (index >= static_cast<Pixel>(table.size)) {
                    result = BadValue;
                    ok = false;
                    continue;
                }
                ColorEntry &cell = table.cells[index];
                if (cell.refcnt != AllocatedWritable) {
                    result = BadAccess;
                    ok = false;
                    continue;
                }
                std::uint16_t *field = channels[c] == ColorChannel::Red     ? &cell.co.local.red
                                       : channels[c] == ColorChannel::Green ? &cell.co.local.green
                                                                            : &cell.co.local.blue;
                if ((item.flags & flags[c]) != 0) {
                    *field = *components[c];
                } else {
                    *components[c] = *field;
                }
            }
            if (!ok) {
                serverErrorValue = item.pixel;
                continue;
            }
            items[accepted++] = item;
        }
    } else {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        for (int i = 0; i < count; ++i) {
            ColorItem item = items[i];
            if (item.pixel >= static_cast<Pixel>(table.size)) {
                serverErrorValue = item.pixel;
                result = BadValue;
                continue;
            }
            ColorEntry &cell = table.cells[item.pixel];
            if (cell.refcnt != AllocatedWritable) {
                serverErrorValue = item.pixel;
                result = BadAccess;
                continue;
            }
            screen->ResolveColor(&item.red, &item.green, &item.blue, colormap->visual);
            if (cell.fShared) {
                SharedColor *records[3] = {cell.co.shco.red, cell.co.shco.green,
                                           cell.co.shco.blue};
                std::uint16_t *components[3] = {&item.red, &item.green, &item.blue};
                const std::uint8_t flags[3] = {DoRed, DoGreen, DoBlue};
                for (int c = 0; c < 3; ++c) {
                    if ((item.flags & flags[c]) != 0) {
                        records[c]->color = *components[c];
                    } else {
                        *components[c] = records[c]->color;
                    }
                }
                // The other cells sharing a written component change too.
                for (int other = 0; other < table.size; ++other) {
                    const ColorEntry &sibling = table.cells[other];
                    if (static_cast<Pixel>(other) == item.pixel || !sibling.fShared) {
                        continue;
                    }
                    std::uint8_t shared = 0;
                    if ((item.flags & DoRed) != 0 && sibling.co.shco.red == records[0]) {
                        shared |= DoRed;
                    }
                    if ((item.flags & DoGreen) != 0 && sibling.co.shco.green == records[1]) {
                        shared |= DoGreen;
                    }
                    if ((item.flags & DoBlue) != 0 && sibling.co.shco.blue == records[2]) {
                        shared |= DoBlue;
                    }
                    if (shared == 0) {
                        continue;
                    }
                    ColorItem update{static_cast<Pixel>(other),
                                     sibling.co.shco.red->color,
                                     sibling.co.shco.green->color,
                                     sibling.co.shco.blue->color,
                                     shared,
                                     0};
                    screen->ScreenStoreColors(colormap, 1, &update);
                }
            } else {
                if ((item.flags & DoRed) != 0) {
                    cell.co.local.red = item.red;
                } else {
                    item.red = cell.co.local.red;
                }
                if ((item.flags & DoGreen) != 0) {
                    cell.co.local.green = item.green;
                } else {
                    item.green = cell.co.local.green;
                }
                if ((item.flags & DoBlue) != 0) {
                    cell.co.local.blue = item.blue;
                } else {
                    item.blue = cell.co.local.blue;
                }
            }
            items[accepted++] = item;
        }
    }
    if (accepted != 0) {
        screen->ScreenStoreColors(colormap, accepted, items);
    }
    return result;
}

int QueryColors(ColormapRecord *colormap, int count, const Pixel *pixels, ColorRGB *colours) {
    const Visual *visual = colormap->visual;
    int result = Success;
    if (IsDecomposedClass(colormap->colormapClass)) {
        Pixel allMasks = visual->redMask | visual->greenMask | visual->blueMask;
        ColormapTable tables[3] = {TableOf(colormap, ColorChannel::Red),
                                   TableOf(colormap, ColorChannel::Green),
                                   TableOf(colormap, ColorChannel::Blue)};
        for (int i = 0; i < count; ++i) {
            Pixel pixel = pixels[i];
            Pixel indexes[3];
            bool ok = (pixel & ~allMasks) == 0;
            for (int c = 0; c < 3 && ok; ++c) {
                indexes[c] = (pixel & tables[c].mask) >> tables[c].offset;
                ok = indexes[c] < static_cast<Pixel>(tables[c].size);
            }
            if (!ok) {
                serverErrorValue = pixel;
                result = BadValue;
                colours[i] = {};
                continue;
            }
            colours[i] = {colormap->red[indexes[0]].co.local.red,
                          colormap->green[indexes[1]].co.local.green,
                          colormap->blue[indexes[2]].co.local.blue, 0};
        }
    } else {
        ColormapTable table = TableOf(colormap, ColorChannel::Single);
        for (int i = 0; i < count; ++i) {
            Pixel pixel = pixels[i];
            if (pixel >= static_cast<Pixel>(table.size)) {
                serverErrorValue = pixel;
                result = BadValue;
                colours[i] = {};
                continue;
            }
            const ColorEntry &cell = table.cells[pixel];
            colours[i] = {CellRed(cell), CellGreen(cell), CellBlue(cell), 0};
        }
    }
    return result;
}
