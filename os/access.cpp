#include "os/access.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <qlmcfg.h>
#include <windows.h>
#include <winsock.h>

#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/log.h"
#include "os/options.h"
#include "os/xdmcp.h"
#include "os/xtrans.h"

HostEntry *AllowedHosts = nullptr;
HostEntry *OwnAddresses = nullptr;
bool AccessControlOn = true;
bool LocalHostAllowed = false;
bool XdmcpManagesAccess = false;

namespace {

// A hosts-file line longer than this (without its line end) is skipped.
constexpr int kHostsLineMax = 119;
// ListHosts reports the host count in 16 bits.
constexpr int kMaxAllowedHosts = 65535;

int allowedHostCount = 0;

// A peer address converted for the lists: HostFamilyLocal without bytes, or
// HostFamilyInternet with its 4 bytes.
struct PeerHost {
    int family;
    std::uint8_t bytes[4];
};

bool ConvertPeerAddress(const unsigned char *address, int length, PeerHost *host) {
    if (length == 0) {
        host->family = HostFamilyLocal;
        return true;
    }
    u_short family;
    if (address == nullptr || length < static_cast<int>(sizeof family)) {
        return false;
    }
    std::memcpy(&family, address, sizeof family);
    if (family == AF_UNSPEC) {
        host->family = HostFamilyLocal;
        return true;
    }
    if (family != AF_INET || length < static_cast<int>(sizeof(sockaddr_in))) {
        return false;
    }
    sockaddr_in peer;
    std::memcpy(&peer, address, sizeof peer);
    host->family = HostFamilyInternet;
    std::memcpy(host->bytes, &peer.sin_addr, sizeof host->bytes);
    return true;
}

// 127.0.0.0/8: the host talking to itself, whichever loopback address it picked.
bool IsLoopback(const std::uint8_t *bytes) {
    return bytes[0] == 127;
}

bool SameHost(const HostEntry *entry, int family, int length, const void *address) {
    return entry->family == family && entry->length == length &&
           (length == 0 || std::memcmp(entry->address, address, length) == 0);
}

HostEntry *FindHost(HostEntry *list, int family, int length, const void *address) {
    for (HostEntry *entry = list; entry != nullptr; entry = entry->next) {
        if (SameHost(entry, family, length, address)) {
            return entry;
        }
    }
    return nullptr;
}

// A new entry with a copy of the address, or null when memory runs out. The caller has
// checked that family and length fit the record.
HostEntry *NewHost(int family, int length, const void *address) {
    auto *entry =
        static_cast<HostEntry *>(ServerAlloc(static_cast<long>(sizeof(HostEntry)) + length));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->family = static_cast<std::int16_t>(family);
    entry->length = static_cast<std::int16_t>(length);
    entry->address = nullptr;
    if (length > 0) {
        entry->address = reinterpret_cast<std::uint8_t *>(entry + 1);
        std::memcpy(entry->address, address, length);
    }
    entry->next = nullptr;
    return entry;
}

// Prepends an entry unless an equal one is in AllowedHosts. False when memory runs out or
// the list is full.
bool AllowHost(int family, int length, const void *address) {
    if (FindHost(AllowedHosts, family, length, address) != nullptr) {
        return true;
    }
    if (allowedHostCount >= kMaxAllowedHosts) {
        return false;
    }
    HostEntry *entry = NewHost(family, length, address);
    if (entry == nullptr) {
        return false;
    }
    entry->next = AllowedHosts;
    AllowedHosts = entry;
    ++allowedHostCount;
    return true;
}

void DisallowHost(int family, int length, const void *address) {
    for (HostEntry **link = &AllowedHosts; *link != nullptr; link = &(*link)->next) {
        if (SameHost(*link, family, length, address)) {
            HostEntry *entry = *link;
            *link = entry->next;
            ServerFree(entry);
            --allowedHostCount;
            return;
        }
    }
}

void AddOwnHost(int family, int length, const void *address) {
    if (FindHost(OwnAddresses, family, length, address) != nullptr) {
        return;
    }
    if (HostEntry *entry = NewHost(family, length, address); entry != nullptr) {
        entry->next = OwnAddresses;
        OwnAddresses = entry;
    }
}

bool AnyOwnAddressAllowed() {
    for (HostEntry *own = OwnAddresses; own != nullptr; own = own->next) {
        if (FindHost(AllowedHosts, own->family, own->length, own->address) != nullptr) {
            return true;
        }
    }
    return false;
}

// Only the local host and its own addresses may change who is admitted, unless "-ac".
bool MayChangeAccess(ClientPtr client) {
    return client == nullptr || defeatAccessControl || ClientIsLocal(client);
}

void SetErrorValue(ClientPtr client, int value) {
    if (client != nullptr) {
        client->errorValue = static_cast<XID>(value);
    }
}

// The checks AddAllowedHost and RemoveAllowedHost share; Success or the error.
int CheckHostChange(ClientPtr client, int family, int length, const void *address) {
    if (!MayChangeAccess(client)) {
        return BadAccess;
    }
    if (family < 0) {
        SetErrorValue(client, family);
        return BadValue;
    }
    if (family <= 2) {
        // DECnet and Chaos are not supported.
        if (family != HostFamilyInternet || length != 4 || address == nullptr) {
            SetErrorValue(client, length);
            return BadValue;
        }
        return Success;
    }
    if (family == HostFamilyLocalHost) {
        if (length < 0 || length > SHRT_MAX || (length > 0 && address == nullptr)) {
            SetErrorValue(client, length);
            return BadValue;
        }
        return Success;
    }
    SetErrorValue(client, family);
    return BadValue;
}

// Adds every Internet address the name resolves to. False when it does not resolve.
bool AllowHostsNamed(const char *name) {
    hostent *host = gethostbyname(name);
    if (host == nullptr) {
        return false;
    }
    if (host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list != nullptr) {
        for (char **address = host->h_addr_list; *address != nullptr; ++address) {
            // A full list or no memory drops the host, as for a client's request.
            static_cast<void>(AllowHost(HostFamilyInternet, 4, *address));
        }
    }
    return true;
}

void AllowHostsLine(const char *line) {
    char start[7] = {};
    for (std::size_t i = 0; i < sizeof start - 1 && line[i] != '\0'; ++i) {
        char c = line[i];
        start[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (std::strncmp(start, "local:", 6) == 0) {
        static_cast<void>(AddAllowedHost(nullptr, HostFamilyLocalHost, 0, nullptr));
        return;
    }
    if (std::strncmp(start, "inet:", 5) == 0) {
        // A resolver that failed once may answer the second time.
        if (!AllowHostsNamed(line + 5)) {
            AllowHostsNamed(line + 5);
        }
        return;
    }
    AllowHostsNamed(line);
}

FILE *OpenHostsFile(const char *displayNumberText, char *path, std::size_t size) {
    char folder[MAX_PATH];
    if (GetUserPath(folder, sizeof folder) > 0) {
        int n = std::snprintf(path, size, "%sXhosts", folder);
        if (n > 0 && static_cast<std::size_t>(n) < size) {
            if (FILE *file = std::fopen(path, "r"); file != nullptr) {
                return file;
            }
        }
    }
    for (const char *pattern : {"X%s.hosts", "/etc/X%s.hosts"}) {
        int n = std::snprintf(path, size, pattern, displayNumberText);
        if (n > 0 && static_cast<std::size_t>(n) < size) {
            if (FILE *file = std::fopen(path, "r"); file != nullptr) {
                return file;
            }
        }
    }
    return nullptr;
}

// Reads whole lines; a line too long to be a host name is skipped and logged rather than
// cut into pieces that might each name some other host.
void ReadHostsFile(FILE *file, const char *path) {
    char line[kHostsLineMax + 3]; // the characters, "\r\n" and the terminator
    int lineNumber = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        ++lineNumber;
        std::size_t length = std::strlen(line);
        bool whole = (length > 0 && line[length - 1] == '\n') || std::feof(file);
        if (!whole) {
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
        }
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
            line[--length] = '\0';
        }
        if (!whole || length > static_cast<std::size_t>(kHostsLineMax)) {
            LogPrintf("Hosts file %s: line %d is longer than %d characters; skipped\n", path,
                      lineNumber, kHostsLineMax);
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        AllowHostsLine(line);
    }
}

// The broadcast address of the address's class (A, B or C); any other address unchanged.
std::uint32_t ClassBroadcast(std::uint32_t address) {
    if ((address & 0x80000000u) == 0) {
        return address | 0x00FFFFFFu;
    }
    if ((address & 0xC0000000u) == 0x80000000u) {
        return address | 0x0000FFFFu;
    }
    if ((address & 0xE0000000u) == 0xC0000000u) {
        return address | 0x000000FFu;
    }
    return address;
}

// Offers this host's address to display managers: as the display's connection address and
// through a broadcast address.
void RegisterWithXdmcp(const std::uint8_t *bytes) {
    RegisterXdmcpConnection(0, bytes, 4);
    std::uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    std::uint32_t host = GetPondInt(CFG_XDMCP_CLASS_BROADCAST) != 0
                             ? ClassBroadcast(static_cast<std::uint32_t>(ntohl(address)))
                             : static_cast<std::uint32_t>(INADDR_BROADCAST);
    broadcast.sin_addr.s_addr = static_cast<std::uint32_t>(htonl(host));
    RegisterXdmcpBroadcastAddress(broadcast);
}

} // namespace

void ReloadHostList(const char *displayNumberText) {
    AccessControlOn = !defeatAccessControl;
    LocalHostAllowed = false;
    while (AllowedHosts != nullptr) {
        HostEntry *next = AllowedHosts->next;
        ServerFree(AllowedHosts);
        AllowedHosts = next;
    }
    allowedHostCount = 0;
    if (!AccessControlOn) {
        LogPrintf("Access control is off (\"-ac\"): every host may connect\n");
    }

    char path[MAX_PATH + 32];
    FILE *file = OpenHostsFile(displayNumberText, path, sizeof path);
    if (file == nullptr) {
        return;
    }
    ReadHostsFile(file, path);
    std::fclose(file);
}

int HostIsRefused(const unsigned char *address, int length) {
    if (!AccessControlOn) {
        return 0;
    }
    PeerHost peer;
    if (!ConvertPeerAddress(address, length, &peer)) {
        return 1;
    }
    bool local = peer.family == HostFamilyLocal ||
                 (peer.family == HostFamilyInternet && IsLoopback(peer.bytes));
    if (local && (LocalHostAllowed || AnyOwnAddressAllowed())) {
        return 0;
    }
    if (peer.family == HostFamilyInternet &&
        FindHost(AllowedHosts, HostFamilyInternet, 4, peer.bytes) != nullptr) {
        return 0;
    }
    return 1;
}

bool PeerAddressIsLocal(const unsigned char *address, int length) {
    PeerHost peer;
    if (!ConvertPeerAddress(address, length, &peer)) {
        return false;
    }
    if (peer.family == HostFamilyLocal || IsLoopback(peer.bytes)) {
        return true;
    }
    return FindHost(OwnAddresses, HostFamilyInternet, 4, peer.bytes) != nullptr;
}

bool ClientIsLocal(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr || connection->transport == nullptr) {
        return false;
    }
    int family = 0;
    int length = 0;
    unsigned char *address = nullptr;
    if (TransportGetPeerAddress(connection->transport, &family, &length, &address) != 0) {
        return false;
    }
    bool local = PeerAddressIsLocal(address, length);
    TransportFreeAddress(address);
    return local;
}

int AddAllowedHost(ClientPtr client, int family, int length, const void *address) {
    if (int error = CheckHostChange(client, family, length, address); error != Success) {
        return error;
    }
    if (!AllowHost(family, length, address)) {
        return BadAlloc;
    }
    if (family == HostFamilyLocalHost) {
        LocalHostAllowed = true;
    }
    return Success;
}

int RemoveAllowedHost(ClientPtr client, int family, int length, const void *address) {
    if (int error = CheckHostChange(client, family, length, address); error != Success) {
        return error;
    }
    if (family == HostFamilyLocalHost) {
        LocalHostAllowed = false;
    }
    DisallowHost(family, length, address);
    return Success;
}

int ListAllowedHosts(std::uint8_t **data, int *hostCount, int *dataLength, bool *enabled) {
    *enabled = AccessControlOn;
    *data = nullptr;
    *hostCount = 0;
    *dataLength = 0;
    long long total = 0;
    int count = 0;
    for (const HostEntry *entry = AllowedHosts; entry != nullptr; entry = entry->next) {
        total += 4 + ((static_cast<long long>(entry->length) + 3) & ~3LL);
        ++count;
    }
    if (count == 0) {
        return Success;
    }
    if (total > INT_MAX) {
        return BadAlloc;
    }
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(total)));
    if (block == nullptr) {
        return BadAlloc;
    }
    std::uint8_t *out = block;
    for (const HostEntry *entry = AllowedHosts; entry != nullptr; entry = entry->next) {
        out[0] = static_cast<std::uint8_t>(entry->family);
        auto length = static_cast<std::uint16_t>(entry->length);
        std::memcpy(out + 2, &length, sizeof length);
        if (entry->length > 0) {
            std::memcpy(out + 4, entry->address, entry->length);
        }
        out += 4 + ((entry->length + 3) & ~3);
    }
    *data = block;
    *hostCount = count;
    *dataLength = static_cast<int>(total);
    return Success;
}

int SetAccessControl(ClientPtr client, bool on) {
    if (!MayChangeAccess(client)) {
        return BadAccess;
    }
    AccessControlOn = on;
    return Success;
}

bool AccessControlEnabled() {
    return AccessControlOn;
}

void EnableLocalHostAccess() {
    if (XdmcpManagesAccess) {
        return;
    }
    LocalHostAllowed = true;
    AllowOwnAddresses();
}

void DisableLocalHostAccess() {
    LocalHostAllowed = false;
    for (HostEntry *own = OwnAddresses; own != nullptr; own = own->next) {
        static_cast<void>(RemoveAllowedHost(nullptr, own->family, own->length, own->address));
    }
}

void UseXdmcpForLocalAccess() {
    XdmcpManagesAccess = true;
    LocalHostAllowed = false;
}

void CollectOwnAddresses(std::uintptr_t listener) {
    char name[100 + 1];
    if (gethostname(name, sizeof name - 1) != 0) {
        name[0] = '\0';
    }
    name[sizeof name - 1] = '\0';
    hostent *host = name[0] != '\0' ? gethostbyname(name) : nullptr;
    if (host == nullptr) {
        if (XdmcpManagesAccess) {
            ReportFatalServerError("Xdmcp fails: invalid self address. Check host file.\n");
        }
    } else if (host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list != nullptr &&
               host->h_addr_list[0] != nullptr) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, host->h_addr_list[0], sizeof bytes);
        if (FindHost(OwnAddresses, HostFamilyInternet, 4, bytes) == nullptr) {
            AddOwnHost(HostFamilyInternet, 4, bytes);
            // 127.0.0.1 names every machine; another address of the machine (127.0.1.1 is
            // common) is what a manager on it connects back to.
            static const std::uint8_t kLocalHost[4] = {127, 0, 0, 1};
            if (std::memcmp(bytes, kLocalHost, sizeof kLocalHost) != 0) {
                RegisterWithXdmcp(bytes);
            }
        }
    }
    AddOwnHost(HostFamilyLocalHost, 0, nullptr);
}

void AddOwnAddress(const unsigned char *address, int length) {
    PeerHost peer;
    if (ConvertPeerAddress(address, length, &peer) && peer.family == HostFamilyInternet) {
        AddOwnHost(HostFamilyInternet, 4, peer.bytes);
    }
}

void AllowOwnAddresses() {
    for (HostEntry *own = OwnAddresses; own != nullptr; own = own->next) {
        static_cast<void>(AllowHost(own->family, own->length, own->address));
    }
}
