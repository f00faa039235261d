#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/events/events.h"
#include "core/resources/resource.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

class EventsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        parent = Create(1, 10, root, 0, 0, 40, 40);
        child = Create(1, 11, parent, 0, 0, 10, 10);
        Clear();
    }

    // Runs SendEvent for the client with the event as given.
    int Send(int client, bool propagate, XID destination, Mask mask, ProtocolEvent event) {
        std::uint8_t request[44] = {25, static_cast<std::uint8_t>(propagate), 11, 0};
        std::memcpy(request + 4, &destination, 4);
        std::memcpy(request + 8, &mask, 4);
        std::memcpy(request + 12, &event, 32);
        clients[client]->requestBuffer = request;
        clients[client]->req_len = 11;
        return ProcSendEvent(clients[client]);
    }

    static ProtocolEvent Press(XID window) {
        ProtocolEvent event{};
        event.u.type = ButtonPress;
        event.keyButtonPointer.event = window;
        return event;
    }

    WindowRecord *parent = nullptr;
    WindowRecord *child = nullptr;
};

TEST_F(EventsTest, ExclusiveSelections) {
    Select(parent, 2, ButtonPressMask);
    // Another client, and the owner itself, cannot take ButtonPress any more.
    EXPECT_EQ(SetWindowEventMask(parent, clients[3], ButtonPressMask), BadAccess);
    EXPECT_EQ(SetWindowEventMask(parent, clients[1], ButtonPressMask | ExposureMask), BadAccess);
    EXPECT_EQ(SetWindowEventMask(parent, clients[1], ExposureMask), Success);
    // The holder may change its own selection.
    EXPECT_EQ(SetWindowEventMask(parent, clients[2], ButtonPressMask | KeyPressMask), Success);
    EXPECT_EQ(SetWindowEventMask(parent, clients[2], 0x2000000), BadValue);
    EXPECT_EQ(GetClientEventMask(parent, clients[2]), ButtonPressMask | KeyPressMask);
}

TEST_F(EventsTest, AZeroMaskRemovesTheSelectionAndItsResource) {
    Select(parent, 2, ExposureMask);
    OtherClientEntry *entry = parent->optional->otherClients;
    ASSERT_NE(entry, nullptr);
    const XID resource = entry->resource;
    EXPECT_EQ(CLIENT_ID(resource), 2);
    EXPECT_NE(LookupIDByType(resource, RT_OTHERCLIENT), nullptr);
    Select(parent, 2, 0);
    EXPECT_EQ(LookupIDByType(resource, RT_OTHERCLIENT), nullptr);
    EXPECT_EQ(GetClientEventMask(parent, clients[2]), 0u);
    EXPECT_EQ(parent->optional, nullptr);
}

TEST_F(EventsTest, DeliverableMasksFollowTheTree) {
    Select(parent, 2, KeyPressMask | ExposureMask);
    // Device events propagate into the child's deliverable mask; others do not.
    EXPECT_EQ(child->deliverableEvents & (KeyPressMask | ExposureMask), KeyPressMask);
    bool check = false;
    ASSERT_EQ(SetDontPropagateMask(child, clients[1], KeyPressMask, &check), Success);
    EXPECT_EQ(child->deliverableEvents & KeyPressMask, 0u);
    EXPECT_EQ(SetDontPropagateMask(child, clients[1], ExposureMask, &check), BadValue);
}

TEST_F(EventsTest, EightDistinctDontPropagateMasks) {
    const Mask extra[8] = {0x1, 0x2, 0x8, 0x40, 0x100, 0x200, 0x400, 0x800};
    std::vector<WindowRecord *> windows;
    for (XID i = 0; i < 8; ++i) {
        windows.push_back(Create(1, 20 + i, parent, 0, 0, 5, 5));
        bool check = false;
        ASSERT_EQ(
            SetDontPropagateMask(windows.back(), clients[1], ButtonPressMask | extra[i], &check),
            Success);
    }
    // Seven masks share the table; the eighth lives in the window's own record and still
    // stops propagation.
    EXPECT_EQ(windows[7]->dontPropagate, 0u);
    ASSERT_NE(windows[7]->optional, nullptr);
    EXPECT_EQ(WindowDontPropagateMask(windows[7]), ButtonPressMask | 0x800u);
    Select(parent, 2, ButtonPressMask);
    ProtocolEvent event = Press(windows[7]->drawable.id);
    EXPECT_EQ(DeliverDeviceEvents(windows[7], &event, nullptr, nullptr, nullptr, 1), 0);
    // The same mask again shares a slot.
    bool check = false;
    ASSERT_EQ(SetDontPropagateMask(child, clients[1], ButtonPressMask | 1u, &check), Success);
    EXPECT_EQ(child->dontPropagate, windows[0]->dontPropagate);
    EXPECT_EQ(DontPropagateRefCounts[child->dontPropagate], 2);
}

TEST_F(EventsTest, DeviceEventsPropagateUpToASelection) {
    Select(parent, 2, ButtonPressMask);
    ProtocolEvent event = Press(child->drawable.id);
    event.keyButtonPointer.rootX = 5;
    EXPECT_EQ(DeliverDeviceEvents(child, &event, nullptr, nullptr, nullptr, 1), 1);
    std::vector<ProtocolEvent> got = Events(ButtonPress, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].keyButtonPointer.event, parent->drawable.id);
    EXPECT_EQ(got[0].keyButtonPointer.child, child->drawable.id);
    EXPECT_EQ(got[0].keyButtonPointer.eventX, 5 - parent->drawable.x);
}

TEST_F(EventsTest, RedirectingClient) {
    ProtocolEvent event{};
    event.u.type = MapRequest;
    EXPECT_EQ(DeliverToRedirectingClient(parent, &event, 1, SubstructureRedirectMask, nullptr), 2);
    Select(parent, 2, SubstructureRedirectMask);
    EXPECT_EQ(DeliverToRedirectingClient(parent, &event, 1, SubstructureRedirectMask, clients[2]),
              0);
    EXPECT_EQ(DeliverToRedirectingClient(parent, &event, 1, SubstructureRedirectMask, clients[1]),
              1);
    EXPECT_EQ(Events(MapRequest, 2).size(), 1u);
}

TEST_F(EventsTest, SendEventMarksAndPropagates) {
    Select(parent, 2, ButtonPressMask);
    clients[2]->sequence = 77;
    ASSERT_EQ(Send(1, true, child->drawable.id, ButtonPressMask, Press(child->drawable.id)),
              Success);
    std::vector<ProtocolEvent> got = Events(ButtonPress, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].u.type, ButtonPress | SEND_EVENT_BIT);
    EXPECT_EQ(got[0].u.sequenceNumber, 77);
    EXPECT_EQ(got[0].keyButtonPointer.event, child->drawable.id); // never rewritten

    // Without propagation nothing reaches the parent; an empty mask reaches only the owner.
    Clear();
    ASSERT_EQ(Send(1, false, child->drawable.id, ButtonPressMask, Press(0)), Success);
    ASSERT_EQ(Send(3, true, child->drawable.id, 0, Press(0)), Success);
    EXPECT_TRUE(Events(ButtonPress, 2).empty());
    EXPECT_EQ(Events(ButtonPress, 1).size(), 1u);

    // A do-not-propagate mask on the child stops the walk.
    Clear();
    bool check = false;
    ASSERT_EQ(SetDontPropagateMask(child, clients[1], ButtonPressMask, &check), Success);
    ASSERT_EQ(Send(1, true, child->drawable.id, ButtonPressMask, Press(0)), Success);
    EXPECT_TRUE(Events(ButtonPress, 2).empty());
}

TEST_F(EventsTest, SendEventChecks) {
    ProtocolEvent event{};
    event.u.type = 1;
    EXPECT_EQ(Send(1, false, parent->drawable.id, 0, event), BadValue);
    event.u.type = ClientMessage;
    event.u.detail = 12;
    EXPECT_EQ(Send(1, false, parent->drawable.id, 0, event), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 12u);
    event.u.detail = 32;
    EXPECT_EQ(Send(1, false, parent->drawable.id, 0x2000000, event), BadValue);
    EXPECT_EQ(Send(1, false, parent->drawable.id + 99, 0, event), BadWindow);
    EXPECT_EQ(Send(1, false, InputFocus, 0, event), Success);
    clients[1]->req_len = 10;
    EXPECT_EQ(ProcSendEvent(clients[1]), BadLength);
}

} // namespace
} // namespace window_test
