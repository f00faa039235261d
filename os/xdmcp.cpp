#include "os/xdmcp.h"

#include <cstdlib>
#include <cstring>

#include <winsock.h>

#include "os/access.h"
#include "os/log.h"
#include "os/options.h"

XdmcpState XdmcpInitialState = XDM_OFF;
std::uint16_t XdmcpPort = 177;
bool XdmcpOneSession = false;
sockaddr_in XdmcpManagerAddress{};
const char *DefaultDisplayClass = nullptr;
const char *XdmcpManufacturerDisplayId = nullptr;

namespace {

// The manager's address from the word after the option, with the port in force now.
void ResolveManager(int argc, char **argv, int index) {
    if (index + 1 >= argc) {
        ReportFatalServerError("Xserver: missing host name in command line\n");
    }
    const char *name = argv[index + 1];
    hostent *host = gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        ReportFatalServerError("Xserver: unknown host: %s\n", name);
    }
    if (host->h_length != 4) {
        ReportFatalServerError("Xserver: host on strange network %s\n", name);
    }
    XdmcpManagerAddress = {};
    XdmcpManagerAddress.sin_family = AF_INET;
    XdmcpManagerAddress.sin_port = htons(XdmcpPort);
    std::memcpy(&XdmcpManagerAddress.sin_addr, host->h_addr_list[0], 4);
}

// The value of an option that needs one: its word, or null after the usage text.
const char *OptionValue(int argc, char **argv, int index) {
    if (index + 1 < argc) {
        return argv[index + 1];
    }
    PrintUsage();
    return nullptr;
}

} // namespace

int ParseXdmcpArgument(int argc, char **argv, int index) {
    const char *word = argv[index];
    const char *value = nullptr;
    if (std::strcmp(word, "-query") == 0 || std::strcmp(word, "-indirect") == 0) {
        ResolveManager(argc, argv, index);
        XdmcpInitialState = word[1] == 'q' ? XDM_QUERY : XDM_INDIRECT;
        UseXdmcpForLocalAccess();
        return index + 2;
    }
    if (std::strcmp(word, "-broadcast") == 0) {
        XdmcpInitialState = XDM_BROADCAST;
        UseXdmcpForLocalAccess();
        return index + 1;
    }
    if (std::strcmp(word, "-port") == 0) {
        if ((value = OptionValue(argc, argv, index)) == nullptr) {
            return index + 1;
        }
        XdmcpPort = static_cast<std::uint16_t>(std::strtol(value, nullptr, 10));
        return index + 2;
    }
    if (std::strcmp(word, "-once") == 0) {
        XdmcpOneSession = true;
        return index + 1;
    }
    if (std::strcmp(word, "-class") == 0) {
        if ((value = OptionValue(argc, argv, index)) == nullptr) {
            return index + 1;
        }
        DefaultDisplayClass = value;
        return index + 2;
    }
    if (std::strcmp(word, "-displayID") == 0) {
        if ((value = OptionValue(argc, argv, index)) == nullptr) {
            return index + 1;
        }
        XdmcpManufacturerDisplayId = value;
        return index + 2;
    }
    return index;
}

void PrintXdmcpUsage() {
    static const char *const kLines[] = {
        "-query host-name       contact named host for XDMCP\n",
        "-broadcast             broadcast for XDMCP\n",
        "-indirect host-name    contact named host for indirect XDMCP\n",
        "-port port-num         UDP port number to send messages to\n",
        "-once                  Terminate server after one session\n",
        "-class display-class   specify display class to send in manage\n",
        "-displayID display-id  manufacturer display ID for request\n",
    };
    for (const char *line : kLines) {
        LogPrintf("%s", line);
    }
}

// FIXME: the registrations are kept once the XDMCP client sends Query and Request packets.
void RegisterXdmcpBroadcastAddress(const sockaddr_in &address) {
}

void RegisterXdmcpConnection(int type, const std::uint8_t *address, int length) {
}

void RegisterXdmcpAuthorization(const char *name, int length) {
}
