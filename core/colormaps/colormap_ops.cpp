// Colormaps: the record with its cell tables, creation and the resource's delete function,
// the ColormapNotify visitors, CopyColormapAndFree and the installed test.
#include "core/colormaps/colormap_ops.h"

#include <cstddef>
#include <cstring>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap_table.h"
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"

namespace {

constexpr std::size_t RoundUp(std::size_t n) {
    return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

// Bytes of one table in the colormap's block: the cells, the list pointers, the counts.
std::size_t TableBytes(int cells) {
    return RoundUp(sizeof(ColorEntry) * static_cast<std::size_t>(cells)) +
           RoundUp(sizeof(Pixel *) * MAXCLIENTS) + RoundUp(sizeof(int) * MAXCLIENTS);
}

// Lays one table out at p; returns the end.
std::uint8_t *PlaceTable(std::uint8_t *p, int cells, ColorEntry **table, Pixel ***lists,
                         int **counts) {
    *table = reinterpret_cast<ColorEntry *>(p);
    p += RoundUp(sizeof(ColorEntry) * static_cast<std::size_t>(cells));
    *lists = reinterpret_cast<Pixel **>(p);
    p += RoundUp(sizeof(Pixel *) * MAXCLIENTS);
    *counts = reinterpret_cast<int *>(p);
    return p + RoundUp(sizeof(int) * MAXCLIENTS);
}

int ChannelEntries(Pixel mask, std::uint32_t offset) {
    return static_cast<int>((mask >> offset) + 1);
}

// Every cell of the table the client's writable cell; false when the list cannot be made.
bool TakeAllCells(ColormapTable table, int client) {
    auto *list = static_cast<Pixel *>(
        ServerAlloc(static_cast<long>(sizeof(Pixel) * static_cast<std::size_t>(table.size))));
    if (list == nullptr) {
        return false;
    }
    for (int i = 0; i < table.size; ++i) {
        table.cells[i].refcnt = AllocatedWritable;
        table.cells[i].fShared = false;
        list[i] = static_cast<Pixel>(i);
    }
    *table.freeCount = 0;
    table.lists[client] = list;
    table.counts[client] = table.size;
    return true;
}

// Frees every client's list of the table.
void FreeTableLists(ColormapTable table) {
    for (int i = 0; i < MAXCLIENTS; ++i) {
        ServerFree(table.lists[i]);
        table.lists[i] = nullptr;
        table.counts[i] = 0;
    }
}

// Drops the shared components of the table's shared cells.
void FreeSharedComponents(ColormapTable table) {
    for (int i = 0; i < table.size; ++i) {
        ColorEntry &cell = table.cells[i];
        if (!cell.fShared) {
            continue;
        }
        for (SharedColor *shared : {cell.co.shco.red, cell.co.shco.green, cell.co.shco.blue}) {
            if (--shared->refcnt == 0) {
                ServerFree(shared);
            }
        }
        cell.fShared = false;
    }
}

int NotifyColormap(WindowRecord *window, XID id, XID reported, bool isNew, int state) {
    if (WindowColormap(window) != id) {
        return WT_WALKCHILDREN;
    }
    ProtocolEvent event{};
    event.u.type = ColormapNotify;
    event.colormap.window = window->drawable.id;
    event.colormap.colormap = reported;
    event.colormap.isNew = isNew ? 1 : 0;
    event.colormap.state = static_cast<std::uint8_t>(state);
    DeliverEvents(window, &event, 1, nullptr);
    return WT_WALKCHILDREN;
}

constexpr int ColormapUninstalled = 0;
constexpr int ColormapInstalled = 1;

// Moves the client's cells of one table from source to target (a new colormap).
void MoveClientCells(ColorChannel channel, int client, ColormapRecord *source,
                     ColormapRecord *target) {
    if ((source->colormapClass & 1) == 0) {
        return;
    }
    ColormapTable from = TableOf(source, channel);
    ColormapTable to = TableOf(target, channel);
    Pixel *list = from.lists[client];
    int count = from.counts[client];
    std::uint32_t newlyAllocated = 0;
    for (int i = 0; i < count; ++i) {
        Pixel index = list[i];
        ColorEntry &old = from.cells[index];
        ColorEntry &cell = to.cells[index];
        if (cell.refcnt > 0) {
            ++cell.refcnt;
        } else {
            cell = old;
            ++newlyAllocated;
            if (old.refcnt > 0) {
                cell.refcnt = 1;
            } else {
                // A writable or temporary cell's shared components now belong to the copy.
                old.fShared = false;
            }
        }
        ReleaseCell(source, index, channel);
    }
    *to.freeCount -= newlyAllocated;
    ServerFree(to.lists[client]);
    to.lists[client] = list;
    to.counts[client] = count;
    from.lists[client] = nullptr;
    from.counts[client] = 0;
}

} // namespace

bool IsDecomposedClass(int colormapClass) {
    return colormapClass == TrueColor || colormapClass == DirectColor;
}

int ColormapTableSize(const ColormapRecord *colormap, ColorChannel channel) {
    const Visual *visual = colormap->visual;
    if (!IsDecomposedClass(colormap->colormapClass) || channel == ColorChannel::Single) {
        if (IsDecomposedClass(colormap->colormapClass)) {
            return ChannelEntries(visual->redMask, visual->offsetRed);
        }
        return visual->ColormapEntries;
    }
    switch (channel) {
    case ColorChannel::Red:
        return ChannelEntries(visual->redMask, visual->offsetRed);
    case ColorChannel::Green:
        return ChannelEntries(visual->greenMask, visual->offsetGreen);
    default:
        return ChannelEntries(visual->blueMask, visual->offsetBlue);
    }
}

int CreateColormap(XID id, ScreenRec *screen, Visual *visual, ColormapRecord **result, int alloc,
                   int client) {
    int visualClass = visual->visualClass;
    if ((visualClass & 1) == 0 && alloc != AllocNone && client != 0) {
        return BadMatch;
    }
    bool decomposed = IsDecomposedClass(visualClass);
    int redCells = decomposed ? ChannelEntries(visual->redMask, visual->offsetRed)
                              : visual->ColormapEntries;
    int greenCells = decomposed ? ChannelEntries(visual->greenMask, visual->offsetGreen) : 0;
    int blueCells = decomposed ? ChannelEntries(visual->blueMask, visual->offsetBlue) : 0;
    if (redCells <= 0 || (decomposed && (greenCells <= 0 || blueCells <= 0))) {
        return BadMatch;
    }
    std::size_t bytes = RoundUp(sizeof(ColormapRecord)) + TableBytes(redCells);
    if (decomposed) {
        bytes += TableBytes(greenCells) + TableBytes(blueCells);
    }
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(bytes)));
    if (block == nullptr) {
        return BadAlloc;
    }
    auto *colormap = reinterpret_cast<ColormapRecord *>(block);
    std::uint8_t *p = block + RoundUp(sizeof(ColormapRecord));
    p = PlaceTable(p, redCells, &colormap->red, &colormap->clientPixelsRed,
                   &colormap->numPixelsRed);
    if (decomposed) {
        p = PlaceTable(p, greenCells, &colormap->green, &colormap->clientPixelsGreen,
                       &colormap->numPixelsGreen);
        PlaceTable(p, blueCells, &colormap->blue, &colormap->clientPixelsBlue,
                   &colormap->numPixelsBlue);
    }
    colormap->visual = visual;
    colormap->colormapClass = static_cast<std::int16_t>(visualClass);
    colormap->id = id;
    colormap->screen = screen;
    colormap->flags = id == screen->defaultColormap ? IsDefault : 0;
    colormap->freeRed = static_cast<std::uint32_t>(redCells);
    colormap->freeGreen = static_cast<std::uint32_t>(greenCells);
    colormap->freeBlue = static_cast<std::uint32_t>(blueCells);

    if (alloc != AllocNone) {
        if ((visualClass & 1) != 0) {
            colormap->flags |= AllAllocated;
        }
        bool taken = TakeAllCells(TableOf(colormap, decomposed ? ColorChannel::Red
                                                                : ColorChannel::Single),
                                  client);
        if (taken && decomposed) {
            taken = TakeAllCells(TableOf(colormap, ColorChannel::Green), client) &&
                    TakeAllCells(TableOf(colormap, ColorChannel::Blue), client);
        }
        if (!taken) {
            ServerFree(colormap->clientPixelsRed[client]);
            if (decomposed) {
                ServerFree(colormap->clientPixelsGreen[client]);
                ServerFree(colormap->clientPixelsBlue[client]);
            }
            ServerFree(block);
            return BadAlloc;
        }
    }
    if (!AddResource(id, RT_COLORMAP, colormap)) {
        return BadAlloc;
    }
    colormap->flags |= BeingCreated;
    if (int slots = ColormapPrivateCount(); slots > 0) {
        colormap->devPrivates = static_cast<void **>(
            ServerAllocZeroed(static_cast<long>(sizeof(void *) * static_cast<std::size_t>(slots))));
        if (colormap->devPrivates == nullptr) {
            FreeResource(id, RT_NONE);
            return BadAlloc;
        }
    }
    if (!screen->ScreenCreateColormap(colormap)) {
        FreeResource(id, RT_NONE);
        return BadAlloc;
    }
    colormap->flags &= static_cast<std::uint16_t>(~BeingCreated);
    *result = colormap;
    return Success;
}

int FreeColormap(void *value, XID id) {
    auto *colormap = static_cast<ColormapRecord *>(value);
    ScreenRec *screen = colormap->screen;
    if (CLIENT_ID(id) != 0) {
        screen->UninstallColormap(colormap);
        WalkTree(screen, NotifyColormapFreed, &id);
    }
    screen->DestroyColormap(colormap);
    bool decomposed = IsDecomposedClass(colormap->colormapClass);
    ColormapTable first = TableOf(colormap, decomposed ? ColorChannel::Red : ColorChannel::Single);
    FreeTableLists(first);
    if (colormap->colormapClass == GrayScale || colormap->colormapClass == PseudoColor) {
        FreeSharedComponents(first);
    }
    if (decomposed) {
        FreeTableLists(TableOf(colormap, ColorChannel::Green));
        FreeTableLists(TableOf(colormap, ColorChannel::Blue));
    }
    ServerFree(colormap->devPrivates);
    ServerFree(colormap);
    return Success;
}

int NotifyColormapFreed(WindowRecord *window, void *data) {
    XID id = *static_cast<XID *>(data);
    if (WindowColormap(window) != id) {
        return WT_WALKCHILDREN;
    }
    NotifyColormap(window, id, 0, true, ColormapUninstalled);
    if (window->optional != nullptr) {
        window->optional->colormap = 0;
        FreeWindowOptionalIfDefault(window);
    }
    return WT_WALKCHILDREN;
}

int NotifyColormapUninstalled(WindowRecord *window, void *data) {
    XID id = *static_cast<XID *>(data);
    return NotifyColormap(window, id, id, false, ColormapUninstalled);
}

int NotifyColormapInstalled(WindowRecord *window, void *data) {
    XID id = *static_cast<XID *>(data);
    return NotifyColormap(window, id, id, false, ColormapInstalled);
}

int CopyColormapAndFree(XID id, ColormapRecord *source, int client) {
    bool takeAll = (source->flags & AllAllocated) != 0 && CLIENT_ID(source->id) == client;
    ColormapRecord *colormap = nullptr;
    int result = CreateColormap(id, source->screen, source->visual, &colormap,
                                takeAll ? AllocAll : AllocNone, client);
    if (result != Success) {
        return result;
    }
    bool decomposed = IsDecomposedClass(source->colormapClass);
    if (takeAll) {
        std::size_t redCells = static_cast<std::size_t>(ColormapTableSize(source, ColorChannel::Red));
        std::memcpy(colormap->red, source->red, sizeof(ColorEntry) * redCells);
        if (decomposed) {
            std::memcpy(colormap->green, source->green,
                        sizeof(ColorEntry) *
                            static_cast<std::size_t>(ColormapTableSize(source, ColorChannel::Green)));
            std::memcpy(colormap->blue, source->blue,
                        sizeof(ColorEntry) *
                            static_cast<std::size_t>(ColormapTableSize(source, ColorChannel::Blue)));
        }
        source->flags &= static_cast<std::uint16_t>(~AllAllocated);
        ReleaseClientPixels(source, client);
        StoreAllocatedCells(colormap);
        return Success;
    }
    if (decomposed) {
        MoveClientCells(ColorChannel::Red, client, source, colormap);
        MoveClientCells(ColorChannel::Green, client, source, colormap);
        MoveClientCells(ColorChannel::Blue, client, source, colormap);
    } else {
        MoveClientCells(ColorChannel::Single, client, source, colormap);
    }
    if ((colormap->colormapClass & 1) != 0) {
        StoreAllocatedCells(colormap);
    }
    return Success;
}

void StoreAllocatedCells(ColormapRecord *colormap) {
    int entries = colormap->visual->ColormapEntries;
    if (entries <= 0) {
        return;
    }
    auto *items = static_cast<ColorItem *>(
        ServerAlloc(static_cast<long>(sizeof(ColorItem) * static_cast<std::size_t>(entries))));
    if (items == nullptr) {
        return;
    }
    const Visual *visual = colormap->visual;
    int count = 0;
    if (colormap->colormapClass == DirectColor) {
        int redCells = ColormapTableSize(colormap, ColorChannel::Red);
        int greenCells = ColormapTableSize(colormap, ColorChannel::Green);
        int blueCells = ColormapTableSize(colormap, ColorChannel::Blue);
        for (int i = 0; i < entries; ++i) {
            if (i >= redCells || i >= greenCells || i >= blueCells) {
                break;
            }
            if (colormap->red[i].refcnt == 0 && colormap->green[i].refcnt == 0 &&
                colormap->blue[i].refcnt == 0) {
                continue;
            }
            auto index = static_cast<Pixel>(i);
            items[count++] = {(index << visual->offsetRed) | (index << visual->offsetGreen) |
                                  (index << visual->offsetBlue),
                              colormap->red[i].co.local.red,
                              colormap->green[i].co.local.green,
                              colormap->blue[i].co.local.blue,
                              DoRed | DoGreen | DoBlue,
                              0};
        }
    } else {
        int cells = ColormapTableSize(colormap, ColorChannel::Single);
        for (int i = 0; i < entries && i < cells; ++i) {
            const ColorEntry &cell = colormap->red[i];
            if (cell.refcnt == 0) {
                continue;
            }
            items[count++] = {static_cast<Pixel>(i), CellRed(cell), CellGreen(cell),
                              CellBlue(cell), DoRed | DoGreen | DoBlue, 0};
        }
    }
    if (count != 0) {
        colormap->screen->ScreenStoreColors(colormap, count, items);
    }
    ServerFree(items);
}

bool IsMapInstalled(XID colormap, WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    int maximum = screen->maxInstalledCmaps;
    if (maximum <= 0) {
        return false;
    }
    auto *ids = static_cast<XID *>(
        ServerAlloc(static_cast<long>(sizeof(XID) * static_cast<std::size_t>(maximum))));
    if (ids == nullptr) {
        return false;
    }
    int count = screen->ListInstalledColormaps(screen, ids);
    bool found = false;
    for (int i = 0; i < count && i < maximum; ++i) {
        if (ids[i] == colormap) {
            found = true;
            break;
        }
    }
    ServerFree(ids);
    return found;
}
