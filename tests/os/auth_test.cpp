#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xauth.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/auth.h"
#include "os/log.h"
#include "platform/testing/config.h"
#include "tests/os/os_harness.h"
#include "tests/platform/temporary_folder.h"

extern char **environ;

namespace {

using harness::TestClient;

constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
constexpr unsigned kCookieNameLength = sizeof kCookieName - 1;

struct Record {
    std::string name;
    std::string data;
};

// Writes the records with the library's own writer, as xauth would.
void WriteAuthFile(const std::string &path, const std::vector<Record> &records) {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (const Record &record : records) {
        Xauth auth{};
        auth.family = FamilyLocal;
        char address[] = "testhost";
        char number[] = "5";
        auth.address = address;
        auth.address_length = sizeof address - 1;
        auth.number = number;
        auth.number_length = sizeof number - 1;
        auth.name = const_cast<char *>(record.name.data());
        auth.name_length = static_cast<unsigned short>(record.name.size());
        auth.data = const_cast<char *>(record.data.data());
        auth.data_length = static_cast<unsigned short>(record.data.size());
        ASSERT_EQ(XauWriteAuth(file, &auth), 1);
    }
    std::fclose(file);
}

void WriteKey(const std::string &path, const std::string &key) {
    std::vector<Record> records(1, Record{kCookieName, key});
    WriteAuthFile(path, records);
}

// Moves the file's modification time forward, as a rewrite a moment later would.
void AdvanceModificationTime(const std::string &path, int seconds) {
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string Cookie(char fill) {
    return std::string(16, fill);
}

// serverClient (its invented ids number the records), empty host lists, and an
// authorization file path of the test's own.
class AuthTest : public UserFolderTest {
  protected:
    AuthTest() : UserFolderTest("tx_auth_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderTest::SetUp());
        path = folder_ + "/authority";
        server = ClientRec{};
        clients[0] = &server;
        serverClient = &server;
        ASSERT_TRUE(InitClientResources(serverClient));
        ReloadHostList("93");
        // This host's own addresses, as the listeners would have learnt them.
        const unsigned char own[16] = {2, 0, 0, 0, 192, 0, 2, 7};
        AddOwnAddress(own, sizeof own);
        ResetAuthorizationProtocols();
    }
    void TearDown() override {
        SetLogMirror(false);
        ResetAuthorizationProtocols();
        SetAuthorizationFile(nullptr);
        ReloadHostList("93");
        while (OwnAddresses != nullptr) {
            HostEntry *next = OwnAddresses->next;
            ServerFree(OwnAddresses);
            OwnAddresses = next;
        }
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
        UserFolderTest::TearDown();
    }

    // The connection set-up's question for a client presenting (name, data).
    int Check(const std::string &name, const std::string &data, const char **reason = nullptr) {
        const char *ignored = nullptr;
        return CheckClientAuthorization(static_cast<unsigned>(name.size()), name.data(),
                                        static_cast<unsigned>(data.size()), data.data(), nullptr,
                                        reason != nullptr ? reason : &ignored);
    }
    int CheckCookie(const std::string &data) { return Check(kCookieName, data); }

    std::string path;
    ClientRec server;
};

TEST_F(AuthTest, ClientsPresentingTheFileKeyAreAdmitted) {
    const std::string a = Cookie('a');
    const std::string b = Cookie('b');
    const std::string wrong = Cookie('c');
    const std::string prefix = a.substr(0, 15);
    const std::string longer = a + "a";
    const std::string none;
    const std::string other = "XDM-AUTHORIZATION-1";
    const std::string otherData(8, 'x');
    const std::vector<Record> records = {
        {kCookieName, a        },
        {other,       otherData},
        {kCookieName, b        }
    };
    WriteAuthFile(path, records);
    SetAuthorizationFile(path.c_str());
    const char *const invalid = "Invalid MIT-MAGIC-COOKIE-1 key";
    struct Case {
        const char *what;
        std::string name;
        std::string data;
        bool admitted;
        const char *reason;
    } const cases[] = {
        {"first key",        kCookieName, a,         true,  nullptr},
        {"second key",       kCookieName, b,         true,  nullptr},
        {"wrong bytes",      kCookieName, wrong,     false, invalid},
        {"prefix of a key",  kCookieName, prefix,    false, invalid},
        {"key and more",     kCookieName, longer,    false, invalid},
        {"no key",           kCookieName, none,      false, invalid},
        {"unknown protocol", other,       otherData, false, nullptr},
        {"no protocol",      none,        none,      false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const char *reason = nullptr;
        int id = Check(c.name, c.data, &reason);
        if (c.admitted) {
            EXPECT_NE(id, -1);
            EXPECT_EQ(CLIENT_ID(static_cast<XID>(id)), 0); // invented by the server
        } else {
            EXPECT_EQ(id, -1);
            EXPECT_STREQ(reason, c.reason);
        }
    }
    // The keys took this host's addresses out of the host list.
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_EQ(AllowedHosts, nullptr);
    const unsigned char loopback[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    EXPECT_EQ(HostIsRefused(loopback, sizeof loopback), 1);
}

TEST_F(AuthTest, ReadsTheFileXauthWrites) {
    pid_t pid = 0;
    std::string display = ":5";
    std::string hex = "00112233445566778899aabbccddeeff";
    std::vector<char *> argv = {const_cast<char *>("xauth"),
                                const_cast<char *>("-q"),
                                const_cast<char *>("-f"),
                                path.data(),
                                const_cast<char *>("add"),
                                display.data(),
                                const_cast<char *>(kCookieName),
                                hex.data(),
                                nullptr};
    std::fclose(std::fopen(path.c_str(), "wb")); // xauth then has nothing to report
    ASSERT_EQ(posix_spawnp(&pid, "xauth", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    SetAuthorizationFile(path.c_str());
    const char key[16] = {0x00,       0x11,       0x22,       0x33,       0x44,       0x55,
                          0x66,       0x77,       char(0x88), char(0x99), char(0xaa), char(0xbb),
                          char(0xcc), char(0xdd), char(0xee), char(0xff)};
    EXPECT_NE(CheckCookie(std::string(key, sizeof key)), -1);
    EXPECT_EQ(CheckCookie(Cookie('a')), -1);
}

TEST_F(AuthTest, AChangedFileReplacesItsKeysAndKeepsTheManagers) {
    WriteKey(path, Cookie('a'));
    SetAuthorizationFile(path.c_str());
    ASSERT_NE(CheckCookie(Cookie('a')), -1);
    ASSERT_EQ(AddAuthorizationRecord(kCookieNameLength, kCookieName, 16, Cookie('x').data()), 1);
    EXPECT_EQ(AddAuthorizationRecord(3, "XYZ", 16, Cookie('x').data()), 0);

    // Touched without change: the key is not loaded twice.
    AdvanceModificationTime(path, 10);
    ASSERT_NE(CheckCookie(Cookie('a')), -1);
    EXPECT_EQ(RemoveCookie(16, Cookie('a').data()), 1);
    EXPECT_EQ(CookieToId(16, Cookie('a').data()), -1);

    WriteKey(path, Cookie('b'));
    AdvanceModificationTime(path, 20);
    EXPECT_NE(CheckCookie(Cookie('b')), -1);
    EXPECT_EQ(CheckCookie(Cookie('a')), -1);
    EXPECT_NE(CheckCookie(Cookie('x')), -1); // the display manager's stays
    EXPECT_FALSE(LocalHostAllowed);

    // A reset forgets every key; the next connection reads the file again.
    ResetAuthorizationProtocols();
    EXPECT_EQ(CookieToId(16, Cookie('b').data()), -1);
    EXPECT_NE(CheckCookie(Cookie('b')), -1);
    EXPECT_EQ(CheckCookie(Cookie('x')), -1);
}

TEST_F(AuthTest, AFileThatBecomesUnreadableOpensNothing) {
    WriteKey(path, Cookie('a'));
    SetAuthorizationFile(path.c_str());
    ASSERT_NE(CheckCookie(Cookie('a')), -1);
    ASSERT_FALSE(LocalHostAllowed);

    SetLogMirror(true);
    testing::internal::CaptureStderr();
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_NE(CheckCookie(Cookie('a')), -1); // the keys loaded stay in force
    EXPECT_EQ(CheckCookie(Cookie('b')), -1);
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_EQ(AllowedHosts, nullptr);

    // After a reset the file cannot supply its keys, and local connections still need one.
    ResetAuthorizationProtocols();
    ReloadHostList("93");
    EXPECT_EQ(CheckCookie(Cookie('a')), -1);
    EXPECT_FALSE(LocalHostAllowed);
    EXPECT_EQ(AllowedHosts, nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    std::string line = "Authorization file " + path + " cannot be read";
    EXPECT_NE(log.find(line), std::string::npos) << log;

    // When it comes back its keys count again.
    WriteKey(path, Cookie('c'));
    EXPECT_NE(CheckCookie(Cookie('c')), -1);
}

TEST_F(AuthTest, WithoutKeysTheLocalHostIsAdmitted) {
    SetAuthorizationFile(nullptr);
    EXPECT_EQ(CheckCookie(Cookie('a')), -1);
    EXPECT_TRUE(LocalHostAllowed);
    EXPECT_NE(AllowedHosts, nullptr); // the own addresses

    // Every connection lets the local host in again, also after a reload of the host list.
    DisableLocalHostAccess();
    ReloadHostList("93");
    EXPECT_EQ(CheckCookie(Cookie('a')), -1);
    EXPECT_TRUE(LocalHostAllowed);

    // So does a missing file that never supplied a key.
    SetAuthorizationFile(path.c_str());
    EXPECT_EQ(ReadAuthorizationFile(), 0);
    DisableLocalHostAccess();
    EXPECT_EQ(CheckCookie(Cookie('a')), -1);
    EXPECT_TRUE(LocalHostAllowed);
}

TEST_F(AuthTest, OnlyKeysThatLoadAreCounted) {
    WriteAuthFile(path, {
                            {kCookieName, ""         },
                            {kCookieName, Cookie('a')},
                            {"OTHER",     Cookie('a')},
                            {kCookieName, Cookie('b')},
    });
    SetAuthorizationFile(path.c_str());
    EXPECT_EQ(ReadAuthorizationFile(), 2);
    EXPECT_EQ(CheckCookie(""), -1); // an empty key admits nobody

    // A file whose keys all fail to load is a file without keys.
    std::string other = folder_ + "/empty-keys";
    WriteKey(other, "");
    SetAuthorizationFile(other.c_str());
    EXPECT_EQ(CheckCookie(""), -1);
    EXPECT_TRUE(LocalHostAllowed);
    std::remove(other.c_str());
}

TEST_F(AuthTest, CookieRoutines) {
    EXPECT_EQ(AddCookie(16, Cookie('a').data(), 0x20000001), 1);
    EXPECT_EQ(AddCookie(16, Cookie('b').data(), 0x20000002), 1);
    EXPECT_EQ(CookieToId(16, Cookie('b').data()), 0x20000002);
    std::uint16_t length = 0;
    const char *data = nullptr;
    ASSERT_EQ(CookieFromId(0x20000001, &length, &data), 1);
    EXPECT_EQ(std::string(data, length), Cookie('a'));
    EXPECT_EQ(CookieFromId(0x20000003, &length, &data), 0);
    EXPECT_EQ(RemoveCookieById(0x20000001), 1);
    EXPECT_EQ(RemoveCookieById(0x20000001), 0);
    EXPECT_EQ(RemoveCookie(16, Cookie('b').data()), 1);
    EXPECT_EQ(RemoveCookie(16, Cookie('b').data()), 0);
}

// A real client on a loopback socket, judged at its connection set-up.
class AuthorizeTest : public harness::Server {
  protected:
    void SetUp() override {
        folder = MakeUserFolder("tx_authorize_");
        ASSERT_FALSE(folder.empty());
        path = folder + "/authority";
        server = ClientRec{};
        clients[0] = &server;
        serverClient = &server;
        ASSERT_TRUE(InitClientResources(serverClient));
        ResetAuthorizationProtocols();
        harness::Server::SetUp();
    }
    void TearDown() override {
        harness::Server::TearDown();
        ResetAuthorizationProtocols();
        SetAuthorizationFile(nullptr);
        ReloadHostList("93");
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
        RemoveUserFolder(folder);
    }
    const char *Authorize(TestClient &client, const std::string &name, const std::string &data) {
        int index = Connect(client);
        EXPECT_NE(index, 0);
        if (index == 0) {
            return "not connected";
        }
        ClientPtr connected = clients[index];
        last = connected;
        return AuthorizeNewClient(connected, static_cast<unsigned>(name.size()), name.data(),
                                  static_cast<unsigned>(data.size()), data.data());
    }

    std::string folder;
    std::string path;
    ClientRec server;
    ClientPtr last = nullptr;
};

TEST_F(AuthorizeTest, WithAKeyFileLocalClientsNeedTheKey) {
    WriteKey(path, Cookie('a'));
    SetAuthorizationFile(path.c_str());

    TestClient none(display_);
    EXPECT_STREQ(Authorize(none, "", ""), "Client is not authorized to connect to Server");
    TestClient wrong(display_);
    EXPECT_STREQ(Authorize(wrong, kCookieName, Cookie('b')), "Invalid MIT-MAGIC-COOKIE-1 key");
    TestClient right(display_);
    EXPECT_EQ(Authorize(right, kCookieName, Cookie('a')), nullptr);
    ClientPtr admitted = last;
    EXPECT_NE(ClientAuthorizationId(admitted), 0u);

    // A loopback client is the local host: it may open the host list to its own address.
    ASSERT_TRUE(ClientIsLocal(admitted));
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(AddAllowedHost(admitted, HostFamilyInternet, 4, loopback), Success);
    TestClient listed(display_);
    EXPECT_EQ(Authorize(listed, "", ""), nullptr);
    EXPECT_EQ(ClientAuthorizationId(last), 0u);
    EXPECT_EQ(RemoveAllowedHost(admitted, HostFamilyInternet, 4, loopback), Success);
    TestClient unlisted(display_);
    EXPECT_STREQ(Authorize(unlisted, "", ""), "Client is not authorized to connect to Server");
}

TEST_F(AuthorizeTest, WithoutAKeyFileLocalClientsAreAdmitted) {
    TestClient client(display_);
    EXPECT_EQ(Authorize(client, "", ""), nullptr);
    EXPECT_EQ(ClientAuthorizationId(last), 0u);
}

} // namespace
