#include <vector>

#include <gtest/gtest.h>

#include "core/windows/save_set.h"
#include "core/windows/window_ops.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

using WindowMapTest = WindowTest;

TEST_F(WindowMapTest, MapUnderAnUnmappedParentRealizesNothing) {
    WindowRecord *parent = Create(1, 1, root, 0, 0, 30, 30);
    WindowRecord *child = Create(1, 2, parent, 5, 5, 10, 10);
    ASSERT_NE(child, nullptr);
    Select(child, 2, StructureNotifyMask | ExposureMask);
    Map(child);
    EXPECT_TRUE(child->mapped);
    EXPECT_FALSE(child->realized);
    EXPECT_EQ(Types(2), (std::vector<int>{MapNotify}));
    EXPECT_TRUE(paints.empty());

    Clear();
    Map(parent);
    EXPECT_TRUE(child->realized);
    EXPECT_TRUE(child->viewable);
    EXPECT_EQ(child->visibility, VisibilityUnobscured);
    EXPECT_EQ(Types(2), (std::vector<int>{Expose})); // its whole inside
    EXPECT_PIXELS(Exposed(child, 2), Rect(5, 5, 15, 15));
    EXPECT_PIXELS(Painted(parent), Rect(0, 0, 30, 30) - Rect(5, 5, 15, 15));
    CheckClips();
}

TEST_F(WindowMapTest, RedirectedMapLeavesTheWindowUnmapped) {
    Select(root, 2, SubstructureRedirectMask);
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10);
    WindowRecord *popup = Create(1, 2, root, 20, 0, 10, 10, 0,
                                 {
                                     {CWOverrideRedirect, 1}
    });
    ASSERT_NE(popup, nullptr);
    Map(window);
    EXPECT_FALSE(window->mapped);
    auto requests = Events(MapRequest, 2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mapRequest.parent, root->drawable.id);
    EXPECT_EQ(requests[0].mapRequest.window, Id(1, 1));

    Map(popup); // override-redirect windows map directly
    EXPECT_TRUE(popup->mapped);
    Map(window, 2); // so do the window manager's own maps
    EXPECT_TRUE(window->mapped);
    EXPECT_EQ(Events(MapRequest).size(), 1u);
    CheckClips();
}

TEST_F(WindowMapTest, UnmapOfAnUnmappedWindowSendsNothing) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 10, 10);
    Select(window, 2, StructureNotifyMask);
    EXPECT_EQ(UnmapWindow(window, false), Success);
    EXPECT_TRUE(events.empty());
    Map(window);
    Clear();
    EXPECT_EQ(UnmapWindow(window, false), Success);
    auto unmapped = Events(UnmapNotify, 2);
    ASSERT_EQ(unmapped.size(), 1u);
    EXPECT_EQ(unmapped[0].unmapNotify.fromConfigure, 0);
    EXPECT_FALSE(window->realized);
    EXPECT_EQ(window->visibility, VisibilityNotViewable);
    EXPECT_FALSE(RegionNotEmpty(&window->clipList));
    EXPECT_PIXELS(Painted(root), Rect(0, 0, 10, 10));
    CheckClips();
}

TEST_F(WindowMapTest, MapSubwindowsWithAndWithoutAManager) {
    WindowRecord *parent = Create(1, 1, root, 0, 0, 40, 40);
    WindowRecord *left = Create(1, 2, parent, 0, 0, 10, 10);
    WindowRecord *right = Create(1, 3, parent, 20, 0, 10, 10, 0,
                                 {
                                     {CWOverrideRedirect, 1}
    });
    Map(parent);
    Select(parent, 2, SubstructureRedirectMask);
    Clear();
    MapSubwindows(parent, clients[1]);
    EXPECT_FALSE(left->mapped); // asked the manager
    EXPECT_TRUE(right->mapped); // override-redirect
    EXPECT_EQ(Events(MapRequest, 2).size(), 1u);
    EXPECT_PIXELS(Painted(right), Rect(20, 0, 30, 10));
    CheckClips();

    Select(parent, 2, 0);
    Clear();
    MapSubwindows(parent, clients[1]);
    EXPECT_TRUE(left->mapped);
    EXPECT_PIXELS(Painted(left), Rect(0, 0, 10, 10));
    CheckClips();

    Clear();
    UnmapSubwindows(parent);
    EXPECT_FALSE(left->mapped);
    EXPECT_FALSE(right->mapped);
    EXPECT_PIXELS(Painted(parent), Rect(0, 0, 10, 10) | Rect(20, 0, 30, 10));
    CheckClips();
}

TEST_F(WindowMapTest, MappingAboveASiblingObscuresIt) {
    WindowRecord *below = Create(1, 1, root, 0, 0, 20, 20);
    WindowRecord *above = Create(1, 2, root, 10, 10, 20, 20);
    Map(below);
    Select(below, 2, VisibilityChangeMask | ExposureMask);
    Clear();
    Map(above);
    auto visibility = Events(VisibilityNotify, 2);
    ASSERT_EQ(visibility.size(), 1u);
    EXPECT_EQ(visibility[0].visibility.window, Id(1, 1));
    EXPECT_EQ(visibility[0].visibility.state, VisibilityPartiallyObscured);
    EXPECT_TRUE(Events(Expose, 2).empty());

    Clear();
    EXPECT_EQ(UnmapWindow(above, false), Success);
    EXPECT_PIXELS(Exposed(below, 2), Rect(10, 10, 20, 20));
    EXPECT_EQ(Events(VisibilityNotify, 2)[0].visibility.state, VisibilityUnobscured);
    CheckClips();
}

TEST_F(WindowMapTest, SaveSetWindowGoesBackToTheRoot) {
    WindowRecord *frame = Create(2, 1, root, 20, 10, 40, 40, 2);
    WindowRecord *client = Create(1, 1, root, 0, 0, 15, 15, 1);
    Map(frame, 2);
    Map(client, 1);
    ASSERT_EQ(AlterSaveSetForClient(clients[2], client, SetModeInsert), Success);
    ASSERT_EQ(ReparentWindow(client, frame, 5, 6, clients[2]), Success);
    int x = client->drawable.x;
    int y = client->drawable.y;
    Select(client, 3, StructureNotifyMask);
    Clear();
    RestoreSaveSetWindows(clients[2]);
    EXPECT_EQ(client->parent, root);
    EXPECT_EQ(client->drawable.x, x); // where it was on the screen
    EXPECT_EQ(client->drawable.y, y);
    EXPECT_TRUE(client->realized);
    EXPECT_EQ(clients[2]->numSaved, 0);
    EXPECT_EQ(Types(3), (std::vector<int>{UnmapNotify, ReparentNotify, MapNotify}));
    auto reparent = Events(ReparentNotify, 3);
    EXPECT_EQ(reparent[0].reparent.x, x - 1);
    CheckClips();
}

TEST_F(WindowMapTest, InputOnlyWindowsNeitherClipNorPaint) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 20, 20);
    WindowRecord *input = Create(1, 2, root, 5, 5, 10, 10, 0, {}, InputOnly);
    Map(window);
    Clear();
    Map(input);
    EXPECT_TRUE(input->realized);
    EXPECT_FALSE(input->viewable);
    EXPECT_TRUE(paints.empty());
    EXPECT_PIXELS(Pixels(&window->clipList), Rect(0, 0, 20, 20));
    CheckClips();
}

TEST_F(WindowMapTest, PointInBorderClipAndNotClippedByChildren) {
    WindowRecord *window = Create(1, 1, root, 10, 10, 20, 20, 2);
    Create(1, 2, window, 0, 0, 5, 5);
    MapSubwindows(window, clients[1]);
    EXPECT_FALSE(PointInBorderClip(window, 15, 15)); // not realized yet
    Map(window);
    EXPECT_TRUE(PointInBorderClip(window, 10, 10)); // on the border
    EXPECT_FALSE(PointInBorderClip(window, 9, 10));
    Region *whole = NotClippedByChildren(window);
    EXPECT_PIXELS(Pixels(whole), Rect(12, 12, 32, 32)); // the inside, children included
    RegionFree(whole);
}

} // namespace
} // namespace window_test
