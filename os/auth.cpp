#include "os/auth.h"

#include <cstdio>
#include <cstring>

#include <X11/Xauth.h>
#include <sys/stat.h>

#include "core/resources/resource.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/log.h"
#include "os/xdmcp.h"

const char *authorizationFile = nullptr;

namespace {

AuthCookie *cookies = nullptr;

// Equal bytes, in a time that does not depend on where they differ.
bool SameSecret(const char *a, const char *b, std::size_t length) {
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < length; ++i) {
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

AuthCookie *FindCookie(std::uint16_t dataLength, const char *data) {
    AuthCookie *found = nullptr;
    for (AuthCookie *cookie = cookies; cookie != nullptr; cookie = cookie->next) {
        if (found == nullptr && cookie->dataLength == dataLength &&
            SameSecret(cookie->data, data, dataLength)) {
            found = cookie;
        }
    }
    return found;
}

} // namespace

int AddCookie(std::uint16_t dataLength, const char *data, XID id) {
    // An empty key would admit every client that presents the protocol's name alone.
    if (dataLength == 0) {
        return 0;
    }
    auto *cookie =
        static_cast<AuthCookie *>(ServerAlloc(static_cast<long>(sizeof(AuthCookie)) + dataLength));
    if (cookie == nullptr) {
        return 0;
    }
    cookie->dataLength = dataLength;
    cookie->data = reinterpret_cast<char *>(cookie + 1);
    std::memcpy(cookie->data, data, dataLength);
    cookie->id = id;
    cookie->next = cookies;
    cookies = cookie;
    return 1;
}

int CheckCookie(std::uint16_t dataLength, const char *data, ClientPtr client, const char **reason) {
    if (AuthCookie *cookie = FindCookie(dataLength, data); cookie != nullptr) {
        return static_cast<int>(cookie->id);
    }
    *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    return -1;
}

int ResetCookies() {
    while (cookies != nullptr) {
        AuthCookie *next = cookies->next;
        ServerFree(cookies);
        cookies = next;
    }
    return 0;
}

int CookieToId(std::uint16_t dataLength, const char *data) {
    AuthCookie *cookie = FindCookie(dataLength, data);
    return cookie != nullptr ? static_cast<int>(cookie->id) : -1;
}

int CookieFromId(XID id, std::uint16_t *dataLength, const char **data) {
    for (AuthCookie *cookie = cookies; cookie != nullptr; cookie = cookie->next) {
        if (cookie->id == id) {
            *dataLength = cookie->dataLength;
            *data = cookie->data;
            return 1;
        }
    }
    return 0;
}

namespace {

// Unlinks and frees the first cookie for which matches is true: 1, or 0 when none does.
template <typename Match> int UnlinkCookie(Match matches) {
    for (AuthCookie **link = &cookies; *link != nullptr; link = &(*link)->next) {
        if (matches(**link)) {
            AuthCookie *cookie = *link;
            *link = cookie->next;
            ServerFree(cookie);
            return 1;
        }
    }
    return 0;
}

} // namespace

int RemoveCookie(std::uint16_t dataLength, const char *data) {
    return UnlinkCookie([&](const AuthCookie &cookie) {
        return cookie.dataLength == dataLength && SameSecret(cookie.data, data, dataLength);
    });
}

int RemoveCookieById(XID id) {
    return UnlinkCookie([&](const AuthCookie &cookie) { return cookie.id == id; });
}

namespace {

const AuthProtocol kProtocols[] = {
    {
     .nameLength = 18,
     .name = "MIT-MAGIC-COOKIE-1",
     .Add = AddCookie,
     .Check = CheckCookie,
     .Reset = ResetCookies,
     .ToId = CookieToId,
     .FromId = CookieFromId,
     .Remove = RemoveCookie,
     .RemoveId = RemoveCookieById,
     },
};

// A record taken from the authorization file: dropped when the file is read again.
struct FileRecord {
    const AuthProtocol *protocol;
    XID id;
};

FileRecord *fileRecords = nullptr; // ServerAlloc array
int fileRecordCount = 0;
int fileRecordCapacity = 0;

// The file's modification time (ns) when it was last read; 0 when never read or when it
// could not be looked at since.
long long fileModified = 0;
// Set at start and by every reset: the next connection reads the file.
bool reloadRequested = true;
// The configured file once supplied records: from then on local connections need a key even
// when the file stops supplying any (it is never taken as permission for everyone).
bool fileSuppliedRecords = false;
// "cannot be read" was logged and the file has not been seen since.
bool unreadableLogged = false;

const AuthProtocol *FindProtocol(unsigned nameLength, const char *name) {
    for (const AuthProtocol &protocol : kProtocols) {
        if (protocol.nameLength == nameLength &&
            std::memcmp(protocol.name, name, nameLength) == 0) {
            return &protocol;
        }
    }
    return nullptr;
}

bool RememberFileRecord(const AuthProtocol *protocol, XID id) {
    if (fileRecordCount == fileRecordCapacity) {
        int capacity = fileRecordCapacity == 0 ? 8 : fileRecordCapacity * 2;
        auto *grown = static_cast<FileRecord *>(
            ServerRealloc(fileRecords, static_cast<long>(sizeof(FileRecord)) * capacity));
        if (grown == nullptr) {
            return false;
        }
        fileRecords = grown;
        fileRecordCapacity = capacity;
    }
    fileRecords[fileRecordCount++] = {protocol, id};
    return true;
}

void DropFileRecords() {
    for (int i = 0; i < fileRecordCount; ++i) {
        fileRecords[i].protocol->RemoveId(fileRecords[i].id);
    }
    fileRecordCount = 0;
}

void ForgetFileRecords() {
    ServerFree(fileRecords);
    fileRecords = nullptr;
    fileRecordCount = 0;
    fileRecordCapacity = 0;
}

long long ModifiedTime(const struct stat &status) {
    return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// The records added, or -1 when no file is named or it cannot be opened (the records of the
// earlier load then stay).
int LoadAuthorizationFile() {
    reloadRequested = false;
    if (authorizationFile == nullptr) {
        return -1;
    }
    FILE *file = std::fopen(authorizationFile, "rb");
    if (file == nullptr) {
        return -1;
    }
    DropFileRecords();
    int count = 0;
    while (Xauth *record = XauReadAuth(file)) {
        for (const AuthProtocol &protocol : kProtocols) {
            if (protocol.Add == nullptr || record->name_length != protocol.nameLength ||
                std::memcmp(record->name, protocol.name, protocol.nameLength) != 0) {
                continue;
            }
            XID id = FakeClientID(0);
            if (protocol.Add(record->data_length, record->data, id) == 0) {
                continue;
            }
            if (RememberFileRecord(&protocol, id)) {
                ++count;
            } else {
                protocol.RemoveId(id);
            }
        }
        XauDisposeAuth(record);
    }
    std::fclose(file);
    return count;
}

void LogUnreadable() {
    if (!unreadableLogged) {
        LogPrintf("Authorization file %s cannot be read; local connections still need a key\n",
                  authorizationFile);
        unreadableLogged = true;
    }
}

// Reads the file and lets local connections in only when no configured file ever supplied
// records.
void ReloadAuthorization() {
    int added = LoadAuthorizationFile();
    if (added > 0) {
        fileSuppliedRecords = true;
        DisableLocalHostAccess();
        return;
    }
    if (fileSuppliedRecords) {
        if (added < 0) {
            LogUnreadable();
        } else {
            LogPrintf("Authorization file %s holds no keys; local connections still need "
                      "one\n",
                      authorizationFile);
        }
        DisableLocalHostAccess();
        return;
    }
    EnableLocalHostAccess();
}

} // namespace

void SetAuthorizationFile(const char *fileName) {
    // The command line is parsed again at every generation: the same name keeps what was
    // learnt about the file.
    bool same = fileName != nullptr && authorizationFile != nullptr &&
                std::strcmp(fileName, authorizationFile) == 0;
    authorizationFile = fileName;
    if (same) {
        return;
    }
    DropFileRecords();
    ForgetFileRecords();
    fileModified = 0;
    fileSuppliedRecords = false;
    unreadableLogged = false;
    reloadRequested = true;
}

int CheckClientAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                             const char *data, ClientPtr client, const char **reason) {
    if (authorizationFile == nullptr) {
        // Nothing to watch: every connection lets the local host in again.
        reloadRequested = true;
    } else {
        struct stat status;
        if (stat(authorizationFile, &status) != 0) {
            // Read again when it comes back. Until then the keys loaded stay in force, and a
            // file that never supplied keys admits the local host.
            fileModified = 0;
            if (fileSuppliedRecords) {
                LogUnreadable();
            } else {
                reloadRequested = true;
            }
        } else {
            unreadableLogged = false;
            if (ModifiedTime(status) > fileModified) {
                fileModified = ModifiedTime(status);
                reloadRequested = true;
            }
        }
    }
    if (reloadRequested) {
        ReloadAuthorization();
    }

    if (nameLength == 0 || dataLength > 0xFFFF) {
        return -1;
    }
    const AuthProtocol *protocol = FindProtocol(nameLength, name);
    if (protocol == nullptr || protocol->Check == nullptr) {
        return -1;
    }
    return protocol->Check(static_cast<std::uint16_t>(dataLength), data, client, reason);
}

int ReadAuthorizationFile() {
    int added = LoadAuthorizationFile();
    return added > 0 ? added : 0;
}

void ResetAuthorizationProtocols() {
    for (const AuthProtocol &protocol : kProtocols) {
        if (protocol.Reset != nullptr) {
            protocol.Reset();
        }
    }
    fileRecordCount = 0;
    reloadRequested = true;
}

int AddAuthorizationRecord(std::uint16_t nameLength, const char *name, std::uint16_t dataLength,
                           const char *data) {
    const AuthProtocol *protocol = FindProtocol(nameLength, name);
    if (protocol == nullptr || protocol->Add == nullptr) {
        return 0;
    }
    return protocol->Add(dataLength, data, FakeClientID(0));
}

void RegisterAuthorizationsWithXdmcp() {
    for (const AuthProtocol &protocol : kProtocols) {
        RegisterXdmcpAuthorization(protocol.name, protocol.nameLength);
    }
}
