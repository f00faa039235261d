#include <gtest/gtest.h>

#include "core/windows/window_ops.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

using WindowCreateTest = WindowTest;

TEST_F(WindowCreateTest, NewWindowTakesItsPlaceUnderTheParent) {
    Select(root, 2, SubstructureNotifyMask);
    WindowRecord *a = Create(1, 1, root, 10, 5, 20, 15, 2);
    WindowRecord *b = Create(1, 2, root, 0, 0, 5, 5);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(root->firstChild, b); // the newest is on top
    EXPECT_EQ(root->lastChild, a);
    EXPECT_EQ(b->nextSib, a);
    EXPECT_EQ(a->origin.x, 12);
    EXPECT_EQ(a->origin.y, 7);
    EXPECT_EQ(a->drawable.x, 12);
    EXPECT_EQ(a->drawable.width, 20);
    EXPECT_FALSE(a->mapped);
    EXPECT_EQ(a->visibility, VisibilityNotViewable);
    EXPECT_EQ(WindowVisual(a), RootVisual);
    EXPECT_EQ(WindowColormap(a), screen.defaultColormap);
    EXPECT_EQ(a->optional, nullptr); // everything inherited
    EXPECT_PIXELS(Pixels(&a->winSize), Rect(12, 7, 32, 22));
    EXPECT_PIXELS(Pixels(&a->borderSize), Rect(10, 5, 34, 24));

    auto created = Events(CreateNotify, 2);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].createNotify.parent, root->drawable.id);
    EXPECT_EQ(created[0].createNotify.window, Id(1, 1));
    EXPECT_EQ(created[0].createNotify.x, 10);
    EXPECT_EQ(created[0].createNotify.y, 5);
    EXPECT_EQ(created[0].createNotify.width, 20);
    EXPECT_EQ(created[0].createNotify.borderWidth, 2);
}

TEST_F(WindowCreateTest, ChecksInTheirOrder) {
    WindowRecord *inputOnly = Create(1, 1, root, 0, 0, 10, 10, 0, {}, InputOnly);
    ASSERT_NE(inputOnly, nullptr);
    struct Case {
        const char *what;
        WindowRecord *parent;
        int borderWidth;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> attributes;
        unsigned windowClass;
        int depth;
        std::uint32_t visual;
        int error;
        XID errorValue;
    };
    const Case cases[] = {
        {"unknown class",                   root,      0, {},                     3,              0,  0,              BadValue,  3   },
        {"InputOutput under InputOnly",     inputOnly, 0, {},                     InputOutput,    0,  0,              BadMatch,  0   },
        {"CopyFromParent under InputOnly",  inputOnly, 0, {},                     CopyFromParent, 0,  0,              Success,   0   },
        {"InputOnly with a border",         root,      1, {},                     InputOnly,      0,  0,              BadMatch,  0   },
        {"InputOnly with a depth",          root,      0, {},                     InputOnly,      24, 0,              BadMatch,  0   },
        {"InputOnly with a background",     root,      0, {{CWBackPixel, 1}},     InputOnly,      0,  0,              BadMatch,  0   },
        {"depth without a visual of it",    root,      0, {},                     InputOutput,    8,  0,              BadMatch,  0   },
        {"other depth without a border",    root,      0, {},                     InputOutput,    1,  DepthOneVisual, BadMatch,  0   },
        {"other visual without a colormap", root,      0, {},                     InputOutput,    0,  OtherVisual,    BadMatch,  0   },
        {"bad gravity",                     root,      0, {{CWBitGravity, 11}},   InputOutput,    0,  0,              BadValue,  11  },
        {"unknown colormap",                root,      0, {{CWColormap, 0x77}},   InputOutput,    0,  0,              BadColor,  0x77},
        {"unknown cursor",                  root,      0, {{CWCursor, 0x78}},     InputOutput,    0,  0,              BadCursor, 0x78},
        {"unknown pixmap",                  root,      0, {{CWBackPixmap, 0x79}}, InputOutput,    0,  0,              BadPixmap, 0x79},
    };
    XID n = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t mask = 0;
        std::vector<std::uint32_t> values;
        for (auto [bit, value] : c.attributes) {
            mask |= bit;
            values.push_back(value);
        }
        int error = -1;
        clients[1]->errorValue = 0;
        Select(root, 2, SubstructureNotifyMask);
        Clear();
        WindowRecord *window =
            CreateWindow(Id(1, ++n), c.parent, 0, 0, 5, 5, static_cast<unsigned>(c.borderWidth),
                         c.windowClass, mask, values, c.depth, clients[1], c.visual, &error);
        EXPECT_EQ(error, c.error);
        if (c.error == Success) {
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->drawable.drawableClass, InputOnly);
            EXPECT_TRUE(AddResource(Id(1, n), RT_WINDOW, window));
            continue;
        }
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(clients[1]->errorValue, c.errorValue);
        EXPECT_TRUE(Events(CreateNotify).empty()); // a failure sends nothing
        EXPECT_EQ(root->firstChild, inputOnly);    // and leaves nothing behind
    }
}

TEST_F(WindowCreateTest, DeviceFailureIsBadAllocWithoutTrace) {
    Select(root, 2, SubstructureNotifyMask);
    failCreate = true;
    int error = Success;
    WindowRecord *window = TryCreate(1, 1, root, 0, 0, 5, 5, 0, {}, CopyFromParent, 0, 0, &error);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(error, BadAlloc);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowCreateTest, AttributesAreAppliedFromTheLowestBit) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10, 1,
                                  {
                                      {CWBackPixel,        7            },
                                      {CWBackPixmap,       0            },
                                      {CWBorderPixel,      3            },
                                      {CWBitGravity,       StaticGravity},
                                      {CWOverrideRedirect, 1            }
    });
    ASSERT_NE(window, nullptr);
    // BackPixmap None comes first, the pixel after it wins.
    EXPECT_EQ(window->backgroundState, BackgroundPixel);
    EXPECT_EQ(window->background.pixel, 7u);
    EXPECT_TRUE(window->borderIsPixel);
    EXPECT_EQ(window->border.pixel, 3u);
    EXPECT_EQ(window->bitGravity, StaticGravity);
    EXPECT_TRUE(window->overrideRedirect);

    // The first error stops; earlier values stay.
    clients[1]->errorValue = 0;
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWBackPixel,  9 },
                         {CWWinGravity, 12},
                         {CWSaveUnder,  1 }
    }),
              BadValue);
    EXPECT_EQ(clients[1]->errorValue, 12u);
    EXPECT_EQ(window->background.pixel, 9u);
    EXPECT_FALSE(window->saveUnder);
    EXPECT_EQ(ChangeWindowAttributes(window, 0x8000, std::vector<std::uint32_t>{0}, clients[1]),
              BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x8000u);
}

TEST_F(WindowCreateTest, ParentRelativeAndInheritedColormap) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWBackPixmap, ParentRelative}
    }),
              Success);
    EXPECT_EQ(window->backgroundState, ParentRelative);
    int error = Success;
    WindowRecord *shallow = TryCreate(1, 2, root, 0, 0, 5, 5, 0,
                                      {
                                          {CWBorderPixel, 0}
    },
                                      InputOutput, 1, DepthOneVisual, &error);
    ASSERT_EQ(error, BadMatch); // no colormap for the other visual
    shallow = TryCreate(1, 2, root, 0, 0, 5, 5, 0,
                        {
                            {CWBorderPixel, 0},
                            {CWColormap,    0}
    },
                        InputOutput, 1, DepthOneVisual, &error);
    EXPECT_EQ(shallow, nullptr);
    EXPECT_EQ(error, BadMatch); // CopyFromParent colormap of another visual
}

TEST_F(WindowCreateTest, GetWindowAttributesReportsTheState) {
    Select(root, 2, SubstructureNotifyMask);
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10, 0,
                                  {
                                      {CWEventMask,    ExposureMask | KeyPressMask},
                                      {CWWinGravity,   SouthGravity               },
                                      {CWBackingPixel, 5                          },
                                      {CWSaveUnder,    1                          }
    });
    ASSERT_NE(window, nullptr);
    Select(window, 2, StructureNotifyMask);
    xGetWindowAttributesReply reply{};
    GetWindowAttributes(window, clients[2], &reply);
    EXPECT_EQ(reply.length, 3u);
    EXPECT_EQ(reply.visualID, RootVisual);
    EXPECT_EQ(reply.c_class, InputOutput);
    EXPECT_EQ(reply.winGravity, SouthGravity);
    EXPECT_EQ(reply.bitGravity, ForgetGravity);
    EXPECT_EQ(reply.backingBitPlanes, 0xFFFFFFFFu);
    EXPECT_EQ(reply.backingPixel, 5u);
    EXPECT_EQ(reply.saveUnder, 1);
    EXPECT_EQ(reply.colormap, screen.defaultColormap);
    EXPECT_EQ(reply.mapState, IsUnmapped);
    EXPECT_EQ(reply.allEventMasks, ExposureMask | KeyPressMask | StructureNotifyMask);
    EXPECT_EQ(reply.yourEventMask, StructureNotifyMask);

    Map(window);
    GetWindowAttributes(window, clients[1], &reply);
    EXPECT_EQ(reply.mapState, IsViewable);
    EXPECT_EQ(reply.yourEventMask, ExposureMask | KeyPressMask);
    WindowRecord *child = Create(1, 2, window, 0, 0, 5, 5);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(UnmapWindow(window, false), Success);
    Map(child);
    GetWindowAttributes(child, clients[1], &reply);
    EXPECT_EQ(reply.mapState, IsUnviewable); // mapped under an unmapped parent
}

TEST_F(WindowCreateTest, ForcedBackingStoreReadsAsNotUseful) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    window->backingStore = WhenMapped; // as the server default would set it
    window->forcedBS = 1;
    xGetWindowAttributesReply reply{};
    GetWindowAttributes(window, clients[1], &reply);
    EXPECT_EQ(reply.backingStore, NotUseful);
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWBackingStore, WhenMapped}
    }),
              Success);
    GetWindowAttributes(window, clients[1], &reply);
    EXPECT_EQ(reply.backingStore, WhenMapped);
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWBackingStore, 3}
    }),
              BadValue);
}

TEST_F(WindowCreateTest, DestroyGoesBottomUpWithChildrenBeforeParents) {
    Select(root, 2, SubstructureNotifyMask);
    WindowRecord *top = Create(1, 1, root, 0, 0, 40, 40);
    WindowRecord *a = Create(1, 2, top, 0, 0, 10, 10);
    WindowRecord *b = Create(1, 3, top, 0, 0, 10, 10); // above a
    WindowRecord *a1 = Create(1, 4, a, 0, 0, 5, 5);
    ASSERT_NE(a1, nullptr);
    for (WindowRecord *w : {top, a, b, a1}) {
        Select(w, 2, StructureNotifyMask);
    }
    Map(top);
    Clear();
    FreeResource(Id(1, 1), RT_NONE);
    std::vector<XID> order;
    for (const ProtocolEvent &event : Events(DestroyNotify, 2)) {
        if (event.destroyNotify.event == event.destroyNotify.window) {
            order.push_back(event.destroyNotify.window);
        }
    }
    // Each child after its own children, siblings from the top, the window last.
    EXPECT_EQ(order, (std::vector<XID>{Id(1, 3), Id(1, 4), Id(1, 2), Id(1, 1)}));
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(destroyed.size(), 4u);
    EXPECT_EQ(LookupIDByType(Id(1, 4), RT_WINDOW), nullptr);
    auto unmapped = Events(UnmapNotify, 2);
    ASSERT_FALSE(unmapped.empty());
    EXPECT_EQ(unmapped[0].unmapNotify.window, Id(1, 1)); // unmapped before anything dies
}

TEST_F(WindowCreateTest, DestroySubwindowsUnmapsThenDestroysFromTheBottom) {
    WindowRecord *top = Create(1, 1, root, 0, 0, 40, 40);
    Create(1, 2, top, 0, 0, 10, 10);
    Create(1, 3, top, 20, 0, 10, 10);
    ASSERT_NE(top, nullptr);
    Select(top, 2, SubstructureNotifyMask);
    MapSubwindows(top, clients[1]);
    Map(top);
    Clear();
    DestroySubwindows(top, clients[1]);
    EXPECT_EQ(top->firstChild, nullptr);
    EXPECT_EQ(Types(2), (std::vector<int>{UnmapNotify, UnmapNotify, DestroyNotify, DestroyNotify}));
    auto destroyedEvents = Events(DestroyNotify, 2);
    EXPECT_EQ(destroyedEvents[0].destroyNotify.window, Id(1, 2)); // the bottom one first
    EXPECT_PIXELS(Painted(top), Rect(0, 0, 10, 10) | Rect(20, 0, 30, 10));
    CheckClips();
}

TEST_F(WindowCreateTest, ScreenSaverWindowStaysOnTopOfNewChildren) {
    WindowRecord *saver = Create(0, 100, root, -32, -32, ScreenWidth + 32, ScreenHeight + 32);
    ASSERT_NE(saver, nullptr);
    savedScreenInfo[0].window = saver;
    screenIsSaved = ScreenSaverOn;
    WindowRecord *window = Create(1, 1, root, 0, 0, 5, 5);
    EXPECT_EQ(root->firstChild, saver);
    EXPECT_EQ(saver->nextSib, window);
    screenIsSaved = ScreenSaverOff;
    savedScreenInfo[0].window = nullptr;
}

TEST_F(WindowCreateTest, OptionalRecordComesAndGoes) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->optional, nullptr);
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWBackingPlanes, 0xFF}
    }),
              Success);
    ASSERT_NE(window->optional, nullptr);
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWBackingPlanes, 0xFFFFFFFF}
    }),
              Success);
    EXPECT_EQ(window->optional, nullptr); // back to the defaults
    Select(window, 2, ExposureMask);      // another client's selection needs the record
    ASSERT_NE(window->optional, nullptr);
    Select(window, 2, 0);
    EXPECT_EQ(Change(window, 1,
                     {
                         {CWEventMask, 0}
    }),
              Success);
    EXPECT_EQ(window->optional, nullptr);
}

} // namespace
} // namespace window_test
