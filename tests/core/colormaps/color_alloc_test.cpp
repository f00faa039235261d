// Colormaps and colour cells on a small screen: creation, allocation per class, writable
// cells and planes with shared components, freeing and storing with their errors, temporary
// colours, CopyColormapAndFree and the ColormapNotify of freeing.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap_ops.h"
#include "core/events/events.h"
#include "core/gc/gc.h"
#include "core/resources/resource.h"
#include "core/windows/window_ops.h"
#include "tests/core/window_fixture.h"

namespace {

using window_test::WindowTest;

struct StoredItem {
    Pixel pixel;
    std::uint8_t flags;
};

class ColormapTest : public WindowTest {
  public:
    inline static std::vector<StoredItem> stored;
    inline static std::vector<XID> installed;

  protected:
    void SetUp() override {
        WindowTest::SetUp();
        stored.clear();
        installed.clear();
        screen.maxInstalledCmaps = 1;
        screen.ScreenCreateColormap = [](ColormapRecord *) { return true; };
        screen.DestroyColormap = [](ColormapRecord *) {};
        screen.InstallColormap = [](ColormapRecord *colormap) {
            installed.assign(1, colormap->id);
        };
        screen.UninstallColormap = [](ColormapRecord *) {};
        screen.ListInstalledColormaps = [](ScreenRec *, XID *ids) {
            if (installed.empty()) {
                return 0;
            }
            ids[0] = installed[0];
            return 1;
        };
        screen.ScreenStoreColors = [](ColormapRecord *, int count, ColorItem *items) {
            for (int i = 0; i < count; ++i) {
                stored.push_back({items[i].pixel, items[i].flags});
            }
        };
        screen.ResolveColor = [](std::uint16_t *, std::uint16_t *, std::uint16_t *, Visual *) {};
    }

    ColormapRecord *Make(Visual *visual, int client = 1, int alloc = AllocNone) {
        ColormapRecord *colormap = nullptr;
        XID id = (static_cast<XID>(client) << CLIENTOFFSET) | nextId++;
        EXPECT_EQ(CreateColormap(id, &screen, visual, &colormap, alloc, client), Success);
        return colormap;
    }

    Pixel Alloc(ColormapRecord *colormap, std::uint16_t red, std::uint16_t green,
                std::uint16_t blue, int client = 1, int *result = nullptr) {
        Pixel pixel = 0;
        int status = AllocColor(colormap, &red, &green, &blue, &pixel, client);
        if (result != nullptr) {
            *result = status;
        } else {
            EXPECT_EQ(status, Success);
        }
        return pixel;
    }

    std::uint32_t nextId = 0x1000; // clear of the fixture's window ids
    Visual pseudo{0x30, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0};
    Visual staticColor{0x31, StaticColor, 8, 4, 2, 0, 0, 0, 0, 0, 0};
    Visual direct{0x32, DirectColor, 8, 256, 24, 0xFF, 0xFF00, 0xFF0000, 0, 8, 16};
};

TEST_F(ColormapTest, ReadOnlyCellsAreSharedAndCounted) {
    ColormapRecord *colormap = Make(&pseudo);
    Pixel first = Alloc(colormap, 100, 200, 300);
    Pixel second = Alloc(colormap, 100, 200, 300);
    EXPECT_EQ(first, second);
    EXPECT_EQ(colormap->red[first].refcnt, 2);
    ASSERT_EQ(colormap->numPixelsRed[1], 2);
    EXPECT_EQ(colormap->clientPixelsRed[1][0], first);
    EXPECT_EQ(colormap->clientPixelsRed[1][1], first);
    EXPECT_EQ(colormap->freeRed, 255u);
    // Fill the map: a colour not present fails, a present one is still shared.
    for (int i = 1; i < 256; ++i) {
        Alloc(colormap, static_cast<std::uint16_t>(i), 0, 0);
    }
    int result = Success;
    Alloc(colormap, 7, 7, 7, 1, &result);
    EXPECT_EQ(result, BadAlloc);
    EXPECT_EQ(Alloc(colormap, 100, 200, 300), first);
    // A temporary colour falls back to the nearest cell and changes no count.
    ColorItem item{0, 101, 200, 300, DoRed | DoGreen | DoBlue, 0};
    AllocTemporaryColor(colormap, &item);
    EXPECT_EQ(item.pixel, first);
    EXPECT_EQ(colormap->red[first].refcnt, 3);
    EXPECT_EQ(colormap->freeRed, 0u);
}

TEST_F(ColormapTest, StaticMapsGiveTheNearestCellLowerFirst) {
    ColormapRecord *colormap = nullptr;
    EXPECT_EQ(CreateColormap((1u << CLIENTOFFSET) | 9, &screen, &staticColor, &colormap, AllocAll,
                             1),
              BadMatch);
    EXPECT_EQ(LookupIDByType((1u << CLIENTOFFSET) | 9, RT_COLORMAP), nullptr);
    colormap = Make(&staticColor, 0, AllocAll);
    const std::uint16_t greys[4] = {0, 1000, 3000, 5000};
    for (int i = 0; i < 4; ++i) {
        colormap->red[i].co.local = {greys[i], greys[i], greys[i]};
    }
    // 2000 lies between cells 1 and 2 exactly: the lower wins.
    std::uint16_t red = 2000;
    std::uint16_t green = 2000;
    std::uint16_t blue = 2000;
    Pixel pixel = 0;
    ASSERT_EQ(AllocColor(colormap, &red, &green, &blue, &pixel, 1), Success);
    EXPECT_EQ(pixel, 1u);
    EXPECT_EQ(red, 1000);
    EXPECT_EQ(Alloc(colormap, 65535, 65535, 65535), 3u);
}

TEST_F(ColormapTest, CellsAndPlanesWithSharedComponents) {
    ColormapRecord *colormap = Make(&pseudo);
    Pixel pixels[2];
    Pixel masks[1];
    ASSERT_EQ(AllocColorCells(1, colormap, 2, 1, false, pixels, masks), Success);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[1], 2u);
    EXPECT_EQ(masks[0], 1u);
    EXPECT_EQ(colormap->freeRed, 252u);

    Pixel base = 0;
    Pixel red = 0;
    Pixel green = 0;
    Pixel blue = 0;
    ColormapRecord *planes = Make(&pseudo);
    ASSERT_EQ(AllocColorPlanes(1, planes, 1, 1, 0, 0, false, &base, &red, &green, &blue),
              Success);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(red, 1u);
    EXPECT_EQ(green | blue, 0u);
    ColorEntry &zero = planes->red[0];
    ColorEntry &one = planes->red[1];
    ASSERT_TRUE(zero.fShared && one.fShared);
    EXPECT_NE(zero.co.shco.red, one.co.shco.red);
    EXPECT_EQ(zero.co.shco.green, one.co.shco.green);
    EXPECT_EQ(zero.co.shco.green->refcnt, 2);
    EXPECT_EQ(zero.co.shco.blue->refcnt, 2);

    stored.clear();
    ColorItem item{0, 0x1000, 0, 0, DoRed, 0};
    ASSERT_EQ(StoreColors(planes, 1, &item), Success);
    EXPECT_EQ(one.co.shco.red->color, 0);
    ASSERT_EQ(stored.size(), 1u);
    stored.clear();
    item = {1, 0, 0x2000, 0, DoGreen, 0};
    ASSERT_EQ(StoreColors(planes, 1, &item), Success);
    EXPECT_EQ(zero.co.shco.green->color, 0x2000);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].pixel, 0u);
    EXPECT_EQ(stored[0].flags, DoGreen);
    EXPECT_EQ(stored[1].pixel, 1u);
    // Freeing the pair drops the shared records with the cells.
    Pixel freed = 0;
    EXPECT_EQ(FreeColors(planes, 1, 1, &freed, 1), Success);
    EXPECT_FALSE(planes->red[0].fShared);
    EXPECT_EQ(planes->freeRed, 256u);
}

TEST_F(ColormapTest, DirectColorCellsCombineTheChannelMasks) {
    ColormapRecord *colormap = Make(&direct);
    Pixel pixels[1];
    Pixel masks[2];
    ASSERT_EQ(AllocColorCells(1, colormap, 1, 2, true, pixels, masks), Success);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(masks[0], 0x010101u);
    EXPECT_EQ(masks[1], 0x020202u);
    ColorItem item{0x030201, 0x1100, 0x2200, 0x3300, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(colormap, 1, &item), Success);
    Pixel query[2] = {0x030201, 0x1000000};
    ColorRGB colours[2];
    EXPECT_EQ(QueryColors(colormap, 2, query, colours), BadValue);
    EXPECT_EQ(serverErrorValue, 0x1000000u);
    EXPECT_EQ(colours[0].red, 0x1100);
    EXPECT_EQ(colours[0].blue, 0x3300);
}

TEST_F(ColormapTest, FreeColorsErrorsGoOn) {
    ColormapRecord *colormap = Make(&pseudo);
    Pixel held = Alloc(colormap, 1, 2, 3);
    Pixel other = Alloc(colormap, 4, 5, 6);
    struct Case {
        std::vector<Pixel> pixels;
        Pixel mask;
        int result;
        XID value;
    };
    const Case cases[] = {
        {{held + 10, held}, 0,     BadAccess, held + 10},
        {{300, other},      0,     BadValue,  300      },
        {{5},               0x100, BadValue,  0x105    },
    };
    for (const Case &c : cases) {
        std::vector<Pixel> pixels = c.pixels;
        EXPECT_EQ(FreeColors(colormap, 1, static_cast<int>(pixels.size()), pixels.data(), c.mask),
                  c.result);
        EXPECT_EQ(serverErrorValue, c.value);
    }
    // Both held pixels were freed despite the errors.
    EXPECT_EQ(colormap->numPixelsRed[1], 0);
    EXPECT_EQ(colormap->freeRed, 256u);
}

TEST_F(ColormapTest, AnotherClientsCellsAndItsEntryResource) {
    ColormapRecord *colormap = Make(&pseudo, 1);
    Pixel mine = Alloc(colormap, 9, 9, 9, 1);
    Pixel theirs = Alloc(colormap, 9, 9, 9, 2);
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(FreeColors(colormap, 3, 1, &mine, 0), BadAccess);
    // Client 2's pixels go with its colormap-entry resource.
    FreeClientResources(clients[2]);
    EXPECT_EQ(colormap->red[mine].refcnt, 1);
    EXPECT_EQ(colormap->numPixelsRed[2], 0);
    ASSERT_TRUE(InitClientResources(clients[2]));
}

TEST_F(ColormapTest, CopyColormapAndFreeMovesTheClientsCells) {
    // Read-only pixel 5 held twice (the search takes the free cell at its hint).
    ColormapRecord *source = Make(&pseudo, 0);
    for (int i = 0; i < 2; ++i) {
        Pixel pixel = 5;
        std::uint16_t red = 1;
        std::uint16_t green = 1;
        std::uint16_t blue = 1;
        ASSERT_EQ(AllocColor(source, &red, &green, &blue, &pixel, 0), Success);
        ASSERT_EQ(pixel, 5u);
    }
    XID copyId = (1u << CLIENTOFFSET) | 50;
    ASSERT_EQ(CopyColormapAndFree(copyId, source, 0), Success);
    auto *copy = static_cast<ColormapRecord *>(LookupIDByType(copyId, RT_COLORMAP));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->red[5].refcnt, 2);
    EXPECT_EQ(source->red[5].refcnt, 0);
    EXPECT_EQ(copy->numPixelsRed[0], 2);
    EXPECT_EQ(source->numPixelsRed[0], 0);

    ColormapRecord *all = Make(&pseudo, 1, AllocAll);
    ColorItem item{7, 0x7000, 0, 0, DoRed, 0};
    ASSERT_EQ(StoreColors(all, 1, &item), Success);
    XID takenId = (1u << CLIENTOFFSET) | 51;
    ASSERT_EQ(CopyColormapAndFree(takenId, all, 1), Success);
    auto *taken = static_cast<ColormapRecord *>(LookupIDByType(takenId, RT_COLORMAP));
    EXPECT_NE(taken->flags & AllAllocated, 0);
    EXPECT_EQ(taken->red[7].co.local.red, 0x7000);
    EXPECT_EQ(all->flags & AllAllocated, 0);
    EXPECT_EQ(all->numPixelsRed[1], 0);
    EXPECT_EQ(all->freeRed, 256u);
}

TEST_F(ColormapTest, FreeingNotifiesTheWindowsUsingIt) {
    ColormapRecord *colormap = Make(&pseudo, 1);
    XID id = colormap->id;
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(MakeWindowOptional(window));
    window->optional->colormap = id;
    Select(window, 1, ColormapChangeMask);
    events.clear();
    FreeResource(id, RT_NONE);
    ASSERT_EQ(events.size(), 1u);
    const ProtocolEvent &event = events[0].event;
    EXPECT_EQ(event.u.type, ColormapNotify);
    EXPECT_EQ(event.colormap.colormap, 0u);
    EXPECT_EQ(event.colormap.isNew, 1);
    EXPECT_EQ(event.colormap.state, 0);
    EXPECT_EQ(WindowColormap(window), 0u);

    // A server-owned colormap is neither uninstalled nor announced.
    ColormapRecord *server = Make(&pseudo, 0);
    ASSERT_TRUE(MakeWindowOptional(window));
    window->optional->colormap = server->id;
    events.clear();
    FreeResource(server->id, RT_NONE);
    EXPECT_TRUE(events.empty());
}

} // namespace
