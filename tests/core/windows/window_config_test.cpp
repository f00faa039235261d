#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/window_ops.h"
#include "os/options.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

class WindowConfigTest : public WindowTest {
  protected:
    // Four mapped siblings, top to bottom: a, b, c, d. a, b and c overlap in a column; d lies
    // apart.
    void MakeSiblings() {
        d = Create(1, 4, root, 60, 40, 10, 10);
        c = Create(1, 3, root, 10, 20, 20, 20);
        b = Create(1, 2, root, 10, 10, 20, 20);
        a = Create(1, 1, root, 10, 0, 20, 20);
        for (WindowRecord *w : {a, b, c, d}) {
            Map(w);
        }
        Clear();
    }

    std::string Order() const {
        std::string order;
        for (WindowRecord *w = root->firstChild; w != nullptr; w = w->nextSib) {
            order += static_cast<char>('a' + (w->drawable.id & 0xFF) - 1);
        }
        return order;
    }

    WindowRecord *a = nullptr;
    WindowRecord *b = nullptr;
    WindowRecord *c = nullptr;
    WindowRecord *d = nullptr;
};

TEST_F(WindowConfigTest, StackModes) {
    struct Case {
        const char *window;
        int stackMode;
        const char *sibling; // null: none
        const char *order;
    };
    const Case cases[] = {
        {"c", Above,    nullptr, "cabd"},
        {"a", Above,    nullptr, "abcd"},
        {"a", Above,    "c",     "bacd"},
        {"a", Below,    nullptr, "bcda"},
        {"a", Below,    "c",     "bcad"},
        {"c", Below,    "b",     "abcd"},
        {"c", TopIf,    nullptr, "cabd"},
        {"d", TopIf,    nullptr, "abcd"},
        {"c", TopIf,    "b",     "cabd"},
        {"a", TopIf,    "c",     "abcd"},
        {"a", BottomIf, nullptr, "bcda"},
        {"d", BottomIf, nullptr, "abcd"},
        {"c", BottomIf, "a",     "abcd"},
        {"a", BottomIf, "b",     "bcda"},
        {"b", Opposite, nullptr, "bacd"},
        {"a", Opposite, nullptr, "bcda"},
        {"d", Opposite, nullptr, "abcd"},
        {"c", Opposite, "b",     "cabd"},
        {"a", Opposite, "b",     "bcda"},
        {"a", Opposite, "d",     "abcd"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(testing::Message() << test.window << " mode " << test.stackMode << " sibling "
                                        << (test.sibling != nullptr ? test.sibling : "none"));
        MakeSiblings();
        auto *window = static_cast<WindowRecord *>(
            LookupIDByType(Id(1, static_cast<XID>(test.window[0] - 'a' + 1)), RT_WINDOW));
        ASSERT_NE(window, nullptr);
        if (test.sibling != nullptr) {
            EXPECT_EQ(
                Configure(window, 1,
                          {
                              {CWStackMode, static_cast<std::uint32_t>(test.stackMode)  },
                              { CWSibling,       Id(1, static_cast<XID>(test.sibling[0] - 'a' + 1))}
            }),
                Success);
        } else {
            EXPECT_EQ(Configure(window, 1,
                                {
                                    {CWStackMode, static_cast<std::uint32_t>(test.stackMode)}
            }),
                      Success);
        }
        EXPECT_EQ(Order(), test.order);
        CheckClips();
        for (WindowRecord *w : {a, b, c, d}) {
            FreeResource(w->drawable.id, RT_NONE);
        }
    }
}

TEST_F(WindowConfigTest, ErrorsAndNoOps) {
    MakeSiblings();
    WindowRecord *inputOnly = Create(1, 9, d, 0, 0, 5, 5, 0, {}, InputOnly);
    WindowRecord *nested = Create(1, 10, a, 0, 0, 5, 5);
    ASSERT_NE(nested, nullptr);
    Select(a, 2, StructureNotifyMask);
    Clear();
    struct Case {
        const char *what;
        WindowRecord *window;
        std::uint32_t mask;
        std::vector<std::uint32_t> values;
        int error;
        XID errorValue;
    };
    const Case cases[] = {
        {"border on InputOnly",  inputOnly, CWBorderWidth,           {1},                BadMatch,            0                                                                                                             },
        {"sibling without mode", a,         CWSibling,               {Id(1, 2)},         BadMatch,            0                                                                                                             },
        {"width 0",              a,         CWWidth | CWHeight,      {0, 5},             BadValue,            0                                                                                                             },
        {"unknown sibling",      a,         CWSibling | CWStackMode, {Id(1, 77), Above}, BadWindow,           Id(1,                                                                                                           77)},
        {"sibling of another parent",
         a,     CWSibling | CWStackMode,
         {Id(1, 10), Above},
         BadMatch,                                                                                  Id(1,                                                                                                                                                                                                            10)},
        {"itself as sibling",                   a,                            CWSibling | CWStackMode,                                 {Id(1, 1), Above},                                BadMatch, Id(1,1)},
        {"stack mode 5",                  a,                         CWStackMode,                                                {5},                                                     BadValue,                                                      5                                                                                                                                                                                                                                                                              },
        {"unknown bit",              a,                      CWX | 0x80,                                             {3, 0},BadValue,CWX | 0x80},
        {"Above on the top window",              a,             CWStackMode,                                    {Above},                                Success,                                                                                       0                                                                                                                                                                                                                                                                                                                                                                                                                              },
        {"same position",               a,                       CWX | CWY,                                              {10, 0},                   Success,0},
        {"same border",               a,                       CWBorderWidth,                                              {0},                                  Success,                                                                                                      0                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                               },
        {"root",               root,                       CWX | CWWidth,                                              {5, 10},                          Success,0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        clients[1]->errorValue = 0;
        EXPECT_EQ(ConfigureWindow(test.window, test.mask, test.values, clients[1]), test.error);
        EXPECT_EQ(clients[1]->errorValue, test.errorValue);
        EXPECT_TRUE(events.empty()); // nothing changes, nobody hears of it
        EXPECT_EQ(Order(), "abcd");
    }
    EXPECT_EQ(a->drawable.x, 10);
    EXPECT_EQ(root->drawable.width, ScreenWidth);
}

TEST_F(WindowConfigTest, ConfigureNotifyDescribesTheResult) {
    MakeSiblings();
    Select(b, 2, StructureNotifyMask);
    Select(root, 3, SubstructureNotifyMask);
    EXPECT_EQ(
        Configure(
            b, 1,
            {
                {CWX,           40   },
                {CWY,           30   },
                {CWWidth,       15   },
                {CWBorderWidth, 2    },
                {CWStackMode,   Below}
    }),
        Success);
    auto own = Events(ConfigureNotify, 2);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].configureNotify.event, Id(1, 2));
    EXPECT_EQ(own[0].configureNotify.window, Id(1, 2));
    EXPECT_EQ(own[0].configureNotify.aboveSibling, 0u); // now the bottom window
    EXPECT_EQ(own[0].configureNotify.x, 40);
    EXPECT_EQ(own[0].configureNotify.y, 30);
    EXPECT_EQ(own[0].configureNotify.width, 15);
    EXPECT_EQ(own[0].configureNotify.height, 20);
    EXPECT_EQ(own[0].configureNotify.borderWidth, 2);
    auto parents = Events(ConfigureNotify, 3);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0].configureNotify.event, root->drawable.id);
    EXPECT_EQ(Order(), "acdb");
    EXPECT_EQ(b->drawable.x, 42);
    EXPECT_EQ(b->origin.x, 42);
    CheckClips();
}

TEST_F(WindowConfigTest, RedirectedToTheWindowManager) {
    MakeSiblings();
    Select(root, 2, SubstructureRedirectMask);
    EXPECT_EQ(Configure(a, 1,
                        {
                            {CWX,         30   },
                            {CWStackMode, Below}
    }),
              Success);
    auto requests = Events(ConfigureRequest, 2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].configureRequest.parent, root->drawable.id);
    EXPECT_EQ(requests[0].configureRequest.window, Id(1, 1));
    EXPECT_EQ(requests[0].configureRequest.x, 30);
    EXPECT_EQ(requests[0].configureRequest.y, 0);
    EXPECT_EQ(requests[0].configureRequest.width, 20);
    EXPECT_EQ(requests[0].u.detail, Below);
    EXPECT_EQ(requests[0].configureRequest.valueMask, CWX | CWStackMode);
    EXPECT_EQ(a->drawable.x, 10); // unchanged
    EXPECT_EQ(Order(), "abcd");

    // The window manager's own requests and override-redirect windows are not redirected.
    Clear();
    EXPECT_EQ(Configure(a, 2,
                        {
                            {CWX, 30}
    }),
              Success);
    EXPECT_EQ(a->drawable.x, 30);
    EXPECT_EQ(Change(b, 1,
                     {
                         {CWOverrideRedirect, 1}
    }),
              Success);
    EXPECT_EQ(Configure(b, 1,
                        {
                            {CWX, 31}
    }),
              Success);
    EXPECT_EQ(b->drawable.x, 31);
    EXPECT_TRUE(Events(ConfigureRequest).empty());
}

TEST_F(WindowConfigTest, ResizeRedirectKeepsTheSizeButMoves) {
    MakeSiblings();
    Select(a, 2, ResizeRedirectMask);
    EXPECT_EQ(Configure(a, 1,
                        {
                            {CWX,     12},
                            {CWWidth, 30}
    }),
              Success);
    auto requests = Events(ResizeRequest, 2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].resizeRequest.width, 30);
    EXPECT_EQ(requests[0].resizeRequest.height, 20);
    EXPECT_EQ(a->drawable.width, 20);
    EXPECT_EQ(a->drawable.x, 12);
    CheckClips();
}

TEST_F(WindowConfigTest, BorderChangeKeepingTheInside) {
    MakeSiblings();
    // x - 2 with a border of 2 keeps the inside where it is.
    EXPECT_EQ(Configure(d, 1,
                        {
                            {CWX,           58},
                            {CWY,           38},
                            {CWBorderWidth, 2 }
    }),
              Success);
    EXPECT_EQ(d->drawable.x, 60);
    EXPECT_EQ(d->borderWidth, 2);
    EXPECT_TRUE(copies.empty()); // no move of the contents
    EXPECT_PIXELS(Painted(d, 1), Rect(58, 38, 72, 52) - Rect(60, 40, 70, 50));
    CheckClips();
}

TEST_F(WindowConfigTest, TranslateForGravity) {
    struct Case {
        unsigned gravity;
        int x, y;
    };
    // The corner (100, 200) of a window that grows by (10, 7), old corner (90, 180).
    const Case cases[] = {
        {UnmapGravity,     100, 200},
        {NorthWestGravity, 100, 200},
        {NorthGravity,     105, 200},
        {NorthEastGravity, 110, 200},
        {WestGravity,      100, 203},
        {CenterGravity,    105, 203},
        {EastGravity,      110, 203},
        {SouthWestGravity, 100, 207},
        {SouthGravity,     105, 207},
        {SouthEastGravity, 110, 207},
        {StaticGravity,    90,  180},
        {11,               100, 200},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.gravity);
        int x = 0;
        int y = 0;
        TranslateForGravity(100, 200, 90, 180, 10, 7, test.gravity, &x, &y);
        EXPECT_EQ(x, test.x);
        EXPECT_EQ(y, test.y);
    }
    int x = 0;
    int y = 0;
    TranslateForGravity(0, 0, 0, 0, -7, -7, CenterGravity, &x, &y);
    EXPECT_EQ(x, -3); // halves truncate toward zero
}

TEST_F(WindowConfigTest, ChildrenFollowTheirGravity) {
    WindowRecord *parent = Create(1, 1, root, 5, 5, 40, 30);
    WindowRecord *south = Create(1, 2, parent, 10, 20, 5, 5, 0,
                                 {
                                     {CWWinGravity, SouthGravity}
    });
    WindowRecord *unmap = Create(1, 3, parent, 0, 0, 5, 5, 0,
                                 {
                                     {CWWinGravity, UnmapGravity}
    });
    WindowRecord *fixed = Create(1, 4, parent, 30, 0, 5, 5, 0,
                                 {
                                     {CWWinGravity, StaticGravity}
    });
    WindowRecord *grandchild = Create(1, 5, south, 1, 1, 2, 2);
    ASSERT_NE(grandchild, nullptr);
    MapSubwindows(south, clients[1]);
    MapSubwindows(parent, clients[1]);
    Map(parent);
    for (WindowRecord *w : {south, unmap, fixed}) {
        Select(w, 2, StructureNotifyMask);
    }
    Clear();
    EXPECT_EQ(Configure(parent, 1,
                        {
                            {CWX,      0 },
                            {CWWidth,  50},
                            {CWHeight, 36}
    }),
              Success);

    auto gravity = Events(GravityNotify, 2);
    ASSERT_EQ(gravity.size(), 2u);
    // Children are taken from the top: the static one was made last.
    EXPECT_EQ(gravity[0].gravity.window, Id(1, 4));
    EXPECT_EQ(gravity[1].gravity.window, Id(1, 2));
    EXPECT_EQ(gravity[1].gravity.x, 15); // right by 10 / 2, down by 6
    EXPECT_EQ(gravity[1].gravity.y, 26);
    EXPECT_EQ(south->drawable.x, 15);
    EXPECT_EQ(south->drawable.y, 31);
    EXPECT_EQ(grandchild->drawable.x, 16);
    EXPECT_EQ(fixed->drawable.x, 35); // the same place on the screen
    EXPECT_EQ(fixed->drawable.y, 5);

    auto unmapped = Events(UnmapNotify, 2);
    ASSERT_EQ(unmapped.size(), 1u);
    EXPECT_EQ(unmapped[0].unmapNotify.window, Id(1, 3));
    EXPECT_EQ(unmapped[0].unmapNotify.fromConfigure, 1);
    EXPECT_FALSE(unmap->mapped);
    CheckClips();
}

TEST_F(WindowConfigTest, TopIfOnUnmappedWindowsNeedsBugCompatibility) {
    MakeSiblings();
    EXPECT_EQ(UnmapWindow(c, false), Success);
    EXPECT_EQ(Configure(c, 1,
                        {
                            {CWStackMode, TopIf}
    }),
              Success);
    EXPECT_EQ(Order(), "abcd");
    bugCompatibility = true;
    EXPECT_EQ(Configure(c, 1,
                        {
                            {CWStackMode, TopIf}
    }),
              Success);
    bugCompatibility = false;
    EXPECT_EQ(Order(), "cabd");
    CheckClips();
}

TEST_F(WindowConfigTest, Circulate) {
    MakeSiblings();
    Select(root, 2, SubstructureNotifyMask);
    EXPECT_EQ(CirculateWindow(root, RaiseLowest, clients[1]), Success);
    EXPECT_EQ(Order(), "cabd"); // d overlaps nothing: c is the lowest covered one
    auto notify = Events(CirculateNotify, 2);
    ASSERT_EQ(notify.size(), 1u);
    EXPECT_EQ(notify[0].circulate.window, Id(1, 3));
    EXPECT_EQ(notify[0].circulate.event, root->drawable.id);
    EXPECT_EQ(notify[0].circulate.place, PlaceOnTop);
    CheckClips();

    EXPECT_EQ(CirculateWindow(root, LowerHighest, clients[1]), Success);
    EXPECT_EQ(Order(), "abdc");
    CheckClips();

    // A window manager gets the request instead.
    Select(root, 3, SubstructureRedirectMask);
    Clear();
    EXPECT_EQ(CirculateWindow(root, RaiseLowest, clients[1]), Success);
    EXPECT_EQ(Order(), "abdc");
    auto requests = Events(CirculateRequest, 3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].circulate.event, root->drawable.id);
    EXPECT_EQ(requests[0].circulate.window, Id(1, 3));
    EXPECT_TRUE(Events(CirculateNotify).empty());
}

TEST_F(WindowConfigTest, Reparent) {
    MakeSiblings();
    WindowRecord *frame = Create(2, 1, root, 40, 5, 30, 30, 1);
    Map(frame, 2);
    Select(root, 3, SubstructureNotifyMask);
    Select(frame, 3, SubstructureNotifyMask);
    Select(b, 2, StructureNotifyMask);
    Clear();
    EXPECT_EQ(ReparentWindow(b, frame, 3, 4, clients[2]), Success);
    EXPECT_EQ(b->parent, frame);
    EXPECT_EQ(frame->firstChild, b);
    EXPECT_EQ(b->drawable.x, 41 + 3);
    EXPECT_EQ(b->drawable.y, 6 + 4);
    EXPECT_TRUE(b->mapped);
    EXPECT_TRUE(b->realized);
    EXPECT_EQ(Types(2), (std::vector<int>{UnmapNotify, ReparentNotify, MapNotify}));
    auto reparent = Events(ReparentNotify);
    // The window itself, its old parent and its new parent hear of it.
    std::vector<XID> heard;
    for (const ProtocolEvent &event : reparent) {
        heard.push_back(event.reparent.event);
        EXPECT_EQ(event.reparent.window, Id(1, 2));
        EXPECT_EQ(event.reparent.parent, Id(2, 1));
        EXPECT_EQ(event.reparent.x, 3);
        EXPECT_EQ(event.reparent.y, 4);
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<XID>{root->drawable.id, Id(1, 2), Id(2, 1)}));
    CheckClips();

    EXPECT_EQ(ReparentWindow(frame, b, 0, 0, clients[2]), BadMatch);
    EXPECT_EQ(ReparentWindow(frame, frame, 0, 0, clients[2]), BadMatch);
    EXPECT_EQ(frame->parent, root);
}

} // namespace
} // namespace window_test
