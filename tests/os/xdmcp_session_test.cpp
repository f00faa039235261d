// The XDMCP client's state machine against a manager socket on 127.0.0.1, with the tick
// counter frozen so that every retransmission time-out is reached by moving the clock.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>
#include <winsock.h>

#include "core/block_handler.h"
#include "core/input/input_device.h"
#include "core/protocol/dispatch.h"
#include "os/access.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/xdmcp.h"
#include "os/xdmcp_chooser.h"
#include "platform/testing/config.h"
#include "platform/testing/dialogs.h"
#include "platform/testing/kernel.h"
#include "tests/platform/temporary_folder.h"
#include "tests/support/msb_bytes.h"
#include "windows/host/host_chooser.h"
#include "windows/host/message_loop.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kStart = 1000000;

enum Opcode : std::uint16_t {
    kBroadcastQuery = 1,
    kQuery = 2,
    kIndirectQuery = 3,
    kWilling = 5,
    kUnwilling = 6,
    kRequest = 7,
    kAccept = 8,
    kDecline = 9,
    kManage = 10,
    kRefuse = 11,
    kFailed = 12,
    kKeepAlive = 13,
    kAlive = 14,
};

using msb_bytes::Put16;
using msb_bytes::Put32;

void PutArray8(Bytes &out, const std::string &text) {
    Put16(out, static_cast<unsigned>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A datagram: the header (version, opcode, length of the body unless given) and the body.
Bytes Packet(unsigned opcode, const Bytes &body, int version = 1, int length = -1) {
    Bytes out;
    Put16(out, static_cast<unsigned>(version));
    Put16(out, opcode);
    Put16(out, length >= 0 ? static_cast<unsigned>(length) : static_cast<unsigned>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Willing(const std::string &host) {
    Bytes body;
    PutArray8(body, "");
    PutArray8(body, host);
    PutArray8(body, "ok");
    return Packet(kWilling, body);
}

Bytes Accept(std::uint32_t id, const std::string &authentication = "") {
    Bytes body;
    Put32(body, id);
    PutArray8(body, authentication);
    PutArray8(body, "");
    PutArray8(body, "MIT-MAGIC-COOKIE-1");
    PutArray8(body, std::string(16, 'k'));
    return Packet(kAccept, body);
}

Bytes Alive(int running, std::uint32_t id) {
    Bytes body{static_cast<std::uint8_t>(running)};
    Put32(body, id);
    return Packet(kAlive, body);
}

Bytes Refuse(std::uint32_t id, int length = 4) {
    Bytes body;
    Put32(body, id);
    return Packet(kRefuse, body, 1, length);
}

Bytes Failed(std::uint32_t id, const std::string &status) {
    Bytes body;
    Put32(body, id);
    PutArray8(body, status);
    return Packet(kFailed, body);
}

Bytes Decline(const std::string &status) {
    Bytes body;
    PutArray8(body, status);
    PutArray8(body, "");
    PutArray8(body, "");
    return Packet(kDecline, body);
}

Bytes Unwilling() {
    Bytes body;
    PutArray8(body, "host");
    PutArray8(body, "busy");
    return Packet(kUnwilling, body);
}

// A UDP socket on 127.0.0.1 playing a display manager (or a rogue host).
class Peer {
  public:
    Peer() {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000001);
        EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        int length = sizeof address_;
        EXPECT_EQ(getsockname(socket_, reinterpret_cast<sockaddr *>(&address_), &length), 0);
    }
    ~Peer() { (void)closesocket(socket_); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    [[nodiscard]] std::uint16_t Port() const { return ntohs(address_.sin_port); }
    [[nodiscard]] const sockaddr_in &Address() const { return address_; }

    // The next datagram within waitMs (empty when none); remembers its sender.
    Bytes Receive(int waitMs = 300) {
        fd_set set{};
        FD_SET(socket_, &set);
        timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
        if (select(0, &set, nullptr, nullptr, &wait) <= 0) {
            return {};
        }
        Bytes data(8192);
        int length = sizeof client_;
        int count = recvfrom(socket_, reinterpret_cast<char *>(data.data()),
                             static_cast<int>(data.size()), 0,
                             reinterpret_cast<sockaddr *>(&client_), &length);
        data.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return data;
    }
    // Sends to the XDMCP client's socket (known once it sent to any peer).
    void Send(const Bytes &packet, const sockaddr_in &to) {
        (void)sendto(socket_, reinterpret_cast<const char *>(packet.data()),
                     static_cast<int>(packet.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                     sizeof to);
    }
    void Reply(const Bytes &packet) { Send(packet, client_); }
    [[nodiscard]] const sockaddr_in &Client() const { return client_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    sockaddr_in address_{};
    sockaddr_in client_{};
};

std::uint16_t Opcode(const Bytes &packet) {
    return packet.size() >= 4 ? static_cast<std::uint16_t>(packet[2] << 8 | packet[3]) : 0;
}

class XdmcpSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(0x0101, &data);
        platform::testing::FreezeTickCount(kStart);
        InitBlockAndWakeupHandlers();
        std::strcpy(DisplayNumberText, "5");
        LastDeviceEventTime = {0, kStart};
        DispatchException = 0;
        SocketSetClear(DeviceSockets);
        SocketSetClear(ServedClients);
    }
    void TearDown() override {
        if (hostChooserDialog != nullptr) {
            DestroyWindow(hostChooserDialog);
            hostChooserDialog = nullptr;
        }
        ResetXdmcpForTest();
        XdmcpFirstWilling = false;
        XdmcpManagesAccess = false;
        ResetAuthorizationProtocols();
        platform::testing::ThawTickCount();
        SocketSetClear(DeviceSockets);
        SocketSetClear(ServedClients);
        DispatchException = 0;
        TimeToYield = 0;
    }

    // The command-line options, then the start as the listeners' opening does it.
    void Start(std::vector<std::string> words) {
        words_ = std::move(words);
        std::vector<char *> argv;
        for (std::string &word : words_) {
            argv.push_back(word.data());
        }
        int argc = static_cast<int>(argv.size());
        for (int i = 0; i < argc;) {
            int next = ParseXdmcpArgument(argc, argv.data(), i);
            ASSERT_NE(next, i) << words_[i];
            i = next;
        }
        DefaultDisplayClass = "KVT-Tessellan/X";
        StartXdmcp();
    }

    // One pass of the wait: the handlers around a look at the socket (and device input).
    void Wait(bool deviceInput = false) {
        SocketSet set{};
        timeval *timeout = nullptr;
        BlockHandler(&timeout, &set);
        SocketSet ready{};
        for (int tries = 0; tries < 20 && SocketSetIsEmpty(ready); ++tries) {
            ready = set;
            timeval wait{0, 10000};
            if (select(0, &ready, nullptr, nullptr, &wait) <= 0) {
                SocketSetClear(ready);
            }
        }
        if (deviceInput) {
            SocketSetAdd(DeviceSockets, InputPendingDescriptor);
            SocketSetAdd(ready, InputPendingDescriptor);
        }
        WakeupHandler(SocketSetIsEmpty(ready) ? 0 : static_cast<int>(ready.fd_count), &ready);
    }

    // Moves the frozen clock and lets the time-out be seen.
    void Advance(std::uint32_t ms) {
        platform::testing::AdvanceTickCount(ms);
        SocketSet none{};
        WakeupHandler(0, &none);
    }

    // The manager answers and the client handles the answer.
    void Answer(Peer &from, const Bytes &packet) {
        from.Reply(packet);
        Wait();
    }

    // Through Query, Willing, Request, Accept and Manage to a running session.
    void RunToSession(Peer &manager, std::uint32_t id) {
        ASSERT_EQ(Opcode(manager.Receive()), kQuery);
        Answer(manager, Willing("manager"));
        ASSERT_EQ(Opcode(manager.Receive()), kRequest);
        Answer(manager, Accept(id));
        ASSERT_EQ(Opcode(manager.Receive()), kManage);
        XdmcpClientConnected(42);
        ASSERT_EQ(XdmcpCurrentState, XDM_RUN_SESSION);
    }

    std::string Port(const Peer &peer) { return std::to_string(peer.Port()); }

    std::vector<std::string> words_;
};

TEST_F(XdmcpSessionTest, EveryPacketOfASessionByteByByte) {
    Peer manager;
    const std::uint8_t own[4] = {10, 1, 2, 3};
    RegisterXdmcpConnection(0, own, 4);
    Start({"-port", Port(manager), "-query", "127.0.0.1", "-displayID", "ID7"});
    EXPECT_EQ(manager.Receive(), Packet(kQuery, {0}));
    EXPECT_EQ(XdmcpCurrentState, XDM_COLLECT_QUERY);

    Answer(manager, Willing("manager"));
    Bytes request;
    Put16(request, 5);
    request.insert(request.end(), {1, 0, 0});
    request.insert(request.end(), {1, 0, 4, 10, 1, 2, 3});
    request.insert(request.end(), {0, 0, 0, 0});
    request.insert(request.end(), {1});
    PutArray8(request, "MIT-MAGIC-COOKIE-1");
    PutArray8(request, "ID7");
    EXPECT_EQ(manager.Receive(), Packet(kRequest, request));
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_REQUEST_RESPONSE);

    Answer(manager, Accept(0x01020304));
    Bytes manage;
    Put32(manage, 0x01020304);
    Put16(manage, 5);
    PutArray8(manage, "KVT-Tessellan/X");
    EXPECT_EQ(manager.Receive(), Packet(kManage, manage));
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_MANAGE_RESPONSE);
    // The Accept's cookie admits the session's client.
    std::string cookie(16, 'k');
    ClientRec client{};
    const char *reason = nullptr;
    EXPECT_NE(CheckClientAuthorization(18, "MIT-MAGIC-COOKIE-1", 16, cookie.data(), &client,
                                       &reason),
              -1);

    XdmcpClientConnected(42);
    EXPECT_EQ(XdmcpCurrentState, XDM_RUN_SESSION);
    XdmcpClientConnected(43); // a second client leaves the session alone
    SocketSetAdd(ServedClients, 42);
    Wait(true);
    Advance(180 * 1000 - 1);
    EXPECT_TRUE(manager.Receive(50).empty());
    Advance(1);
    Bytes keepAlive;
    Put16(keepAlive, 5);
    Put32(keepAlive, 0x01020304);
    EXPECT_EQ(manager.Receive(), Packet(kKeepAlive, keepAlive));

    // Nobody touched the display for longer than the dormancy: it doubles.
    platform::testing::AdvanceTickCount(200 * 1000);
    Answer(manager, Alive(1, 0x01020304));
    EXPECT_EQ(XdmcpCurrentState, XDM_RUN_SESSION);
    EXPECT_EQ(XdmcpDormancy(), 360u);
    EXPECT_EQ(XdmcpTimeoutTime(), kStart + 380 * 1000 + 360 * 1000);

    // Device input brings it back to 180.
    Wait(true);
    EXPECT_EQ(XdmcpDormancy(), 180u);

    // The session's client leaves: the server resets (or ends with "-once").
    XdmcpClientClosed(43);
    EXPECT_EQ(DispatchException, 0);
    XdmcpClientClosed(42);
    EXPECT_EQ(XdmcpCurrentState, XDM_QUERY);
    EXPECT_EQ(DispatchException, DispatchReset);
    DispatchException = 0;
    RestartXdmcp();
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);
}

TEST_F(XdmcpSessionTest, TheOneSessionEndsTheServer) {
    Peer manager;
    Start({"-port", Port(manager), "-query", "127.0.0.1", "-once"});
    RunToSession(manager, 9);
    XdmcpClientClosed(42);
    EXPECT_EQ(DispatchException, DispatchTerminate);
}

TEST_F(XdmcpSessionTest, QueriesBackOffThenWaitForInput) {
    Peer manager;
    testing::internal::CaptureStderr();
    bool mirror = SetLogMirror(true);
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    std::vector<std::uint32_t> sent;
    for (std::uint32_t second = 0; second <= 130; ++second) {
        if (second > 0) {
            Advance(1000);
        }
        Bytes packet = manager.Receive(second == 0 ? 300 : 2);
        if (!packet.empty()) {
            EXPECT_EQ(Opcode(packet), kQuery);
            sent.push_back(second);
        }
    }
    (void)SetLogMirror(mirror);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0, 2, 6, 14, 30, 62, 94}));
    EXPECT_NE(log.find("XDM: too many retransmissions\n"), std::string::npos);
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_USER_INPUT);

    Wait(true);
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);
    Advance(2000);
    EXPECT_EQ(Opcode(manager.Receive()), kQuery); // the count started again at 0
}

TEST_F(XdmcpSessionTest, TimeOutsAcrossTheTickWrap) {
    Peer manager;
    platform::testing::FreezeTickCount(0xFFFFFFFFu - 500);
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    ASSERT_EQ(Opcode(manager.Receive()), kQuery);
    SocketSet set{};
    timeval *timeout = nullptr;
    BlockHandler(&timeout, &set);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->tv_sec * 1000 + timeout->tv_usec / 1000, 2000);
    Advance(1999); // past the wrap, not yet due
    EXPECT_TRUE(manager.Receive(20).empty());
    Advance(1);
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);
}

TEST_F(XdmcpSessionTest, KeepAlivesUnansweredOrDeadAnswerEndTheSession) {
    Peer manager;
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    RunToSession(manager, 7);
    testing::internal::CaptureStderr();
    bool mirror = SetLogMirror(true);
    Advance(180 * 1000);
    ASSERT_EQ(Opcode(manager.Receive()), kKeepAlive);
    for (std::uint32_t wait : {2, 4, 8}) {
        Advance(wait * 1000);
        EXPECT_EQ(Opcode(manager.Receive()), kKeepAlive) << wait;
    }
    Advance(16 * 1000);
    (void)SetLogMirror(mirror);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "XDM: too many keepalive retransmissions, declaring session dead\n"),
              std::string::npos);
    EXPECT_EQ(DispatchException, DispatchReset);
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);

    // Alive saying the session is not running.
    DispatchException = 0;
    Answer(manager, Willing("manager"));
    ASSERT_EQ(Opcode(manager.Receive()), kRequest);
    Answer(manager, Accept(8));
    ASSERT_EQ(Opcode(manager.Receive()), kManage);
    XdmcpClientConnected(44);
    Advance(180 * 1000);
    ASSERT_EQ(Opcode(manager.Receive()), kKeepAlive);
    testing::internal::CaptureStderr();
    mirror = SetLogMirror(true);
    Answer(manager, Alive(0, 8));
    (void)SetLogMirror(mirror);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "XDM: Alive respose indicates session dead, declaring session dead\n"),
              std::string::npos);
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);
}

TEST_F(XdmcpSessionTest, RefuseWithTheSessionIdAsksAgain) {
    Peer manager;
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    ASSERT_EQ(Opcode(manager.Receive()), kQuery);
    Answer(manager, Willing("manager"));
    ASSERT_EQ(Opcode(manager.Receive()), kRequest);
    Answer(manager, Accept(5));
    ASSERT_EQ(Opcode(manager.Receive()), kManage);
    Answer(manager, Refuse(6));
    Answer(manager, Refuse(5, 5));
    EXPECT_TRUE(manager.Receive(50).empty());
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_MANAGE_RESPONSE);
    Answer(manager, Refuse(5));
    EXPECT_EQ(Opcode(manager.Receive()), kRequest);
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_REQUEST_RESPONSE);
}

TEST_F(XdmcpSessionTest, IgnoredPacketsStillResetTheRetransmissions) {
    Peer manager;
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    ASSERT_EQ(Opcode(manager.Receive()), kQuery);
    Advance(2000);
    ASSERT_EQ(Opcode(manager.Receive()), kQuery); // count 1: next wait 4 s
    Bytes willing = Willing("manager");
    willing[1] = 2; // version 2
    Answer(manager, willing);
    Bytes wrongLength = Willing("manager");
    wrongLength[5] += 1;
    Answer(manager, wrongLength);
    Answer(manager, Accept(1)); // not awaited in CollectQuery
    EXPECT_EQ(XdmcpCurrentState, XDM_COLLECT_QUERY);
    // The count went back to 0, so this time-out makes it 1 and the next wait 4 s (not 8).
    Advance(4000);
    ASSERT_EQ(Opcode(manager.Receive()), kQuery);
    Advance(3999);
    EXPECT_TRUE(manager.Receive(20).empty());
    Advance(1);
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);
}

TEST_F(XdmcpSessionTest, ARogueHostChangesNothing) {
    Peer manager;
    Peer rogue;
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    ASSERT_EQ(Opcode(manager.Receive()), kQuery);
    sockaddr_in client = manager.Client();
    struct Step {
        XdmcpState state;
        std::vector<Bytes> packets;
    };
    auto forged = [](std::uint32_t id) {
        return std::vector<Bytes>{Accept(id), Decline("no"), Refuse(id), Failed(id, "no"),
                                  Alive(1, id), Alive(0, id), Unwilling(), Willing("rogue")};
    };
    auto send = [&](const std::vector<Bytes> &packets) {
        for (const Bytes &packet : packets) {
            rogue.Send(packet, client);
            Wait();
        }
    };
    send(forged(0));
    EXPECT_EQ(XdmcpCurrentState, XDM_COLLECT_QUERY);
    Answer(manager, Willing("manager"));
    ASSERT_EQ(Opcode(manager.Receive()), kRequest);
    send(forged(0));
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_REQUEST_RESPONSE);
    Answer(manager, Accept(3));
    ASSERT_EQ(Opcode(manager.Receive()), kManage);
    send(forged(3));
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_MANAGE_RESPONSE);
    XdmcpClientConnected(42);
    Advance(180 * 1000);
    ASSERT_EQ(Opcode(manager.Receive()), kKeepAlive);
    send(forged(3));
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_ALIVE_RESPONSE);
    EXPECT_EQ(DispatchException, 0);
    EXPECT_TRUE(manager.Receive(20).empty());
}

struct FatalCase {
    const char *name;
    XdmcpState at; // the state the answer comes in
    Bytes packet;
    const char *line;
};

void PrintTo(const FatalCase &c, std::ostream *out) {
    *out << c.name;
}

class XdmcpFatalTest : public XdmcpSessionTest,
                       public ::testing::WithParamInterface<FatalCase> {};

TEST_P(XdmcpFatalTest, EndsTheProcessWithItsLine) {
    const FatalCase &c = GetParam();
    Peer manager;
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    ASSERT_EQ(Opcode(manager.Receive()), kQuery);
    if (c.at != XDM_COLLECT_QUERY) {
        Answer(manager, Willing("manager"));
        ASSERT_EQ(Opcode(manager.Receive()), kRequest);
    }
    if (c.at == XDM_AWAIT_MANAGE_RESPONSE) {
        Answer(manager, Accept(4));
        ASSERT_EQ(Opcode(manager.Receive()), kManage);
    }
    (void)SetLogMirror(true);
    EXPECT_EXIT(Answer(manager, c.packet), testing::ExitedWithCode(1), c.line);
    (void)SetLogMirror(false);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, XdmcpFatalTest,
    ::testing::Values(
        FatalCase{"Unwilling", XDM_COLLECT_QUERY, Unwilling(),
                  "XDMCP fatal error: Manager unwilling Host unwilling"},
        FatalCase{"Decline", XDM_AWAIT_REQUEST_RESPONSE, Decline("full\x01"),
                  "XDMCP fatal error: Session declined full\\?"},
        FatalCase{"Failed", XDM_AWAIT_MANAGE_RESPONSE, Failed(4, "broken"),
                  "XDMCP fatal error: Session failed broken"},
        FatalCase{"Authentication", XDM_AWAIT_REQUEST_RESPONSE, Accept(4, "XDM-AUTHENTICATION-1"),
                  "XDMCP fatal error: Authentication Failure XDM-AUTHENTICATION-1"}),
    [](const testing::TestParamInfo<FatalCase> &info) { return info.param.name; });

// Broadcast with the chooser: Willing answers are listed, and a pick asks that manager.
TEST_F(XdmcpSessionTest, BroadcastAnswersGoToTheChooser) {
    Peer manager;
    Peer other;
    XdmcpPort = manager.Port();
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(0x7F000001);
    RegisterXdmcpBroadcastAddress(loopback);
    Start({"-broadcast"});
    EXPECT_EQ(manager.Receive(), Packet(kBroadcastQuery, {0}));
    EXPECT_EQ(ChooserHostCount(), 0);
    EXPECT_EQ(ChooserHostCapacity(), 10);

    Answer(manager, Willing("first"));
    other.Send(Willing("second"), manager.Client());
    Wait();
    Answer(manager, Willing("again")); // same address: nothing added
    for (std::uint32_t i = 1; i <= 10; ++i) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x0A000000 + i);
        from.sin_port = htons(177);
        std::string name = i == 3 ? "" : "host" + std::to_string(i) + std::string(80, 'x');
        AddXdmcpHost(&from, sizeof from, reinterpret_cast<const std::uint8_t *>(name.data()),
                     static_cast<int>(name.size()));
    }
    // The other socket and the second answer share the first one's address.
    ASSERT_EQ(ChooserHostCount(), 11);
    EXPECT_EQ(ChooserHostCapacity(), 20);
    EXPECT_STREQ(ChooserHostName(0), "first");
    EXPECT_EQ(std::string(ChooserHostName(1)), ("host1" + std::string(58, 'x')));
    EXPECT_STREQ(ChooserHostName(3), "10.0.0.3");
    EXPECT_STREQ(ChooserHostName(10), ("host10" + std::string(57, 'x')).c_str());
    EXPECT_EQ(XdmcpCurrentState, XDM_COLLECT_BROADCAST_QUERY);

    StartSessionWithChosenHost(0);
    EXPECT_EQ(Opcode(manager.Receive()), kRequest);
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_REQUEST_RESPONSE);
    EXPECT_EQ(ChooserHostCount(), 0);
    other.Send(Willing("late"), manager.Client());
    Wait();
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_REQUEST_RESPONSE);
    EXPECT_TRUE(other.Receive(20).empty());
}

// The chooser as the user sees it: one list entry per manager, and the message loop hands the
// user's pick to the XDMCP layer.
class ChooserDialogTest : public XdmcpSessionTest {
  protected:
    void SetUp() override {
        XdmcpSessionTest::SetUp();
        folder_ = MakeUserFolder("tx_chooser_");
        ASSERT_FALSE(folder_.empty());
        // Made after the fixture's WSAStartup; its port is the one broadcasts go to.
        peer_ = std::make_unique<Peer>();
        XdmcpPort = manager().Port();
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(0x7F000001);
        RegisterXdmcpBroadcastAddress(loopback);
        Start({"-broadcast"});
        ASSERT_EQ(Opcode(manager().Receive()), kBroadcastQuery);
        ASSERT_NE(hostChooserDialog, nullptr);
    }
    void TearDown() override {
        platform::testing::ForgetHelpCalls();
        RemoveUserFolder(folder_);
        peer_.reset();
        XdmcpSessionTest::TearDown();
    }

    // A manager elsewhere (never answered: only listed).
    static void AddRemote(std::uint32_t address, const std::string &name) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(address);
        from.sin_port = htons(177);
        AddXdmcpHost(&from, sizeof from, reinterpret_cast<const std::uint8_t *>(name.data()),
                     static_cast<int>(name.size()));
    }

    // The chooser's list as shown; empty when it is closed.
    static std::vector<std::string> Listed() {
        for (const platform::testing::DialogRecord &dialog : platform::testing::OpenDialogs()) {
            for (const platform::testing::DialogControlRecord &control : dialog.controls) {
                if (control.id == 1702 && dialog.templateId == 1700) {
                    return control.items;
                }
            }
        }
        return {};
    }

    // One pass of the server's message loop.
    static void Pump() {
        fd_set none{};
        const timeval zero{0, 0};
        static_cast<void>(SelectWithMessageLoop(0, &none, nullptr, nullptr, &zero));
    }

    Peer &manager() { return *peer_; }

    std::unique_ptr<Peer> peer_;
    std::string folder_;
};

TEST_F(ChooserDialogTest, ADoubleClickAsksThatManager) {
    Answer(manager(), Willing("first"));
    AddRemote(0x0A000001, "remote");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"first", "remote"}));
    HWND dialog = hostChooserDialog;
    ASSERT_TRUE(platform::testing::SelectListItem(dialog, 1702, 1));
    ASSERT_TRUE(platform::testing::DoubleClickListItem(dialog, 1702, 0));
    Pump();
    EXPECT_EQ(Opcode(manager().Receive()), kRequest);
    EXPECT_EQ(XdmcpCurrentState, XDM_AWAIT_REQUEST_RESPONSE);
    EXPECT_EQ(hostChooserDialog, nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    // The picked manager's session starts.
    Answer(manager(), Accept(0x51));
    EXPECT_EQ(Opcode(manager().Receive()), kManage);
}

TEST_F(ChooserDialogTest, OkWithTheSelectionAndWithAnEmptyList) {
    // Nothing listed: OK closes the chooser and asks nobody.
    ASSERT_TRUE(platform::testing::PressDialogButton(hostChooserDialog, IDOK));
    Pump();
    EXPECT_EQ(hostChooserDialog, nullptr);
    EXPECT_TRUE(manager().Receive(50).empty());
    EXPECT_EQ(XdmcpCurrentState, XDM_COLLECT_BROADCAST_QUERY);

    // A later answer brings the chooser back; the first entry is selected by default on
    // activation, and OK asks it.
    Answer(manager(), Willing("first"));
    ASSERT_NE(hostChooserDialog, nullptr);
    SendMessageA(hostChooserDialog, WM_ACTIVATE, WA_ACTIVE, 0);
    ASSERT_TRUE(platform::testing::PressDialogButton(hostChooserDialog, IDOK));
    Pump();
    EXPECT_EQ(Opcode(manager().Receive()), kRequest);
}

TEST_F(ChooserDialogTest, CancelClosesWithoutASessionAndLaterAnswersReturn) {
    AddRemote(0x0A000001, "remote");
    ASSERT_TRUE(platform::testing::PressDialogButton(hostChooserDialog, IDCANCEL));
    Pump();
    EXPECT_EQ(hostChooserDialog, nullptr);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(XdmcpCurrentState, XDM_COLLECT_BROADCAST_QUERY);
    // The next manager reopens it with every manager listed so far.
    Answer(manager(), Willing("first"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"remote", "first"}));
    EXPECT_TRUE(manager().Receive(50).empty());
}

TEST_F(ChooserDialogTest, ASecondBroadcastEmptiesTheOpenChooser) {
    AddRemote(0x0A000001, "remote");
    HWND dialog = hostChooserDialog;
    ResetHostChooser();
    EXPECT_EQ(hostChooserDialog, dialog);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(platform::testing::OpenDialogs().size(), 1u);
}

TEST_F(ChooserDialogTest, HelpOpensTheConfiguredHelpFile) {
    ASSERT_TRUE(platform::testing::PressDialogButton(hostChooserDialog, 302));
    Pump();
    EXPECT_TRUE(platform::testing::HelpCallsMade().empty()); // item 13 not set
    platform::testing::SetConfigItem(CFG_HELP_FILE, std::string("/nonexistent/server.hlp"));
    ASSERT_TRUE(platform::testing::PressDialogButton(hostChooserDialog, 302));
    Pump();
    const auto calls = platform::testing::HelpCallsMade();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, "/nonexistent/server.hlp");
    EXPECT_EQ(calls[0].command, HELP_CONTEXT);
    EXPECT_EQ(calls[0].data, 1780u);
    EXPECT_NE(hostChooserDialog, nullptr); // help leaves the chooser open
}

TEST_F(XdmcpSessionTest, FirstWillingSkipsTheChooser) {
    Peer manager;
    XdmcpPort = manager.Port();
    XdmcpFirstWilling = true;
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(0x7F000001);
    RegisterXdmcpBroadcastAddress(loopback);
    Start({"-broadcast"});
    ASSERT_EQ(Opcode(manager.Receive()), kBroadcastQuery);
    Answer(manager, Willing("first"));
    EXPECT_EQ(Opcode(manager.Receive()), kRequest);
    EXPECT_EQ(ChooserHostCount(), 0);
}

TEST_F(XdmcpSessionTest, IndirectTakesTheFirstWillingFromAnyManager) {
    Peer queried;
    Peer forwarded;
    Start({"-port", Port(queried), "-indirect", "127.0.0.1"});
    ASSERT_EQ(Opcode(queried.Receive()), kIndirectQuery);
    forwarded.Send(Willing("forwarded"), queried.Client());
    Wait();
    EXPECT_EQ(Opcode(forwarded.Receive()), kRequest);
}

// The configuration store's XDMCP items become the same options as the command line.
class XdmcpConfigurationTest : public XdmcpSessionTest {
  protected:
    void SetUp() override {
        XdmcpSessionTest::SetUp();
        folder_ = MakeUserFolder("tx_xdmcp_");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        RemoveUserFolder(folder_);
        XdmcpSessionTest::TearDown();
    }
    std::string folder_;
};

TEST_F(XdmcpConfigurationTest, ModesAndHosts) {
    platform::testing::SetConfigItem(CFG_XDMCP_MODE, 1761);
    platform::testing::SetConfigItem(CFG_XDMCP_HOST, "  127.0.0.1");
    platform::testing::SetConfigItem(CFG_XDMCP_FIRST_WILLING, 1);
    ReadXdmcpConfiguration();
    EXPECT_EQ(XdmcpInitialState, XDM_QUERY);
    EXPECT_EQ(ntohl(XdmcpManagerAddress.sin_addr.s_addr), 0x7F000001u);
    EXPECT_TRUE(XdmcpFirstWilling);

    for (const char *blank : {"", "   "}) {
        XdmcpInitialState = XDM_OFF;
        platform::testing::SetConfigItem(CFG_XDMCP_HOST, blank);
        testing::internal::CaptureStderr();
        bool mirror = SetLogMirror(true);
        ReadXdmcpConfiguration();
        (void)SetLogMirror(mirror);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid xdmcp host.\n"),
                  std::string::npos);
        EXPECT_EQ(XdmcpInitialState, XDM_OFF);
    }

    platform::testing::SetConfigItem(CFG_XDMCP_MODE, 1762);
    platform::testing::SetConfigItem(CFG_XDMCP_HOST, "127.0.0.1");
    ReadXdmcpConfiguration();
    EXPECT_EQ(XdmcpInitialState, XDM_INDIRECT);

    // The command line comes after the configuration and wins.
    platform::testing::SetConfigItem(CFG_XDMCP_MODE, 1763);
    ReadXdmcpConfiguration();
    EXPECT_EQ(XdmcpInitialState, XDM_BROADCAST);
    Peer manager;
    Start({"-port", Port(manager), "-query", "127.0.0.1"});
    EXPECT_EQ(Opcode(manager.Receive()), kQuery);

    XdmcpInitialState = XDM_OFF;
    platform::testing::SetConfigItem(CFG_XDMCP_MODE, 1760);
    ReadXdmcpConfiguration();
    EXPECT_EQ(XdmcpInitialState, XDM_OFF);
}

TEST_F(XdmcpSessionTest, OffMakesNoSocket) {
    StartXdmcp();
    EXPECT_EQ(XdmcpSocket(), static_cast<std::uintptr_t>(INVALID_SOCKET));
    EXPECT_EQ(XdmcpCurrentState, XDM_OFF);
}

} // namespace
