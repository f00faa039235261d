#include <vector>

#include <gtest/gtest.h>

#include "core/colormaps/colormap.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "os/alloc.h"

namespace {

constexpr std::size_t kPointer = sizeof(void *);

// A generation with two screens (as AddScreen leaves them) whose default colormaps exist.
class PrivatesTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetAll();
        saved = ScreenInfo;
        record = ClientRec{};
        clients[0] = serverClient = &record;
        ASSERT_TRUE(InitClientResources(serverClient));
        for (int i = 0; i < 2; ++i) {
            screens[i] = ScreenRec{};
            screens[i].index = i;
            screens[i].totalWindowSize = kWindowSize;
            screens[i].totalGCSize = kGCSize;
            screens[i].defaultColormap = 0x100 + static_cast<XID>(i);
            colormaps[i] = ColormapRecord{};
            ASSERT_TRUE(AddResource(screens[i].defaultColormap, RT_COLORMAP, &colormaps[i]));
            ScreenInfo.screens[i] = &screens[i];
        }
        ScreenInfo.numScreens = 2;
    }

    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            ServerFree(screens[i].windowPrivateSizes);
            ServerFree(screens[i].gcPrivateSizes);
            ServerFree(screens[i].devPrivates);
            ServerFree(colormaps[i].devPrivates);
        }
        FreeAllResources();
        clients[0] = serverClient = nullptr;
        ScreenInfo = saved;
        ResetAll();
    }

    static void ResetAll() {
        ResetClientPrivates();
        ResetScreenPrivates();
        ResetWindowPrivates();
        ResetGCPrivates();
        ResetColormapPrivates();
    }

    static constexpr std::size_t kWindowSize = 200;
    static constexpr std::size_t kGCSize = 120;
    ScreenInfoRec saved{};
    ClientRec record{};
    ScreenRec screens[2];
    ColormapRecord colormaps[2];
};

TEST_F(PrivatesTest, IndicesCountFromZeroPerKindAndGeneration) {
    EXPECT_EQ(AllocateClientPrivateIndex(), 0);
    EXPECT_EQ(AllocateClientPrivateIndex(), 1);
    EXPECT_EQ(AllocateWindowPrivateIndex(), 0);
    EXPECT_EQ(AllocateGCPrivateIndex(), 0);
    EXPECT_EQ(AllocateGCPrivateIndex(), 1);
    ResetAll();
    EXPECT_EQ(AllocateClientPrivateIndex(), 0);
    EXPECT_EQ(AllocateWindowPrivateIndex(), 0);
    EXPECT_EQ(AllocateGCPrivateIndex(), 0);
}

TEST_F(PrivatesTest, ClientSizesGrowTheTotal) {
    struct Step {
        int index;
        unsigned bytes;
        std::vector<unsigned> sizes;
        std::size_t total; // beyond the bare record
    };
    const Step steps[] = {
        {2, 8,  {0, 0, 8},        3 * kPointer + 8 }, // three pointer slots and eight bytes
        {2, 4,  {0, 0, 8},        3 * kPointer + 8 }, // smaller: nothing changes
        {0, 0,  {0, 0, 8},        3 * kPointer + 8 },
        {0, 5,  {8, 0, 8},        3 * kPointer + 16}, // kept in whole aligned units
        {4, 16, {8, 0, 8, 0, 16}, 5 * kPointer + 32},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "index " << step.index << " bytes " << step.bytes);
        ASSERT_TRUE(AllocateClientPrivate(step.index, step.bytes));
        std::span<const unsigned> sizes = ClientPrivateSizes();
        EXPECT_EQ(std::vector<unsigned>(sizes.begin(), sizes.end()), step.sizes);
        EXPECT_EQ(TotalClientSize, sizeof(ClientRec) + step.total);
    }
    ResetClientPrivates();
    EXPECT_EQ(TotalClientSize, sizeof(ClientRec));
    EXPECT_TRUE(ClientPrivateSizes().empty());
}

TEST_F(PrivatesTest, WindowAndGCSizesArePerScreen) {
    int window = AllocateWindowPrivateIndex();
    int gc = AllocateGCPrivateIndex();
    ASSERT_TRUE(AllocateWindowPrivate(&screens[0], window, 24));
    ASSERT_TRUE(AllocateGCPrivate(&screens[1], gc, 0));
    EXPECT_EQ(screens[0].windowPrivateCount, 1);
    EXPECT_EQ(screens[0].totalWindowSize, kWindowSize + kPointer + 24);
    EXPECT_EQ(screens[1].windowPrivateCount, 0);
    EXPECT_EQ(screens[1].totalWindowSize, kWindowSize);
    EXPECT_EQ(screens[1].gcPrivateCount, 1);
    EXPECT_EQ(screens[1].totalGCSize, kGCSize + kPointer);
    EXPECT_EQ(screens[0].totalGCSize, kGCSize);
}

TEST_F(PrivatesTest, ScreenIndexGivesEveryExistingScreenASlot) {
    EXPECT_EQ(AllocateScreenPrivateIndex(), 0);
    screens[0].devPrivates[0] = &record; // a user fills its slot
    EXPECT_EQ(AllocateScreenPrivateIndex(), 1);
    EXPECT_EQ(ScreenPrivateCount(), 2);
    for (ScreenRec &screen : screens) {
        ASSERT_NE(screen.devPrivates, nullptr);
        EXPECT_EQ(screen.devPrivates[1], nullptr);
    }
    EXPECT_EQ(screens[0].devPrivates[0], &record); // kept across the growth
    EXPECT_EQ(screens[1].devPrivates[0], nullptr);
}

std::vector<ColormapRecord *> initialised;

bool InitSlot(ColormapRecord *colormap, int index) {
    EXPECT_EQ(colormap->devPrivates[index], nullptr);
    initialised.push_back(colormap);
    return true;
}

bool RefuseOnSecond(ColormapRecord *colormap, int index) {
    initialised.push_back(colormap);
    return initialised.size() < 2;
}

TEST_F(PrivatesTest, ColormapIndexInitialisesTheDefaultColormaps) {
    initialised.clear();
    EXPECT_EQ(AllocateColormapPrivateIndex(InitSlot), 0);
    EXPECT_EQ((std::vector<ColormapRecord *>{&colormaps[0], &colormaps[1]}), initialised);
    EXPECT_EQ(ColormapPrivateCount(), 1);

    // A refusal takes the index back.
    initialised.clear();
    EXPECT_EQ(AllocateColormapPrivateIndex(RefuseOnSecond), -1);
    EXPECT_EQ(ColormapPrivateCount(), 1);
    initialised.clear();
    EXPECT_EQ(AllocateColormapPrivateIndex(InitSlot), 1);
    EXPECT_EQ(colormaps[1].devPrivates[1], nullptr);
}

TEST(InitPrivateArea, PointersThenDataInIndexOrder) {
    const unsigned sizes[] = {8, 0, 16, 8};
    alignas(void *) unsigned char area[4 * sizeof(void *) + 32];
    void **pointers = InitPrivateArea(area, sizes);
    unsigned char *data = area + 4 * sizeof(void *);
    EXPECT_EQ(static_cast<void *>(pointers), static_cast<void *>(area));
    EXPECT_EQ(pointers[0], data);
    EXPECT_EQ(pointers[1], nullptr);
    EXPECT_EQ(pointers[2], data + 8);
    EXPECT_EQ(pointers[3], data + 24);
}

} // namespace
