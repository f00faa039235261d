// A small screen with a root window for the window tests: serverClient and two clients with
// resource tables, the generic layer's window procedures in the screen's slots, and recorders
// for the events every client gets and for the device's paints and copies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/callback.h"
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "tests/core/client_slots.h"
#include "tests/core/mi_screen_hooks.h"

namespace window_test {

constexpr int ScreenWidth = 80;
constexpr int ScreenHeight = 60;
constexpr std::uint32_t RootVisual = 0x21;
constexpr std::uint32_t OtherVisual = 0x22; // depth 24 too, never the root's
constexpr std::uint32_t DepthOneVisual = 0x23;

using Attributes = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;

struct RecordedEvent {
    int client;
    ProtocolEvent event;
};

struct Paint {
    WindowRecord *window;
    int what; // 0 background, 1 border
    std::vector<Box> boxes;
};

struct Copy {
    WindowRecord *window;
    xPoint oldOrigin;
    std::vector<Box> boxes; // the old place
};

// The pixels of the screen as a set the tests compare.
using PixelSet = std::vector<bool>;

inline PixelSet NoPixels() {
    return PixelSet(ScreenWidth * ScreenHeight, false);
}

inline void AddBox(PixelSet &set, int x1, int y1, int x2, int y2) {
    for (int y = std::max(y1, 0); y < std::min(y2, ScreenHeight); ++y) {
        for (int x = std::max(x1, 0); x < std::min(x2, ScreenWidth); ++x) {
            set[y * ScreenWidth + x] = true;
        }
    }
}

inline PixelSet Pixels(const Region *region) {
    PixelSet set = NoPixels();
    for (const Box &box : RegionBoxes(region)) {
        AddBox(set, box.x1, box.y1, box.x2, box.y2);
    }
    return set;
}

inline PixelSet Rect(int x1, int y1, int x2, int y2) {
    PixelSet set = NoPixels();
    AddBox(set, x1, y1, x2, y2);
    return set;
}

inline PixelSet operator|(PixelSet a, const PixelSet &b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = a[i] || b[i];
    }
    return a;
}

inline PixelSet operator-(PixelSet a, const PixelSet &b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = a[i] && !b[i];
    }
    return a;
}

inline PixelSet Shifted(const PixelSet &a, int dx, int dy) {
    PixelSet set = NoPixels();
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            if (a[y * ScreenWidth + x]) {
                AddBox(set, x + dx, y + dy, x + dx + 1, y + dy + 1);
            }
        }
    }
    return set;
}

inline int Count(const PixelSet &set) {
    return static_cast<int>(std::count(set.begin(), set.end(), true));
}

// Where two sets differ first, for failure messages.
inline std::string FirstDifference(const PixelSet &actual, const PixelSet &expected) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return "pixel (" + std::to_string(i % ScreenWidth) + ", " +
                   std::to_string(i / ScreenWidth) + ") is " + (actual[i] ? "" : "not ") +
                   "in the result";
        }
    }
    return "none";
}

#define EXPECT_PIXELS(actual, expected)                                                            \
    do {                                                                                           \
        auto actualPixels_ = (actual);                                                             \
        auto expectedPixels_ = (expected);                                                         \
        EXPECT_TRUE(actualPixels_ == expectedPixels_)                                              \
            << FirstDifference(actualPixels_, expectedPixels_);                                    \
    } while (0)

// Whether the window is in the viewable part of the tree (it and its ancestors mapped).
inline bool TreeViewable(const WindowRecord *window) {
    for (const WindowRecord *w = window; w != nullptr; w = w->parent) {
        if (!w->mapped) {
            return false;
        }
    }
    return window->drawable.drawableClass == InputOutput;
}

inline bool InsideBox(const WindowRecord *window, int x, int y, bool border) {
    int bw = border ? window->borderWidth : 0;
    return x >= window->drawable.x - bw && x < window->drawable.x + window->drawable.width + bw &&
           y >= window->drawable.y - bw && y < window->drawable.y + window->drawable.height + bw;
}

// The clip a pixel-by-pixel reading of the tree gives: inside the window's box (with the
// border for the border clip) and every ancestor's inside, not under a viewable sibling above
// the window or above any ancestor, and for the clip list not under a viewable child.
inline PixelSet ExpectedClip(const WindowRecord *window, bool border) {
    PixelSet set = NoPixels();
    if (!TreeViewable(window)) {
        return set;
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            bool visible = InsideBox(window, x, y, border);
            for (const WindowRecord *w = window; visible && w->parent != nullptr; w = w->parent) {
                visible = InsideBox(w->parent, x, y, false);
                for (const WindowRecord *above = w->prevSib; visible && above != nullptr;
                     above = above->prevSib) {
                    visible = !(TreeViewable(above) && InsideBox(above, x, y, true));
                }
            }
            if (!border) {
                for (const WindowRecord *child = window->firstChild; visible && child != nullptr;
                     child = child->nextSib) {
                    visible = !(TreeViewable(child) && InsideBox(child, x, y, true));
                }
            }
            set[y * ScreenWidth + x] = visible;
        }
    }
    return set;
}

class WindowTest : public testing::Test {
  public:
    inline static std::vector<RecordedEvent> events;
    inline static std::vector<Paint> paints;
    inline static std::vector<Copy> copies;
    inline static std::vector<WindowRecord *> destroyed; // ScreenDestroyWindow calls
    inline static bool failCreate = false;

  protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(OpenClientSlot(records[i], i));
        }
        serverClient = clients[0];
        events.clear();
        paints.clear();
        copies.clear();
        destroyed.clear();
        failCreate = false;
        ASSERT_TRUE(AddCallback(&EventCallback, RecordEvents, nullptr));

        depths[0] = Depth{24, 2, depth24Visuals};
        depths[1] = Depth{1, 1, depth1Visuals};
        screen.index = 0;
        screen.width = ScreenWidth;
        screen.height = ScreenHeight;
        tx_test::DescribeDepth24Root(screen, depths, RootVisual);
        tx_test::SetAcceptingWindowHooks(screen);
        screen.ScreenCreateWindow = [](WindowRecord *) { return !failCreate; };
        screen.ScreenDestroyWindow = [](WindowRecord *window) {
            destroyed.push_back(window);
            return true;
        };
        screen.PaintWindowBackground = [](WindowRecord *window, Region *region, int what) {
            RecordPaint(window, region, what);
        };
        screen.PaintWindowBorder = screen.PaintWindowBackground;
        screen.CopyWindow = [](WindowRecord *window, xPoint oldOrigin, Region *region) {
            auto boxes = RegionBoxes(region);
            copies.push_back(Copy{
                window, oldOrigin, {boxes.begin(), boxes.end()}
            });
            RegionTranslateClamped(region, window->drawable.x - oldOrigin.x,
                                   window->drawable.y - oldOrigin.y);
        };
        tx_test::SetMiWindowTreeHooks(screen);
        tx_test::InstallOnlyScreen(screen);
        RootWindowTable = rootTable;
        screenIsSaved = ScreenSaverOff;
        savedScreenInfo[0] = ScreenSaverRec{};
        numSaveUndersViewable = 0;
        deltaSaveUndersViewable = 0;

        ASSERT_TRUE(CreateRootWindow(&screen));
        root = rootTable[0];
        ASSERT_NE(root, nullptr);
        (void)MapWindow(root, serverClient);
        paints.clear();
    }

    void TearDown() override {
        FreeAllResources();
        DeleteCallbackList(&EventCallback);
        for (ClientPtr &client : clients) {
            client = nullptr;
        }
        serverClient = nullptr;
        RootWindowTable = nullptr;
        ScreenInfo.numScreens = 0;
        ScreenInfo.screens[0] = nullptr;
    }

    static void RecordEvents(CallbackListPtr *, void *, void *callData) {
        auto *info = static_cast<EventInfoRec *>(callData);
        for (int i = 0; i < info->count; ++i) {
            events.push_back(RecordedEvent{info->client->index, info->events[i]});
        }
    }

    static void RecordPaint(WindowRecord *window, Region *region, int what) {
        auto boxes = RegionBoxes(region);
        paints.push_back(Paint{
            window, what, {boxes.begin(), boxes.end()}
        });
    }

    static XID Id(int client, XID n) { return (static_cast<XID>(client) << CLIENTOFFSET) | n; }

    static std::vector<std::uint32_t> Values(Attributes attributes, std::uint32_t *mask) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted(attributes);
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint32_t> values;
        *mask = 0;
        for (auto [bit, value] : sorted) {
            *mask |= bit;
            values.push_back(value);
        }
        return values;
    }

    WindowRecord *TryCreate(int client, XID n, WindowRecord *parent, int x, int y, int width,
                            int height, int borderWidth, Attributes attributes,
                            unsigned windowClass, int depth, std::uint32_t visual, int *error) {
        std::uint32_t mask = 0;
        std::vector<std::uint32_t> values = Values(attributes, &mask);
        return CreateWindow(Id(client, n), parent, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), static_cast<unsigned>(borderWidth),
                            windowClass, mask, values, depth, clients[client], visual, error);
    }

    // A registered window of the client; a failure fails the test (and returns null).
    WindowRecord *Create(int client, XID n, WindowRecord *parent, int x, int y, int width,
                         int height, int borderWidth = 0, Attributes attributes = {},
                         unsigned windowClass = CopyFromParent) {
        int error = Success;
        WindowRecord *window = TryCreate(client, n, parent, x, y, width, height, borderWidth,
                                         attributes, windowClass, 0, 0, &error);
        EXPECT_EQ(error, Success);
        if (window == nullptr || !AddResource(Id(client, n), RT_WINDOW, window)) {
            ADD_FAILURE() << "window " << n << " not created";
            return nullptr;
        }
        return window;
    }

    int Change(WindowRecord *window, int client, Attributes attributes) {
        std::uint32_t mask = 0;
        std::vector<std::uint32_t> values = Values(attributes, &mask);
        return ChangeWindowAttributes(window, mask, values, clients[client]);
    }

    int Configure(WindowRecord *window, int client, Attributes values) {
        std::uint32_t mask = 0;
        std::vector<std::uint32_t> list = Values(values, &mask);
        return ConfigureWindow(window, mask, list, clients[client]);
    }

    void Select(WindowRecord *window, int client, std::uint32_t mask) {
        ASSERT_EQ(SetWindowEventMask(window, clients[client], mask), Success);
    }

    void Map(WindowRecord *window, int client = 1) { (void)MapWindow(window, clients[client]); }

    // The events of the type (of every client, or of one) since the last Clear.
    static std::vector<ProtocolEvent> Events(std::uint8_t type, int client = -1) {
        std::vector<ProtocolEvent> result;
        for (const RecordedEvent &recorded : events) {
            if ((recorded.event.u.type & 0x7F) == type &&
                (client < 0 || recorded.client == client)) {
                result.push_back(recorded.event);
            }
        }
        return result;
    }

    // The types of the events one client got, in order.
    static std::vector<int> Types(int client) {
        std::vector<int> types;
        for (const RecordedEvent &recorded : events) {
            if (recorded.client == client) {
                types.push_back(recorded.event.u.type & 0x7F);
            }
        }
        return types;
    }

    // The Expose rectangles of the window that the client got, in screen coordinates.
    static PixelSet Exposed(const WindowRecord *window, int client = 1) {
        PixelSet set = NoPixels();
        for (const ProtocolEvent &event : Events(Expose, client)) {
            if (event.expose.window == window->drawable.id) {
                int x = window->drawable.x + static_cast<std::int16_t>(event.expose.x);
                int y = window->drawable.y + static_cast<std::int16_t>(event.expose.y);
                AddBox(set, x, y, x + event.expose.width, y + event.expose.height);
            }
        }
        return set;
    }

    static PixelSet Painted(const WindowRecord *window, int what = 0) {
        PixelSet set = NoPixels();
        for (const Paint &paint : paints) {
            if (paint.window == window && paint.what == what) {
                for (const Box &box : paint.boxes) {
                    AddBox(set, box.x1, box.y1, box.x2, box.y2);
                }
            }
        }
        return set;
    }

    static void Clear() {
        events.clear();
        paints.clear();
        copies.clear();
    }

    // Checks the clip list and border clip of every window of the tree against the
    // pixel-by-pixel reading.
    void CheckClips() const {
        WindowRecord *window = root;
        while (window != nullptr) {
            SCOPED_TRACE(testing::Message() << "window 0x" << std::hex << window->drawable.id);
            if (window->parent != nullptr) {
                EXPECT_PIXELS(Pixels(&window->clipList), ExpectedClip(window, false));
                EXPECT_PIXELS(Pixels(&window->borderClip), ExpectedClip(window, true));
            }
            if (window->firstChild != nullptr) {
                window = window->firstChild;
                continue;
            }
            while (window != nullptr && window->nextSib == nullptr) {
                window = window->parent;
            }
            window = window != nullptr ? window->nextSib : nullptr;
        }
        EXPECT_PIXELS(Pixels(&root->clipList), ExpectedClip(root, false));
    }

    ScreenRec screen{};
    WindowRecord *root = nullptr;
    ClientRec records[4] = {};
    WindowRecord *rootTable[1] = {};
    Depth depths[2] = {};
    VisualID depth24Visuals[2] = {RootVisual, OtherVisual};
    VisualID depth1Visuals[1] = {DepthOneVisual};
};

} // namespace window_test
