#include "os/xdmcp_chooser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <winsock.h>

#include "os/log.h"
#include "os/xdmcp.h"
#include <qlmcfg.h>

bool XdmcpFirstWilling = false;
bool XdmcpClassBroadcast = false;

namespace {

// The configuration panel's XDMCP choices.
constexpr int kModeQuery = 1761;
constexpr int kModeIndirect = 1762;
constexpr int kModeBroadcast = 1763;

// Shown names: 63 characters and the terminator.
constexpr int kShownNameSize = 64;

struct ChooserHost {
    char *name; // owned
    sockaddr_in address;
    int addressLength;
};

struct ChooserHostTable {
    ChooserHost *entries;
    int capacity;
    int count;
};

ChooserHostTable table{};

void FreeNames() {
    for (int i = 0; i < table.count; ++i) {
        std::free(table.entries[i].name);
        table.entries[i] = {};
    }
}

// A name from the network made fit to show: printable ASCII only, at most 63 characters.
void ShownName(const std::uint8_t *hostName, int hostNameLength, const sockaddr_in &address,
               char (&out)[kShownNameSize]) {
    if (hostName != nullptr && hostNameLength > 0) {
        int count = hostNameLength < kShownNameSize - 1 ? hostNameLength : kShownNameSize - 1;
        for (int i = 0; i < count; ++i) {
            std::uint8_t c = hostName[i];
            out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        out[count] = '\0';
        return;
    }
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&address.sin_addr);
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

} // namespace

void ReadXdmcpConfiguration() {
    int mode = static_cast<std::int16_t>(GetPondInt(CFG_XDMCP_MODE));
    char host[256] = {};
    if (!GetPondString(CFG_XDMCP_HOST, host, sizeof host)) {
        host[0] = '\0';
    }
    host[sizeof host - 1] = '\0';
    XdmcpFirstWilling = GetPondInt(CFG_XDMCP_FIRST_WILLING) != 0;
    XdmcpClassBroadcast = GetPondInt(CFG_XDMCP_CLASS_BROADCAST) != 0;

    if (mode == kModeQuery || mode == kModeIndirect) {
        char *start = host;
        while (*start == ' ' || *start == '\t') {
            ++start;
        }
        if (*start == '\0') {
            LogPrintf("Invalid xdmcp host.\n");
            return;
        }
        char option[] = "-query";
        char indirect[] = "-indirect";
        char *words[] = {mode == kModeQuery ? option : indirect, start, nullptr};
        (void)ParseXdmcpArgument(2, words, 0);
    } else if (mode == kModeBroadcast) {
        char option[] = "-broadcast";
        char *words[] = {option, nullptr};
        (void)ParseXdmcpArgument(1, words, 0);
    }
}

void ResetHostChooser() {
    if (XdmcpInitialState == XDM_BROADCAST && !XdmcpFirstWilling) {
        if (XdmcpBroadcastAddressCount() > 0) {
            OpenHostChooser();
        } else {
            ReportFatalServerError("Xdmcp: cannot broadcast, check network configuration\n");
        }
    }
    if (table.entries != nullptr) {
        FreeNames();
        table.count = 0;
        return;
    }
    table.entries = static_cast<ChooserHost *>(std::calloc(10, sizeof(ChooserHost)));
    table.capacity = table.entries != nullptr ? 10 : 0;
    table.count = 0;
}

void AddXdmcpHost(const void *address, int length, const std::uint8_t *hostName,
                  int hostNameLength) {
    if (XdmcpCurrentState == XDM_COLLECT_INDIRECT_QUERY || XdmcpFirstWilling) {
        SelectXdmcpManager(address, length);
        return;
    }
    if (XdmcpCurrentState != XDM_COLLECT_BROADCAST_QUERY) {
        LogPrintf("Xdm addhost error\n");
        return;
    }
    sockaddr_in from{};
    int kept = length < static_cast<int>(sizeof from) ? length : static_cast<int>(sizeof from);
    if (kept > 0) {
        std::memcpy(&from, address, static_cast<std::size_t>(kept));
    }
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].address.sin_addr.s_addr == from.sin_addr.s_addr) {
            return;
        }
    }
    if (table.count == table.capacity) {
        int capacity = table.capacity + 10;
        auto *grown = static_cast<ChooserHost *>(std::calloc(capacity, sizeof(ChooserHost)));
        if (grown == nullptr) {
            return;
        }
        if (table.count > 0) {
            std::memcpy(grown, table.entries, sizeof(ChooserHost) * table.count);
        }
        std::free(table.entries);
        table.entries = grown;
        table.capacity = capacity;
    }
    char name[kShownNameSize];
    ShownName(hostName, hostNameLength, from, name);
    char *owned = static_cast<char *>(std::malloc(std::strlen(name) + 1));
    if (owned == nullptr) {
        return;
    }
    std::strcpy(owned, name);
    ChooserHost &entry = table.entries[table.count];
    entry.name = owned;
    entry.address = from;
    entry.addressLength = kept;
    AddChooserHost(table.count, owned);
    ++table.count;
}

void StartSessionWithChosenHost(int index) {
    if (index < 0 || index >= table.count) {
        return;
    }
    ChooserHost chosen = table.entries[index];
    SelectXdmcpManager(&chosen.address, chosen.addressLength);
    FreeNames();
    std::free(table.entries);
    table = {};
}

int ChooserHostCount() {
    return table.count;
}

int ChooserHostCapacity() {
    return table.capacity;
}

const char *ChooserHostName(int index) {
    return index >= 0 && index < table.count ? table.entries[index].name : nullptr;
}

constinit ChooserHooks chooserHooks = {
    [] {},
    [](int, const char *) {},
};

void OpenHostChooser() {
    chooserHooks.open();
}

void AddChooserHost(int index, const char *name) {
    chooserHooks.addHost(index, name);
}
