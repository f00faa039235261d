#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/dispatch.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/request_swap.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window_requests.h"
#include "os/connection.h"
#include "os/options.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

class WindowRequestsTest : public WindowTest {
  protected:
    static void SetUpTestSuite() { InitProcVectors(); }

    void SetUp() override {
        WindowTest::SetUp();
        window = Create(1, 10, root, 0, 0, 10, 10);
    }

    // Runs the handler on a request of these 32-bit words (the first holds the opcode byte
    // and the data byte: opcode | data << 8).
    int Run(int client, int (*handler)(ClientPtr), std::vector<std::uint32_t> words) {
        request = words;
        clients[client]->requestBuffer = reinterpret_cast<std::uint8_t *>(request.data());
        clients[client]->req_len = static_cast<std::uint32_t>(request.size());
        return handler(clients[client]);
    }

    std::vector<std::uint32_t> request;
    WindowRecord *window = nullptr;
};

TEST_F(WindowRequestsTest, CreateWindowChecksInOrder) {
    const XID id = Id(1, 20);
    const XID parent = root->drawable.id;
    // wid, parent, x y, width height, border class, visual, mask (+ values).
    struct Case {
        const char *what;
        std::vector<std::uint32_t> words;
        int result;
        XID errorValue;
    };
    const Case cases[] = {
        {"too short",            {1, id, parent, 0, 0x000A000A, 0, 0}, BadLength,              0                                                  },
        {"id of another client",
         {1, Id(2, 20), parent, 0, 0x000A000A, 0, 0, 0},
         BadIDChoice,                                                                          Id(2,                                                20)},
        {"no parent",                      {1, id, parent + 99, 0, 0, 0, 0, 0},                                                BadWindow,              parent + 99        },
        {"values missing",                      {1, id, parent, 0, 0x000A000A, 0, 0, 0x800},                                           BadLength, 0},
        {"width 0",                      {1, id, parent, 0, 0x000A0000, 0, 0, 0},                                                  BadValue,            0             },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clients[1]->errorValue = 12345;
        EXPECT_EQ(Run(1, ProcCreateWindow, c.words), c.result);
        if (c.result != BadLength) {
            EXPECT_EQ(clients[1]->errorValue, c.errorValue);
        }
    }
    EXPECT_EQ(
        Run(1, ProcCreateWindow, {1, id, parent, 0, 0x000A000A, 0, 0, 0x800, PropertyChangeMask}),
        Success);
    EXPECT_EQ(
        GetClientEventMask(static_cast<WindowRecord *>(LookupIDByType(id, RT_WINDOW)), clients[1]),
        PropertyChangeMask);
}

// Clients whose GrabServer runs while another holds the grab (grab-immune clients can) wait;
// UngrabServer must wake every one of them, not only the first, so that a first waiter killed
// before it runs again cannot leave the others suspended for ever.
TEST_F(WindowRequestsTest, UngrabServerWakesEveryWaiter) {
    ClientConnection connections[4] = {};
    for (int i = 1; i <= 3; ++i) {
        connections[i].socket = static_cast<SOCKET>(100 + i);
        clients[i]->osPrivate = &connections[i];
        MapSocketToClient(i, connections[i].socket);
        SocketSetAdd(ServedClients, connections[i].socket);
        SocketSetAdd(WatchedSockets, connections[i].socket);
    }
    EXPECT_EQ(Run(1, ProcGrabServer, {36}), Success);
    for (int i = 2; i <= 3; ++i) {
        EXPECT_EQ(Run(i, ProcGrabServer, {36}), Success);
        EXPECT_TRUE(IsGrabWaiter(i));
        EXPECT_FALSE(SocketSetContains(ServedClients, connections[i].socket));
    }
    EXPECT_EQ(Run(1, ProcUngrabServer, {37}), Success);
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(IsGrabWaiter(i));
        EXPECT_TRUE(SocketSetContains(ServedClients, connections[i].socket));
    }
    EXPECT_EQ(GrabState, GrabNone);
    for (int i = 1; i <= 3; ++i) {
        ClearGrabWaiter(i);
        CloseClientSocket(clients[i]);
        clients[i]->osPrivate = nullptr;
    }
}

TEST_F(WindowRequestsTest, SmallRequestsAndTheirChecks) {
    const XID w = window->drawable.id;
    // CirculateWindow checks its direction before the window.
    EXPECT_EQ(Run(1, ProcCirculateWindow, {13 | 2 << 8, w + 99}), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 2u);
    EXPECT_EQ(Run(1, ProcCirculateWindow, {13 | 0 << 8, w + 99}), BadWindow);
    // A window the client made itself cannot go into its save set.
    EXPECT_EQ(Run(1, ProcChangeSaveSet, {6, w}), BadMatch);
    EXPECT_EQ(Run(2, ProcChangeSaveSet, {6 | 2 << 8, w}), BadValue);
    EXPECT_EQ(Run(2, ProcChangeSaveSet, {6, w}), Success);
    // The root is never destroyed.
    EXPECT_EQ(Run(1, ProcDestroyWindow, {4, root->drawable.id}), Success);
    EXPECT_EQ(LookupIDByType(root->drawable.id, RT_WINDOW), root);
    EXPECT_EQ(Run(1, ProcDestroyWindow, {4, w}), Success);
    EXPECT_EQ(LookupIDByType(w, RT_WINDOW), nullptr);
    EXPECT_EQ(Run(1, ProcSetCloseDownMode, {112 | 3 << 8}), BadValue);
    EXPECT_EQ(Run(1, ProcSetCloseDownMode, {112 | RetainTemporary << 8}), Success);
    EXPECT_EQ(clients[1]->closeDownMode, RetainTemporary);
    EXPECT_EQ(Run(1, ProcKillClient, {113, Id(3, 77)}), BadValue);
    EXPECT_EQ(clients[1]->errorValue, Id(3, 77));
}

TEST_F(WindowRequestsTest, ScreenSaverSettings) {
    // Timeout and interval are signed 16-bit seconds; -1 and 2 restore the start-up values.
    auto set = [&](std::int16_t timeout, std::int16_t interval, int blanking, int exposures) {
        std::uint32_t times = static_cast<std::uint16_t>(timeout) |
                              static_cast<std::uint32_t>(static_cast<std::uint16_t>(interval))
                                  << 16;
        return Run(1, ProcSetScreenSaver,
                   {107, times, static_cast<std::uint32_t>(blanking | exposures << 8)});
    };
    ASSERT_EQ(set(5, 7, 0, 0), Success);
    EXPECT_EQ(ScreenSaverTime, 5000);
    EXPECT_EQ(ScreenSaverInterval, 7000);
    EXPECT_EQ(ScreenSaverBlanking, 0);
    EXPECT_EQ(ScreenSaverAllowExposures, 0);
    ASSERT_EQ(set(-1, -1, 2, 2), Success);
    EXPECT_EQ(ScreenSaverTime, defaultScreenSaverTime);
    EXPECT_EQ(ScreenSaverInterval, defaultScreenSaverInterval);
    EXPECT_EQ(ScreenSaverBlanking, defaultScreenSaverBlanking);
    EXPECT_EQ(ScreenSaverAllowExposures, 1);
    EXPECT_EQ(set(-2, 0, 0, 0), BadValue);
    EXPECT_EQ(set(0, 0, 3, 0), BadValue);
    EXPECT_EQ(Run(1, ProcForceScreenSaver, {115 | 2 << 8}), BadValue);
}

TEST_F(WindowRequestsTest, SwappedEntriesTestLengthsBeforeFields) {
    // A ReparentWindow one word too long is refused by its exact test; a CreateWindow with one
    // value passes its at-least test and has the value swapped.
    std::vector<std::uint32_t> words = {7 | 0x0500u << 16, 0, 0, 0, 0};
    EXPECT_EQ(Run(1, SwappedProcVector[X_ReparentWindow], words), BadLength);
    const XID id = Id(1, 30);
    auto big = [](std::uint32_t v) { return __builtin_bswap32(v); };
    words = {1u | 0x0900u << 16,
             big(id),
             big(root->drawable.id),
             0,
             big(0x000A000A),
             0,
             0,
             big(0x800),
             big(StructureNotifyMask)};
    EXPECT_EQ(Run(1, SwappedProcVector[X_CreateWindow], words), Success);
    auto *created = static_cast<WindowRecord *>(LookupIDByType(id, RT_WINDOW));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->eventMask, StructureNotifyMask);
    // SendEvent of an event code nobody can swap is refused.
    words.assign(11, 0);
    words[0] = 25 | 0x0B00u << 16;
    words[3] = 1; // event code 1
    EXPECT_EQ(Run(1, SProcSendEvent, words), BadValue);
}

} // namespace
} // namespace window_test
