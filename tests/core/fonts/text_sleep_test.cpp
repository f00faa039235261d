// Text requests whose font must first fetch its glyphs: the element suspends the request, the
// client sleeps, and the text is drawn when the element wakes it, with the GC state and items
// the request had, whatever happens to the client's GC, fonts and drawable in between.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/callback.h"
#include "core/drawable.h"
#include "core/events/events.h"
#include "core/fonts/font.h"
#include "core/fonts/font_management.h"
#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/sleep.h"
#include "core/work_queue.h"
#include "tests/core/client_slots.h"
#include "tests/core/fonts/stand_in_element.h"
#include "tests/core/gc_with.h"

namespace {

// An element type whose fonts suspend the glyph load of a string once for each of its first
// characters listed.
struct Element {
    std::string suspendOn;
    int clientDied = 0;
};
Element element;

int LoadGlyphs(void *, LibraryFont *, int, unsigned count, int, unsigned char *data) {
    const std::size_t at = count > 0 ? element.suspendOn.find(static_cast<char>(data[0]))
                                     : std::string::npos;
    if (at != std::string::npos) {
        element.suspendOn.erase(at, 1);
        return FontStatusSuspended;
    }
    return FontStatusSuccessful;
}
void ClientDied(void *, FontPathElement *) {
    ++element.clientDied;
}

const FontPathElementFunctions suspendingType = {
    .version = 1,
    .NameCheck = NameNotServed,
    .InitElement = InitElementOk,
    .OpenElementFont = OpenNoFont,
    .ClientDied = ClientDied,
    .LoadGlyphs = LoadGlyphs,
};

// What the GC's text operations were asked to draw.
struct Drawn {
    const FontRecord *font;
    std::uint32_t foreground;
    int x;
    int y;
    std::string text;
    bool image;
};
std::vector<Drawn> drawn;
constexpr int kAdvance = 6; // every character of the fake fonts

int FakePolyText8(DrawableHeader *, GCRecord *gc, int x, int y, int count, const char *chars) {
    drawn.push_back({gc->font, gc->fgPixel, x, y, std::string(chars, count), false});
    return x + kAdvance * count;
}
void FakeImageText8(DrawableHeader *, GCRecord *gc, int x, int y, int count, const char *chars) {
    drawn.push_back({gc->font, gc->fgPixel, x, y, std::string(chars, count), true});
}

void FakeValidate(GCRecord *, std::uint32_t, DrawableHeader *) {
}
void FakeChange(GCRecord *, std::uint32_t) {
}
void FakeCopy(GCRecord *, std::uint32_t, GCRecord *) {
}
void FakeDestroy(GCRecord *) {
}
void FakeChangeClip(GCRecord *gc, int kind, void *, int) {
    gc->clientClipType = kind;
}
void FakeDestroyClip(GCRecord *gc) {
    gc->clientClipType = CT_NONE;
}
void FakeCopyClip(GCRecord *, GCRecord *) {
}
GCFuncs fakeFuncs = {FakeValidate,    FakeChange,  FakeCopy, FakeDestroy, FakeChangeClip,
                     FakeDestroyClip, FakeCopyClip, nullptr};
GCOps fakeOps{};

// The errors written to clients.
std::vector<xError> errors;
void CatchErrors(CallbackListPtr *, void *, void *callData) {
    const auto *info = static_cast<const EventInfoRec *>(callData);
    for (int i = 0; i < info->count; ++i) {
        xError error;
        std::memcpy(&error, &info->events[i], sizeof error);
        if (error.type == 0) {
            errors.push_back(error);
        }
    }
}

class TextSleepTest : public testing::Test {
  protected:
    void SetUp() override {
        drawn.clear();
        errors.clear();
        element = Element{};
        fakeOps.PolyText8 = FakePolyText8;
        fakeOps.ImageText8 = FakeImageText8;
        savedScreens = ScreenInfo;
        ScreenInfo = {};
        screen.ScreenCreateGC = CreateGCWith<&fakeFuncs, &fakeOps>;
        screen.numDepths = 1;
        screen.allowedDepths = &depth8;
        ScreenInfo.numScreens = 1;
        ScreenInfo.screens[0] = &screen;
        for (int i : {0, 1}) {
            savedClients[i] = clients[i];
            ASSERT_TRUE(OpenClientSlot(records[i], i));
        }
        savedServerClient = serverClient;
        serverClient = clients[0];
        client = clients[1];
        const int type = RegisterFontPathElementType(&suspendingType);
        ASSERT_GE(type, 0);
        fontElement.type = type;
        fontElement.refcount = 1;
        for (FontRecord *font : {&first, &second}) {
            font->refcnt = 1; // the test's own, so that no close frees them
            font->fpe = &fontElement;
        }
        ASSERT_TRUE(AddResource(kFirst, RT_FONT, &first));
        ASSERT_TRUE(AddResource(kSecond, RT_FONT, &second));
        pixmap.type = DRAWABLE_PIXMAP;
        pixmap.depth = 8;
        pixmap.screen = &screen;
        pixmap.id = kPixmap;
        ASSERT_TRUE(AddResource(kPixmap, RT_PIXMAP, &pixmap));
        const std::uint32_t values[] = {0x111111, kFirst};
        int status = -1;
        gc = CreateGC(&pixmap, GCForeground | GCFont, values, &status);
        ASSERT_EQ(status, Success);
        ASSERT_TRUE(AddCallback(&EventCallback, CatchErrors, nullptr));
    }

    void TearDown() override {
        (void)DeleteCallback(&EventCallback, CatchErrors, nullptr);
        EXPECT_FALSE(ClientIsAsleep(client));
        while (WorkQueuePending()) {
            ProcessWorkQueue();
        }
        (void)FreeGC(gc, 0);
        FreeResourceByType(kPixmap, RT_PIXMAP, true);
        FreeResourceByType(kFirst, RT_FONT, true);
        FreeResourceByType(kSecond, RT_FONT, true);
        // Every reference the requests took came back.
        EXPECT_EQ(first.refcnt, 1);
        EXPECT_EQ(second.refcnt, 1);
        for (int i : {0, 1}) {
            FreeClientResources(clients[i]);
            clients[i] = savedClients[i];
        }
        serverClient = savedServerClient;
        ScreenInfo = savedScreens;
    }

    void PolyText8(std::vector<std::uint8_t> items, int x = 10, int y = 20) {
        request = std::move(items);
        (void)PolyText(client, &pixmap, gc, request.data(), request.data() + request.size(), x,
                       y, X_PolyText8, kPixmap);
        // The request buffer is reused for the next request at once.
        std::memset(request.data(), 0xEE, request.size());
    }

    void Wake() {
        ASSERT_TRUE(ClientSignal(client));
        ProcessWorkQueue();
    }

    static std::vector<std::uint8_t> FontItem(XID id) {
        return {255, static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    }
    static std::vector<std::uint8_t> Items(std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (const auto &part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    static constexpr XID kFirst = (1u << CLIENTOFFSET) | 1;
    static constexpr XID kSecond = (1u << CLIENTOFFSET) | 2;
    static constexpr XID kPixmap = (1u << CLIENTOFFSET) | 3;

    Depth depth8{8, 0, nullptr};
    ScreenRec screen{};
    ScreenInfoRec savedScreens{};
    ClientRec records[2]{};
    ClientPtr savedClients[2]{};
    ClientPtr savedServerClient = nullptr;
    ClientPtr client = nullptr;
    FontPathElement fontElement{};
    FontRecord first{};
    FontRecord second{};
    DrawableHeader pixmap{};
    GCRecord *gc = nullptr;
    std::vector<std::uint8_t> request;
};

TEST_F(TextSleepTest, SuspendedPolyTextDrawsEverythingWhenWoken) {
    element.suspendOn = "a";
    // "ab" at +2, then the second font, then "cde" at -1.
    PolyText8(Items({{2, 2, 'a', 'b'}, FontItem(kSecond), {3, 0xFF, 'c', 'd', 'e'}}));
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(ClientIsAsleep(client));
    // Other users of the GC see the request done: it holds the last font named.
    EXPECT_EQ(gc->font, &second);
    // The client's GC changes while the request sleeps; the text keeps the state it had.
    const std::uint32_t red = 0xFF0000;
    ASSERT_EQ(ChangeGC(gc, GCForeground, &red), Success);

    Wake();
    EXPECT_FALSE(ClientIsAsleep(client));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "ab");
    EXPECT_EQ(drawn[0].font, &first);
    EXPECT_EQ(drawn[0].foreground, 0x111111u);
    EXPECT_EQ(drawn[0].x, 12);
    EXPECT_EQ(drawn[0].y, 20);
    EXPECT_EQ(drawn[1].text, "cde");
    EXPECT_EQ(drawn[1].font, &second);
    EXPECT_EQ(drawn[1].x, 12 + 2 * kAdvance - 1);
    EXPECT_TRUE(errors.empty());
}

// An element may wake the client before its glyphs are there: the request sleeps on where it
// stopped and draws each string once.
TEST_F(TextSleepTest, WokenTooEarlyTheRequestSleepsOn) {
    element.suspendOn = "a";
    PolyText8(Items({{1, 0, 'a'}, FontItem(kSecond), {1, 0, 'b'}}));
    element.suspendOn = "b";
    Wake();
    ASSERT_EQ(drawn.size(), 1u); // "a" drew, "b" suspended again
    EXPECT_TRUE(ClientIsAsleep(client));
    Wake();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].text, "b");
    EXPECT_EQ(drawn[1].font, &second);
    EXPECT_EQ(drawn[1].x, 10 + kAdvance);
}

TEST_F(TextSleepTest, BadItemsAfterTheSuspendedStringReportAfterTheDrawing) {
    const XID noFont = (1u << CLIENTOFFSET) | 99;
    const struct {
        const char *what;
        std::vector<std::uint8_t> items;
        int error;
        XID value;
        std::size_t drawnCount;
    } cases[] = {
        {"unknown font", Items({{1, 0, 'a'}, FontItem(kSecond), {1, 0, 'b'}, FontItem(noFont),
                                {1, 0, 'c'}}),
         BadFont, noFont, 2},
        {"string past the end", Items({{1, 0, 'a'}, {5, 0, 'b', 'c'}}), BadLength, 0, 1},
        {"cut font change", Items({{1, 0, 'a'}, {255, 0, 0}}), BadLength, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        errors.clear();
        element.suspendOn = "a";
        PolyText8(c.items);
        EXPECT_TRUE(errors.empty());
        Wake();
        EXPECT_EQ(drawn.size(), c.drawnCount);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].errorCode, c.error);
        EXPECT_EQ(errors[0].majorCode, X_PolyText8);
        EXPECT_EQ(errors[0].resourceID, c.value);
        const std::uint32_t back[] = {kFirst};
        ASSERT_EQ(ChangeGC(gc, GCFont, back), Success);
    }
}

// What ends a sleep early: the fonts it held are given back and nothing more is drawn.
TEST_F(TextSleepTest, GoneClientOrDrawableEndsTheSleepQuietly) {
    for (const bool clientGoes : {true, false}) {
        SCOPED_TRACE(clientGoes ? "client gone" : "drawable gone");
        drawn.clear();
        element = Element{};
        element.suspendOn = "a";
        PolyText8(Items({{1, 0, 'a'}, FontItem(kSecond), {1, 0, 'b'}}));
        if (clientGoes) {
            client->clientGone = true;
        } else {
            FreeResourceByType(kPixmap, RT_PIXMAP, true);
        }
        ASSERT_TRUE(ClientSignal(client));
        ProcessWorkQueue();
        EXPECT_TRUE(drawn.empty());
        EXPECT_EQ(element.clientDied, 1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(second.refcnt, 2); // the GC's reference only
        client->clientGone = false;
        ClientWakeup(client);
        if (!clientGoes) {
            ASSERT_TRUE(AddResource(kPixmap, RT_PIXMAP, &pixmap));
        }
        const std::uint32_t back[] = {kFirst};
        ASSERT_EQ(ChangeGC(gc, GCFont, back), Success);
    }
}

TEST_F(TextSleepTest, SuspendedImageTextKeepsItsCharactersAndGC) {
    element.suspendOn = "x";
    request = {'x', 'y', 'z'};
    (void)ImageText(client, &pixmap, gc, 3, request.data(), 5, 9, X_ImageText8, kPixmap);
    std::memset(request.data(), 0, request.size());
    const std::uint32_t changes[] = {0x00FF00, kSecond};
    ASSERT_EQ(ChangeGC(gc, GCForeground | GCFont, changes), Success);
    EXPECT_TRUE(drawn.empty());
    Wake();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn[0].image);
    EXPECT_EQ(drawn[0].text, "xyz");
    EXPECT_EQ(drawn[0].font, &first);
    EXPECT_EQ(drawn[0].foreground, 0x111111u);
    EXPECT_EQ(drawn[0].x, 5);
    EXPECT_FALSE(ClientIsAsleep(client));
}

} // namespace
