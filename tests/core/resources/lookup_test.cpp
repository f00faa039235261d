#include <gtest/gtest.h>

#include "core/drawable.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/windows/window.h"
#include "tests/core/client_slots.h"

namespace {

// Pixmaps begin with their drawable header, which is all a lookup reads of them.
struct FakePixmap {
    DrawableHeader drawable;
};

// serverClient, the client that looks (slot 1) and the owner of the objects (slot 2).
class LookupTest : public testing::Test {
  protected:
    void SetUp() override {
        for (int i : {0, 1, 2, 3}) {
            ASSERT_TRUE(OpenClientSlot(records[i], i));
        }
        serverClient = clients[0];
        looker = clients[1];
        inputOutput.drawable.type = DRAWABLE_WINDOW;
        inputOnly.drawable.type = UNDRAWABLE_WINDOW;
        pixmap.drawable.type = DRAWABLE_PIXMAP;
        ASSERT_TRUE(AddResource(kInputOutput, RT_WINDOW, &inputOutput));
        ASSERT_TRUE(AddResource(kInputOnly, RT_WINDOW, &inputOnly));
        ASSERT_TRUE(AddResource(kPixmap, RT_PIXMAP, &pixmap));
        ASSERT_TRUE(AddResource(kGC, RT_GC, &gc));
        ASSERT_TRUE(AddResource(kColormap, RT_COLORMAP, &colormap));
        ASSERT_TRUE(AddResource(kInvented, RT_COLORMAP, &colormap));
        ASSERT_TRUE(AddResource(kServerOwned, RT_COLORMAP, &colormap));
        ASSERT_TRUE(AddResource(kOfSlot3, RT_COLORMAP, &colormap));
        looker->lastGC = reinterpret_cast<GCRecord *>(&gc);
        looker->lastGCID = kGC;
    }

    void TearDown() override {
        // The windows here are bare records: their entries go without the window code's
        // destruction.
        FreeResourceByType(kInputOutput, RT_WINDOW, true);
        FreeResourceByType(kInputOnly, RT_WINDOW, true);
        // The stand-in GC is no GC record: it must not reach the GC's delete function.
        FreeResourceByType(kGC, RT_GC, true);
        // The stand-in colormap is no colormap record either.
        for (XID id : {kColormap, kInvented, kServerOwned, kOfSlot3}) {
            FreeResourceByType(id, RT_COLORMAP, true);
        }
        FreeAllResources();
        for (ClientPtr &client : clients) {
            client = nullptr;
        }
        serverClient = nullptr;
    }

    static constexpr XID kInputOutput = (2u << CLIENTOFFSET) | 1;
    static constexpr XID kInputOnly = (2u << CLIENTOFFSET) | 2;
    static constexpr XID kPixmap = (2u << CLIENTOFFSET) | 3;
    static constexpr XID kGC = (2u << CLIENTOFFSET) | 4;
    static constexpr XID kColormap = (2u << CLIENTOFFSET) | 5;
    static constexpr XID kUnused = (2u << CLIENTOFFSET) | 6;
    static constexpr XID kInvented = (2u << CLIENTOFFSET) | SERVER_BIT | 7;
    static constexpr XID kServerOwned = 8;
    static constexpr XID kOfSlot3 = (3u << CLIENTOFFSET) | 9;

    ClientRec records[4];
    ClientPtr looker = nullptr;
    WindowRecord inputOutput{};
    WindowRecord inputOnly{};
    FakePixmap pixmap{};
    int gc = 0;
    int colormap = 0;
};

TEST_F(LookupTest, LookupWindowByKindOfId) {
    struct Case {
        const char *what;
        XID id;
        WindowRecord *expected;
        bool cached;
    };
    const Case cases[] = {
        {"InputOutput window", kInputOutput, &inputOutput, true },
        {"InputOnly window",   kInputOnly,   &inputOnly,   false},
        {"pixmap",             kPixmap,      nullptr,      false},
        {"GC",                 kGC,          nullptr,      false},
        {"unused id",          kUnused,      nullptr,      false},
        {"None",               0,            nullptr,      false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        looker->lastDrawable = nullptr;
        looker->lastDrawableID = 0;
        looker->lastGC = reinterpret_cast<GCRecord *>(&gc);
        looker->lastGCID = kGC;
        looker->errorValue = 12345;

        EXPECT_EQ(LookupWindow(c.id, looker), c.expected);
        EXPECT_EQ(looker->errorValue, c.id);
        if (c.cached) {
            EXPECT_EQ(looker->lastDrawableID, c.id);
            EXPECT_EQ(looker->lastDrawable, &c.expected->drawable);
            EXPECT_EQ(looker->lastGC, nullptr); // the GC cache goes with a new drawable
            EXPECT_EQ(looker->lastGCID, 0u);
        } else {
            EXPECT_EQ(looker->lastDrawableID, 0u);
            EXPECT_EQ(looker->lastGCID, kGC);
        }
    }
}

TEST_F(LookupTest, CachedDrawableAnswersWithoutTheDatabase) {
    // A cache entry that the database does not know proves the hit.
    WindowRecord cachedWindow{};
    cachedWindow.drawable.type = DRAWABLE_WINDOW;
    looker->lastDrawable = &cachedWindow.drawable;
    looker->lastDrawableID = kUnused;
    EXPECT_EQ(LookupWindow(kUnused, looker), &cachedWindow);
    EXPECT_EQ(LookupDrawable(kUnused, looker), &cachedWindow.drawable);
    EXPECT_EQ(looker->lastGCID, kGC); // a hit changes nothing

    // A cached pixmap is a drawable but no window.
    looker->lastDrawable = &pixmap.drawable;
    looker->lastDrawableID = kPixmap;
    EXPECT_EQ(LookupWindow(kPixmap, looker), nullptr);
    EXPECT_EQ(LookupDrawable(kPixmap, looker), &pixmap.drawable);
}

TEST_F(LookupTest, InputOnlyWindowsAreLookedUpAgainEachTime) {
    ASSERT_EQ(LookupWindow(kInputOutput, looker), &inputOutput);
    EXPECT_EQ(LookupWindow(kInputOnly, looker), &inputOnly);
    EXPECT_EQ(looker->lastDrawableID, kInputOutput);
    EXPECT_EQ(LookupWindow(kInputOnly, looker), &inputOnly);
    EXPECT_EQ(looker->lastDrawable, &inputOutput.drawable);
}

TEST_F(LookupTest, LookupDrawableByKindOfId) {
    struct Case {
        const char *what;
        XID id;
        DrawableHeader *expected;
    };
    const Case cases[] = {
        {"InputOutput window", kInputOutput, &inputOutput.drawable},
        {"pixmap",             kPixmap,      &pixmap.drawable     },
        {"InputOnly window",   kInputOnly,   nullptr              },
        {"GC",                 kGC,          nullptr              },
        {"unused id",          kUnused,      nullptr              },
        {"None",               0,            nullptr              },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LookupDrawable(c.id, looker), c.expected);
        EXPECT_EQ(looker->lastDrawableID, 0u); // never cached
    }
}

TEST_F(LookupTest, LookupClientFindsTheOwnerOfAnIdInUse) {
    struct Case {
        const char *what;
        XID id;
        ClientPtr expected;
    };
    const Case cases[] = {
        {"window",                  kInputOutput, clients[2]},
        {"colormap",                kColormap,    clients[2]},
        {"unused id",               kUnused,      nullptr   },
        {"server-invented id",      kInvented,    nullptr   },
        {"serverClient's resource", kServerOwned, nullptr   },
        {"None",                    0,            nullptr   },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LookupClient(c.id, looker), c.expected);
    }
    // A slot that is no longer occupied owns nothing.
    clients[3] = nullptr;
    EXPECT_EQ(LookupClient(kOfSlot3, looker), nullptr);
    clients[3] = &records[3];
    EXPECT_EQ(LookupClient(kOfSlot3, looker), clients[3]);
}

} // namespace
