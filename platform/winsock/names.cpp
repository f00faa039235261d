// Host names and addresses: gethostname, gethostbyname, gethostbyaddr, inet_addr, inet_ntoa
// and the byte-order conversions.
//
// Two settings give the machine another identity (tests need an address a display manager can
// reach): TESSELLAN_HOST_NAME replaces the name gethostname answers, and TESSELLAN_HOST_ADDRESS
// (dotted) is the one address gethostbyname gives for the machine's name.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winsock.h>

#include "platform/winsock/bsd.h"
#include "platform/winsock/socket_state.h"

namespace platform {

namespace {

constexpr std::size_t kMaxHostName = 256;

// The structures gethostbyname and gethostbyaddr return: the thread's, until its next call.
struct HostEntryStorage {
    hostent entry;
    std::string name;
    std::vector<std::string> aliases;
    std::vector<char *> aliasList;
    std::vector<std::uint32_t> addresses;
    std::vector<char *> addressList;
};
thread_local HostEntryStorage hostStorage;
thread_local char addressText[16];

hostent *FillHostEntry(const bsd::HostInfo &info) {
    HostEntryStorage &storage = hostStorage;
    storage.name = info.officialName;
    storage.aliases = info.aliases;
    storage.addresses = info.addresses;
    storage.aliasList.clear();
    for (std::string &alias : storage.aliases) {
        storage.aliasList.push_back(alias.data());
    }
    storage.aliasList.push_back(nullptr);
    storage.addressList.clear();
    for (std::uint32_t &address : storage.addresses) {
        storage.addressList.push_back(reinterpret_cast<char *>(&address));
    }
    storage.addressList.push_back(nullptr);
    storage.entry.h_name = storage.name.data();
    storage.entry.h_aliases = storage.aliasList.data();
    storage.entry.h_addrtype = AF_INET;
    storage.entry.h_length = sizeof(std::uint32_t);
    storage.entry.h_addr_list = storage.addressList.data();
    return &storage.entry;
}

hostent *LookupResultEntry(bsd::LookupResult result, const bsd::HostInfo &info) {
    switch (result) {
    case bsd::LookupResult::Found:
        return FillHostEntry(info);
    case bsd::LookupResult::NotFound:
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    case bsd::LookupResult::TryAgain:
        WSASetLastError(WSATRY_AGAIN);
        return nullptr;
    case bsd::LookupResult::NoData:
        WSASetLastError(WSANO_DATA);
        return nullptr;
    case bsd::LookupResult::NoRecovery:
        break;
    }
    WSASetLastError(WSANO_RECOVERY);
    return nullptr;
}

// The machine's name: the setting, else the host's. Negative errno on failure.
int MachineName(char *name, std::size_t length) {
    const char *setting = std::getenv("TESSELLAN_HOST_NAME");
    if (setting != nullptr && setting[0] != '\0' && std::strlen(setting) < length) {
        std::strcpy(name, setting);
        return 0;
    }
    return bsd::GetHostName(name, length);
}

// The address the setting gives the machine's name, when set, valid and the name is the
// machine's.
bool MachineAddress(const char *name, bsd::HostInfo &info) {
    const char *setting = std::getenv("TESSELLAN_HOST_ADDRESS");
    std::uint32_t address = 0;
    if (setting == nullptr || !bsd::ParseIPv4(setting, &address)) {
        return false;
    }
    char machine[kMaxHostName + 1] = {};
    if (MachineName(machine, kMaxHostName) < 0 || std::strcmp(machine, name) != 0) {
        return false;
    }
    info = bsd::HostInfo{};
    info.officialName = name;
    info.addresses.push_back(address);
    return true;
}

std::uint32_t SwapIfLittle(std::uint32_t value) {
    return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
}

std::uint16_t SwapIfLittle(std::uint16_t value) {
    return std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
}

} // namespace

} // namespace platform

namespace bsd = platform::bsd;

int WINAPI gethostname(char *name, int namelen) {
    if (name == nullptr || namelen <= 0) {
        return platform::FailWithWinsockError(WSAEFAULT);
    }
    char host[platform::kMaxHostName + 1] = {};
    int result = platform::MachineName(host, platform::kMaxHostName);
    if (result < 0) {
        return platform::FailSocketCall(result);
    }
    std::size_t length = std::strlen(host);
    if (length + 1 > static_cast<std::size_t>(namelen)) {
        return platform::FailWithWinsockError(WSAEFAULT);
    }
    std::memcpy(name, host, length + 1);
    return 0;
}

hostent *WINAPI gethostbyname(const char *name) {
    char host[platform::kMaxHostName + 1] = {};
    if (name == nullptr) {
        if (gethostname(host, sizeof(host)) != 0) {
            return nullptr;
        }
        name = host;
    }
    if (std::strlen(name) > platform::kMaxHostName) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    bsd::HostInfo info;
    if (platform::MachineAddress(name, info)) {
        return platform::FillHostEntry(info);
    }
    return platform::LookupResultEntry(bsd::LookupHostByName(name, info), info);
}

hostent *WINAPI gethostbyaddr(const char *addr, int len, int type) {
    if (addr == nullptr || len != static_cast<int>(sizeof(std::uint32_t))) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    std::uint32_t address = 0;
    std::memcpy(&address, addr, sizeof(address));
    bsd::HostInfo info;
    return platform::LookupResultEntry(bsd::LookupHostByAddress(address, info), info);
}

u_long WINAPI inet_addr(const char *cp) {
    std::uint32_t address = 0;
    if (cp == nullptr || !bsd::ParseIPv4(cp, &address)) {
        return INADDR_NONE;
    }
    return address;
}

char *WINAPI inet_ntoa(in_addr in) {
    bsd::FormatIPv4(in.s_addr, platform::addressText);
    return platform::addressText;
}

u_long WINAPI htonl(u_long hostlong) {
    return platform::SwapIfLittle(static_cast<std::uint32_t>(hostlong));
}

u_short WINAPI htons(u_short hostshort) {
    return platform::SwapIfLittle(static_cast<std::uint16_t>(hostshort));
}

u_long WINAPI ntohl(u_long netlong) {
    return platform::SwapIfLittle(static_cast<std::uint32_t>(netlong));
}

u_short WINAPI ntohs(u_short netshort) {
    return platform::SwapIfLittle(static_cast<std::uint16_t>(netshort));
}
