#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include "core/protocol/x_errors.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/log.h"
#include "os/options.h"
#include "platform/testing/config.h"
#include "tests/platform/temporary_folder.h"

namespace {

struct Address {
    std::vector<unsigned char> bytes;
    const unsigned char *data() const { return bytes.data(); }
    int length() const { return static_cast<int>(bytes.size()); }
};

// A peer socket address as the transport reports it.
Address Inet(const char *dotted) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(40000);
    EXPECT_EQ(inet_pton(AF_INET, dotted, &peer.sin_addr), 1);
    Address address;
    address.bytes.resize(sizeof peer);
    std::memcpy(address.bytes.data(), &peer, sizeof peer);
    return address;
}

std::vector<std::uint8_t> Bytes(const char *dotted) {
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &address), 1);
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &address, 4);
    return bytes;
}

void FreeList(HostEntry *&list) {
    while (list != nullptr) {
        HostEntry *next = list->next;
        ServerFree(list);
        list = next;
    }
}

bool Allowed(const char *dotted) {
    std::vector<std::uint8_t> bytes = Bytes(dotted);
    for (HostEntry *entry = AllowedHosts; entry != nullptr; entry = entry->next) {
        if (entry->family == HostFamilyInternet && entry->length == 4 &&
            std::memcmp(entry->address, bytes.data(), 4) == 0) {
            return true;
        }
    }
    return false;
}

bool LocalHostEntryAllowed() {
    for (HostEntry *entry = AllowedHosts; entry != nullptr; entry = entry->next) {
        if (entry->family == HostFamilyLocalHost) {
            return true;
        }
    }
    return false;
}

int Count(const HostEntry *list) {
    int n = 0;
    for (; list != nullptr; list = list->next) {
        ++n;
    }
    return n;
}

// A user folder of its own, empty host lists and the switches as a fresh server has them.
class AccessTest : public UserFolderTest {
  protected:
    AccessTest() : UserFolderTest("tx_access_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderTest::SetUp());
        ReloadHostList(kDisplay);
        FreeList(OwnAddresses);
        client.index = 1;
    }
    void TearDown() override {
        defeatAccessControl = false;
        XdmcpManagesAccess = false;
        ReloadHostList(kDisplay);
        FreeList(OwnAddresses);
        UserFolderTest::TearDown();
    }
    void WriteHosts(const std::string &text) {
        std::ofstream(folder_ + "/Xhosts", std::ios::binary) << text;
    }

    // No hosts file of this display exists in the current folder or in /etc.
    static constexpr const char *kDisplay = "93";
    // A client without a transport connection of its own: never local.
    ClientRec client{};
};

TEST_F(AccessTest, ChangeHostsChecksFamilyAndLength) {
    defeatAccessControl = true; // any client may change the list
    const std::uint8_t address[4] = {10, 0, 0, 1};
    struct Case {
        const char *name;
        int family;
        int length;
        int error;
        XID errorValue;
    } const cases[] = {
        {"internet",           0,   4, Success,  0         },
        {"short internet",     0,   3, BadValue, 3         },
        {"DECnet",             1,   4, BadValue, 4         },
        {"Chaos",              2,   2, BadValue, 2         },
        {"server-interpreted", 5,   4, BadValue, 5         },
        {"negative family",    -1,  4, BadValue, 0xFFFFFFFF},
        {"local host",         252, 0, Success,  0         },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        client.errorValue = 0;
        EXPECT_EQ(AddAllowedHost(&client, c.family, c.length, address), c.error);
        EXPECT_EQ(client.errorValue, c.errorValue);
        client.errorValue = 0;
        EXPECT_EQ(RemoveAllowedHost(&client, c.family, c.length, address), c.error);
        EXPECT_EQ(client.errorValue, c.errorValue);
    }
    EXPECT_EQ(AllowedHosts, nullptr);
}

TEST_F(AccessTest, AddKeepsOneEntryAndRemoveTakesItOut) {
    std::vector<std::uint8_t> a = Bytes("10.0.0.1");
    std::vector<std::uint8_t> b = Bytes("10.0.0.2");
    EXPECT_EQ(AddAllowedHost(nullptr, 0, 4, a.data()), Success);
    EXPECT_EQ(AddAllowedHost(nullptr, 0, 4, b.data()), Success);
    EXPECT_EQ(AddAllowedHost(nullptr, 0, 4, a.data()), Success);
    EXPECT_EQ(Count(AllowedHosts), 2);
    EXPECT_EQ(RemoveAllowedHost(nullptr, 0, 4, a.data()), Success);
    EXPECT_FALSE(Allowed("10.0.0.1"));
    EXPECT_TRUE(Allowed("10.0.0.2"));
    EXPECT_EQ(RemoveAllowedHost(nullptr, 0, 4, a.data()), Success); // absent: nothing to do
    EXPECT_EQ(Count(AllowedHosts), 1);

    EXPECT_EQ(AddAllowedHost(nullptr, HostFamilyLocalHost, 0, nullptr), Success);
    EXPECT_TRUE(LocalHostAllowed);
    EXPECT_EQ(RemoveAllowedHost(nullptr, HostFamilyLocalHost, 0, nullptr), Success);
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_FALSE(LocalHostEntryAllowed());
}

TEST_F(AccessTest, ListHostsGivesRecordsNewestFirst) {
    std::uint8_t *data = nullptr;
    int count = -1;
    int length = -1;
    bool enabled = false;
    ASSERT_EQ(ListAllowedHosts(&data, &count, &length, &enabled), Success);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(enabled);

    std::vector<std::uint8_t> a = Bytes("10.0.0.1");
    ASSERT_EQ(AddAllowedHost(nullptr, 0, 4, a.data()), Success);
    ASSERT_EQ(AddAllowedHost(nullptr, HostFamilyLocalHost, 0, nullptr), Success);
    ASSERT_EQ(SetAccessControl(nullptr, false), Success);
    ASSERT_EQ(ListAllowedHosts(&data, &count, &length, &enabled), Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(length, 12);
    EXPECT_FALSE(enabled);
    std::uint16_t four = 4;
    std::uint8_t expected[12] = {252, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 1};
    std::memcpy(expected + 6, &four, 2);
    EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
    ServerFree(data);
}

TEST_F(AccessTest, OnlyTheLocalHostChangesAccessWithoutMinusAc) {
    std::vector<std::uint8_t> a = Bytes("10.0.0.1");
    EXPECT_EQ(AddAllowedHost(&client, 0, 4, a.data()), BadAccess);
    EXPECT_EQ(RemoveAllowedHost(&client, 0, 4, a.data()), BadAccess);
    EXPECT_EQ(SetAccessControl(&client, false), BadAccess);
    EXPECT_EQ(AllowedHosts, nullptr);
    EXPECT_TRUE(AccessControlEnabled());

    defeatAccessControl = true;
    EXPECT_EQ(AddAllowedHost(&client, 0, 4, a.data()), Success);
    EXPECT_EQ(SetAccessControl(&client, false), Success);
    EXPECT_FALSE(AccessControlEnabled());
    // Every host is admitted while access control is off.
    EXPECT_EQ(HostIsRefused(Inet("192.0.2.99").data(), 16), 0);
}

TEST_F(AccessTest, HostsFileLines) {
    const std::string longName(130, 'a');
    WriteHosts("# 10.9.9.9 is a comment\n"
               "LOCAL:\n"
               "inet:10.0.0.2\n"
               "10.0.0.3\n"
               "10.0.0.6\r\n" +
               // Cut into pieces, this line would name 10.0.0.4 on its own.
               std::string(119, 'x') + "10.0.0.4\n" + longName + "\n" +
               "no-such-host.invalid\n"
               "10.0.0.7");
    SetLogMirror(true);
    testing::internal::CaptureStderr();
    ReloadHostList(kDisplay);
    std::string log = testing::internal::GetCapturedStderr();
    SetLogMirror(false);

    EXPECT_TRUE(LocalHostAllowed);
    EXPECT_TRUE(LocalHostEntryAllowed());
    for (const char *host : {"10.0.0.2", "10.0.0.3", "10.0.0.6", "10.0.0.7"}) {
        EXPECT_TRUE(Allowed(host)) << host;
    }
    EXPECT_FALSE(Allowed("10.9.9.9"));
    EXPECT_FALSE(Allowed("10.0.0.4"));
    EXPECT_EQ(Count(AllowedHosts), 5);
    EXPECT_NE(log.find("line 6 is longer than 119 characters; skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("line 7 is longer than 119 characters; skipped"), std::string::npos) << log;

    // A reload starts again from the file and from "-ac".
    std::remove((folder_ + "/Xhosts").c_str());
    ASSERT_EQ(SetAccessControl(nullptr, false), Success);
    defeatAccessControl = true;
    ReloadHostList(kDisplay);
    EXPECT_EQ(AllowedHosts, nullptr);
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_FALSE(AccessControlOn);
    defeatAccessControl = false;
    ReloadHostList(kDisplay);
    EXPECT_TRUE(AccessControlOn);
}

TEST_F(AccessTest, LoopbackPeersCountAsTheLocalHost) {
    AddOwnAddress(Inet("192.0.2.7").data(), 16);
    struct Case {
        const char *name;
        Address peer;
        bool local;
        bool refusedWithLocalAccess;
        bool refusedWithout;
    } const cases[] = {
        {"127.0.0.1",          Inet("127.0.0.1"),  true,  false, true },
        {"127.0.0.2",          Inet("127.0.0.2"),  true,  false, true },
        {"own address",        Inet("192.0.2.7"),  true,  true,  true },
        {"listed remote",      Inet("10.1.2.3"),   false, false, false},
        {"unlisted remote",    Inet("10.1.2.4"),   false, true,  true },
        {"no address",         Address{},          true,  false, true },
        {"unspecified family", Address{{0, 0}},    true,  false, true },
        {"truncated internet", Address{{2, 0, 0}}, false, true,  true },
    };
    std::vector<std::uint8_t> listed = Bytes("10.1.2.3");
    ASSERT_EQ(AddAllowedHost(nullptr, 0, 4, listed.data()), Success);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerAddressIsLocal(c.peer.data(), c.peer.length()), c.local);
        LocalHostAllowed = true;
        EXPECT_EQ(HostIsRefused(c.peer.data(), c.peer.length()), c.refusedWithLocalAccess);
        LocalHostAllowed = false;
        EXPECT_EQ(HostIsRefused(c.peer.data(), c.peer.length()), c.refusedWithout);
    }

    // An explicit entry admits its loopback address even with local access off.
    std::vector<std::uint8_t> loopback = Bytes("127.0.0.1");
    ASSERT_EQ(AddAllowedHost(nullptr, 0, 4, loopback.data()), Success);
    EXPECT_EQ(HostIsRefused(Inet("127.0.0.1").data(), 16), 0);
    EXPECT_EQ(HostIsRefused(Inet("127.0.0.2").data(), 16), 1);
}

TEST_F(AccessTest, LocalAccessFollowsTheOwnAddresses) {
    AddOwnAddress(Inet("192.0.2.7").data(), 16);
    AddOwnAddress(Inet("192.0.2.7").data(), 16);
    AddOwnAddress(Address{}.data(), 0); // not an Internet address: ignored
    EXPECT_EQ(Count(OwnAddresses), 1);
    // The host's name may or may not resolve here; either way nothing is learnt twice.
    CollectOwnAddresses(0);
    int learnt = Count(OwnAddresses);
    CollectOwnAddresses(0);
    EXPECT_EQ(Count(OwnAddresses), learnt);
    int localHostEntries = 0;
    for (HostEntry *own = OwnAddresses; own != nullptr; own = own->next) {
        localHostEntries += own->family == HostFamilyLocalHost;
    }
    EXPECT_EQ(localHostEntries, 1);

    EnableLocalHostAccess();
    EXPECT_TRUE(LocalHostAllowed);
    EXPECT_TRUE(Allowed("192.0.2.7"));
    EXPECT_TRUE(LocalHostEntryAllowed());
    EXPECT_EQ(Count(AllowedHosts), Count(OwnAddresses));
    EXPECT_EQ(HostIsRefused(Inet("192.0.2.7").data(), 16), 0);

    DisableLocalHostAccess();
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_EQ(AllowedHosts, nullptr);
    EXPECT_EQ(HostIsRefused(Inet("127.0.0.1").data(), 16), 1);

    // With local access off, one own address in the list still admits local peers.
    std::vector<std::uint8_t> own = Bytes("192.0.2.7");
    ASSERT_EQ(AddAllowedHost(nullptr, 0, 4, own.data()), Success);
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_EQ(HostIsRefused(Address{}.data(), 0), 0);
    EXPECT_EQ(HostIsRefused(Inet("127.0.0.1").data(), 16), 0);

    // Under XDMCP the display manager decides.
    DisableLocalHostAccess();
    UseXdmcpForLocalAccess();
    EnableLocalHostAccess();
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_EQ(AllowedHosts, nullptr);
    AllowOwnAddresses();
    EXPECT_TRUE(Allowed("192.0.2.7"));
}

} // namespace
