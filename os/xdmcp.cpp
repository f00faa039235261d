#include "os/xdmcp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <winsock.h>

// The protocol library's headers bring BOOL, BYTE, TRUE and FALSE of their own and a state
// enumeration with our state names: keep them apart from the Windows ones.
#define BOOL XdmcpLibraryBool
#define BYTE XdmcpLibraryByte
namespace xdmcp_library {
#include <X11/Xdmcp.h>
}
#undef BOOL
#undef BYTE
#undef TRUE
#undef FALSE

#include "core/block_handler.h"
#include "core/input/input_device.h"
#include "core/protocol/dispatch.h"
#include "os/access.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/options.h"
#include "os/wait.h"
#include "os/xdmcp_chooser.h"

using xdmcp_library::ARRAY16;
using xdmcp_library::ARRAY8;
using xdmcp_library::ARRAYofARRAY8;
using xdmcp_library::CARD16;
using xdmcp_library::CARD32;
using xdmcp_library::CARD8;
using xdmcp_library::XdmcpBuffer;
using xdmcp_library::XdmcpHeader;
using xdmcp_library::XdmcpNetaddr;

XdmcpState XdmcpInitialState = XDM_OFF;
XdmcpState XdmcpCurrentState = XDM_OFF;
std::uint16_t XdmcpPort = 177;
bool XdmcpOneSession = false;
sockaddr_in XdmcpManagerAddress{};
const char *DefaultDisplayClass = nullptr;
const char *XdmcpManufacturerDisplayId = nullptr;

namespace {

constexpr int kMaxBroadcastAddresses = 10;
constexpr std::uint32_t kDefaultDormancy = XDM_DEF_DORMANCY;
constexpr std::uint32_t kMaxDormancy = XDM_MAX_DORMANCY;

int retransmissions = 0;
std::uint32_t timeoutTime = 0; // 0: no timer
std::uint32_t dormancy = kDefaultDormancy;
SOCKET xdmcpSocket = INVALID_SOCKET;
std::uint32_t sessionId = 0;
std::uint16_t displayNumber = 0;
SOCKET sessionSocket = INVALID_SOCKET;

sockaddr_in broadcastAddresses[kMaxBroadcastAddresses];
int broadcastCount = 0;

ARRAY16 connectionTypes{};
ARRAYofARRAY8 connectionAddresses{};
// Set by a start or reset: the next connection registration begins new lists.
bool connectionsStale = false;
ARRAYofARRAY8 authorizationNames{};
ARRAY8 displayClass{};
ARRAY8 manufacturerDisplayId{};
// This client offers no XDMCP authentication.
ARRAYofARRAY8 authenticationNames{};
ARRAY8 authenticationName{};
ARRAY8 authenticationData{};

XdmcpBuffer buffer{};

// The manager Request, Manage and KeepAlive go to; length 0 before one is chosen.
sockaddr_in selectedManager{};
int selectedManagerLength = 0;

// The sender of the datagram being handled.
sockaddr_in sender{};
int senderLength = 0;

bool handlersRegistered = false;

std::uint32_t Now() {
    return GetTickCount();
}

// An absolute tick seconds from now; never 0, which means no timer.
std::uint32_t TickAfterSeconds(std::uint32_t seconds) {
    std::uint32_t tick = Now() + seconds * 1000u;
    return tick != 0 ? tick : 1;
}

bool SameAddressAndPort(const sockaddr_in &a, int aLength, const sockaddr_in &b, int bLength) {
    return aLength >= static_cast<int>(sizeof(sockaddr_in)) &&
           bLength >= static_cast<int>(sizeof(sockaddr_in)) && a.sin_family == b.sin_family &&
           a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool FromSelectedManager() {
    return selectedManagerLength > 0 &&
           SameAddressAndPort(sender, senderLength, selectedManager, selectedManagerLength);
}

bool FromQueriedManager() {
    return SameAddressAndPort(sender, senderLength, XdmcpManagerAddress, sizeof(sockaddr_in));
}

// Text bytes from the network made safe for the log: every byte that is not printable ASCII
// becomes '?'.
void PrintableCopy(const std::uint8_t *bytes, int length, char *out, int outSize) {
    int count = std::min(length, outSize - 1);
    for (int i = 0; i < count; ++i) {
        std::uint8_t c = bytes[i];
        out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    out[count > 0 ? count : 0] = '\0';
}

[[noreturn]] void XdmcpFatal(const char *type, const ARRAY8 &status) {
    char text[256];
    PrintableCopy(status.data, status.length, text, sizeof text);
    int length = static_cast<int>(std::strlen(text));
    LogPrintf("XDMCP fatal error: %s %*.*s\n", type, length, length, text);
    CleanUpAfterFatalErrorHook();
    std::exit(1);
}

void WriteHeader(int opcode, int length, bool &ok) {
    XdmcpHeader header{};
    header.version = XDM_PROTOCOL_VERSION;
    header.opcode = static_cast<CARD16>(opcode);
    header.length = static_cast<CARD16>(length);
    ok = xdmcp_library::XdmcpWriteHeader(&buffer, &header) != 0;
}

bool Flush(const sockaddr_in &to, int length) {
    if (xdmcpSocket == INVALID_SOCKET) {
        return false;
    }
    return xdmcp_library::XdmcpFlush(static_cast<int>(xdmcpSocket), &buffer,
                                     reinterpret_cast<XdmcpNetaddr>(const_cast<sockaddr_in *>(&to)),
                                     length) != 0;
}

int ArrayOfArray8Length(const ARRAYofARRAY8 &array) {
    int length = 1;
    for (int i = 0; i < array.length; ++i) {
        length += 2 + array.data[i].length;
    }
    return length;
}

void SendQuery() {
    int opcode = xdmcp_library::QUERY;
    switch (XdmcpCurrentState) {
    case XDM_QUERY:
        XdmcpCurrentState = XDM_COLLECT_QUERY;
        break;
    case XDM_BROADCAST:
        opcode = xdmcp_library::BROADCAST_QUERY;
        XdmcpCurrentState = XDM_COLLECT_BROADCAST_QUERY;
        break;
    default:
        opcode = xdmcp_library::INDIRECT_QUERY;
        XdmcpCurrentState = XDM_COLLECT_INDIRECT_QUERY;
        break;
    }
    bool ok = false;
    WriteHeader(opcode, ArrayOfArray8Length(authenticationNames), ok);
    if (!ok || !xdmcp_library::XdmcpWriteARRAYofARRAY8(&buffer, &authenticationNames)) {
        return;
    }
    if (opcode == xdmcp_library::BROADCAST_QUERY) {
        for (int i = 0; i < broadcastCount; ++i) {
            (void)Flush(broadcastAddresses[i], sizeof(sockaddr_in));
        }
    } else {
        (void)Flush(XdmcpManagerAddress, sizeof(sockaddr_in));
    }
}

void SendRequest() {
    int length = 2 + (1 + 2 * connectionTypes.length) + ArrayOfArray8Length(connectionAddresses) +
                 (2 + authenticationName.length) + (2 + authenticationData.length) +
                 ArrayOfArray8Length(authorizationNames) + (2 + manufacturerDisplayId.length);
    bool ok = false;
    WriteHeader(xdmcp_library::REQUEST, length, ok);
    if (!ok) {
        return;
    }
    (void)xdmcp_library::XdmcpWriteCARD16(&buffer, displayNumber);
    (void)xdmcp_library::XdmcpWriteARRAY16(&buffer, &connectionTypes);
    (void)xdmcp_library::XdmcpWriteARRAYofARRAY8(&buffer, &connectionAddresses);
    (void)xdmcp_library::XdmcpWriteARRAY8(&buffer, &authenticationName);
    (void)xdmcp_library::XdmcpWriteARRAY8(&buffer, &authenticationData);
    (void)xdmcp_library::XdmcpWriteARRAYofARRAY8(&buffer, &authorizationNames);
    (void)xdmcp_library::XdmcpWriteARRAY8(&buffer, &manufacturerDisplayId);
    if (Flush(selectedManager, selectedManagerLength)) {
        XdmcpCurrentState = XDM_AWAIT_REQUEST_RESPONSE;
    }
}

void SendManage() {
    bool ok = false;
    WriteHeader(xdmcp_library::MANAGE, 8 + displayClass.length, ok);
    if (!ok) {
        return;
    }
    (void)xdmcp_library::XdmcpWriteCARD32(&buffer, sessionId);
    (void)xdmcp_library::XdmcpWriteCARD16(&buffer, displayNumber);
    (void)xdmcp_library::XdmcpWriteARRAY8(&buffer, &displayClass);
    XdmcpCurrentState = XDM_AWAIT_MANAGE_RESPONSE;
    (void)Flush(selectedManager, selectedManagerLength);
}

void SendKeepAlive() {
    bool ok = false;
    WriteHeader(xdmcp_library::KEEPALIVE, 6, ok);
    XdmcpCurrentState = XDM_AWAIT_ALIVE_RESPONSE;
    if (!ok) {
        return;
    }
    (void)xdmcp_library::XdmcpWriteCARD16(&buffer, displayNumber);
    (void)xdmcp_library::XdmcpWriteCARD32(&buffer, sessionId);
    (void)Flush(selectedManager, selectedManagerLength);
}

// Sends what the state asks for and arms the retransmission time-out: 2, 4, 8, 16, then 32
// seconds.
void SendXdmcpPacket() {
    switch (XdmcpCurrentState) {
    case XDM_QUERY:
    case XDM_BROADCAST:
    case XDM_INDIRECT:
        SendQuery();
        break;
    case XDM_START_CONNECTION:
        SendRequest();
        break;
    case XDM_MANAGE:
        SendManage();
        break;
    case XDM_KEEPALIVE:
        SendKeepAlive();
        break;
    default:
        break;
    }
    std::uint32_t wait = std::min<std::uint32_t>(XDM_MIN_RTX << retransmissions, XDM_MAX_RTX);
    timeoutTime = TickAfterSeconds(wait);
}

void RestartState() {
    retransmissions = 0;
    XdmcpCurrentState = XdmcpInitialState;
    SendXdmcpPacket();
}

void DeclareSessionDead(const char *reason) {
    LogPrintf("XDM: %s, declaring session dead\n", reason);
    XdmcpCurrentState = XdmcpInitialState;
    TimeToYield = 1;
    DispatchException = DispatchException | DispatchReset;
    timeoutTime = 0;
    retransmissions = 0;
    SendXdmcpPacket();
}

// Reads three ARRAY8s and checks the header length against them.
bool ReadThreeArrays(int headerLength, ARRAY8 &a, ARRAY8 &b, ARRAY8 &c) {
    return xdmcp_library::XdmcpReadARRAY8(&buffer, &a) &&
           xdmcp_library::XdmcpReadARRAY8(&buffer, &b) &&
           xdmcp_library::XdmcpReadARRAY8(&buffer, &c) &&
           headerLength == 6 + a.length + b.length + c.length;
}

void HandleXdmcpWilling(int length) {
    bool collecting = XdmcpCurrentState == XDM_COLLECT_QUERY ||
                      XdmcpCurrentState == XDM_COLLECT_BROADCAST_QUERY ||
                      XdmcpCurrentState == XDM_COLLECT_INDIRECT_QUERY;
    // A direct query is answered by the host asked; an indirect one by whichever manager it
    // was forwarded to; a broadcast by any.
    if (!collecting || (XdmcpCurrentState == XDM_COLLECT_QUERY && !FromQueriedManager())) {
        return;
    }
    ARRAY8 authName{};
    ARRAY8 hostName{};
    ARRAY8 status{};
    if (ReadThreeArrays(length, authName, hostName, status)) {
        if (XdmcpCurrentState == XDM_COLLECT_QUERY) {
            SelectXdmcpManager(&sender, senderLength);
        } else {
            AddXdmcpHost(&sender, senderLength, hostName.data, hostName.length);
        }
    }
    xdmcp_library::XdmcpDisposeARRAY8(&authName);
    xdmcp_library::XdmcpDisposeARRAY8(&hostName);
    xdmcp_library::XdmcpDisposeARRAY8(&status);
}

void HandleXdmcpUnwilling() {
    bool collecting = XdmcpCurrentState == XDM_COLLECT_QUERY ||
                      XdmcpCurrentState == XDM_COLLECT_BROADCAST_QUERY ||
                      XdmcpCurrentState == XDM_COLLECT_INDIRECT_QUERY;
    if (!collecting || (XdmcpCurrentState != XDM_COLLECT_BROADCAST_QUERY && !FromQueriedManager())) {
        return;
    }
    static const char kUnwilling[] = "Host unwilling";
    ARRAY8 status{static_cast<CARD16>(sizeof kUnwilling - 1),
                  reinterpret_cast<CARD8 *>(const_cast<char *>(kUnwilling))};
    XdmcpFatal("Manager unwilling", status);
}

void HandleXdmcpAccept(int length) {
    if (XdmcpCurrentState != XDM_AWAIT_REQUEST_RESPONSE || !FromSelectedManager()) {
        return;
    }
    CARD32 acceptedId = 0;
    ARRAY8 acceptAuthName{};
    ARRAY8 acceptAuthData{};
    ARRAY8 authorizationName{};
    ARRAY8 authorizationData{};
    if (xdmcp_library::XdmcpReadCARD32(&buffer, &acceptedId) &&
        xdmcp_library::XdmcpReadARRAY8(&buffer, &acceptAuthName) &&
        xdmcp_library::XdmcpReadARRAY8(&buffer, &acceptAuthData) &&
        xdmcp_library::XdmcpReadARRAY8(&buffer, &authorizationName) &&
        xdmcp_library::XdmcpReadARRAY8(&buffer, &authorizationData) &&
        length == 12 + acceptAuthName.length + acceptAuthData.length + authorizationName.length +
                      authorizationData.length) {
        if (!xdmcp_library::XdmcpARRAY8Equal(&acceptAuthName, &authenticationName)) {
            XdmcpFatal("Authentication Failure", acceptAuthName);
        }
        // The manager's host may change the host list of the display it manages.
        AddOwnAddress(reinterpret_cast<const unsigned char *>(&selectedManager),
                      selectedManagerLength);
        if (AddAuthorizationRecord(authorizationName.length,
                                   reinterpret_cast<const char *>(authorizationName.data),
                                   authorizationData.length,
                                   reinterpret_cast<const char *>(authorizationData.data)) == 0) {
            AllowOwnAddresses();
        }
        sessionId = acceptedId;
        XdmcpCurrentState = XDM_MANAGE;
        SendXdmcpPacket();
    }
    xdmcp_library::XdmcpDisposeARRAY8(&acceptAuthName);
    xdmcp_library::XdmcpDisposeARRAY8(&acceptAuthData);
    xdmcp_library::XdmcpDisposeARRAY8(&authorizationName);
    xdmcp_library::XdmcpDisposeARRAY8(&authorizationData);
}

void HandleXdmcpDecline(int length) {
    if (!FromSelectedManager()) {
        return;
    }
    ARRAY8 status{};
    ARRAY8 declineAuthName{};
    ARRAY8 declineAuthData{};
    if (ReadThreeArrays(length, status, declineAuthName, declineAuthData) &&
        xdmcp_library::XdmcpARRAY8Equal(&declineAuthName, &authenticationName)) {
        XdmcpFatal("Session declined", status);
    }
    xdmcp_library::XdmcpDisposeARRAY8(&status);
    xdmcp_library::XdmcpDisposeARRAY8(&declineAuthName);
    xdmcp_library::XdmcpDisposeARRAY8(&declineAuthData);
}

void HandleXdmcpRefuse(int length) {
    if (XdmcpCurrentState != XDM_AWAIT_MANAGE_RESPONSE || length != 4 || !FromSelectedManager()) {
        return;
    }
    CARD32 refusedId = 0;
    if (xdmcp_library::XdmcpReadCARD32(&buffer, &refusedId) && refusedId == sessionId) {
        XdmcpCurrentState = XDM_START_CONNECTION;
        SendXdmcpPacket();
    }
}

void HandleXdmcpFailed(int length) {
    if (XdmcpCurrentState != XDM_AWAIT_MANAGE_RESPONSE || !FromSelectedManager()) {
        return;
    }
    CARD32 failedId = 0;
    ARRAY8 status{};
    if (xdmcp_library::XdmcpReadCARD32(&buffer, &failedId) &&
        xdmcp_library::XdmcpReadARRAY8(&buffer, &status) && length == 6 + status.length &&
        failedId == sessionId) {
        XdmcpFatal("Session failed", status);
    }
    xdmcp_library::XdmcpDisposeARRAY8(&status);
}

void HandleXdmcpAlive(int length) {
    if (XdmcpCurrentState != XDM_AWAIT_ALIVE_RESPONSE || length != 5 || !FromSelectedManager()) {
        return;
    }
    CARD8 running = 0;
    CARD32 aliveId = 0;
    if (!xdmcp_library::XdmcpReadCARD8(&buffer, &running) ||
        !xdmcp_library::XdmcpReadCARD32(&buffer, &aliveId)) {
        return;
    }
    if (running == 0 || aliveId != sessionId) {
        DeclareSessionDead("Alive respose indicates session dead");
        return;
    }
    XdmcpCurrentState = XDM_RUN_SESSION;
    std::uint32_t now = Now();
    // Nobody at the display: ask less and less often.
    if (now - LastDeviceEventTime.milliseconds > dormancy * 1000u) {
        dormancy = std::min(dormancy * 2, kMaxDormancy);
    }
    timeoutTime = TickAfterSeconds(dormancy);
}

void ReceivePacket() {
    sockaddr_in from{};
    int fromLength = sizeof from;
    if (!xdmcp_library::XdmcpFill(static_cast<int>(xdmcpSocket), &buffer,
                                  reinterpret_cast<XdmcpNetaddr>(&from), &fromLength)) {
        return;
    }
    retransmissions = 0;
    XdmcpHeader header{};
    if (!xdmcp_library::XdmcpReadHeader(&buffer, &header) ||
        header.version != XDM_PROTOCOL_VERSION) {
        return;
    }
    sender = from;
    senderLength = fromLength;
    switch (header.opcode) {
    case xdmcp_library::WILLING:
        HandleXdmcpWilling(header.length);
        break;
    case xdmcp_library::UNWILLING:
        HandleXdmcpUnwilling();
        break;
    case xdmcp_library::ACCEPT:
        HandleXdmcpAccept(header.length);
        break;
    case xdmcp_library::DECLINE:
        HandleXdmcpDecline(header.length);
        break;
    case xdmcp_library::REFUSE:
        HandleXdmcpRefuse(header.length);
        break;
    case xdmcp_library::FAILED:
        HandleXdmcpFailed(header.length);
        break;
    case xdmcp_library::ALIVE:
        HandleXdmcpAlive(header.length);
        break;
    default:
        break;
    }
    senderLength = 0;
}

void HandleTimeout() {
    if (XdmcpCurrentState == XDM_RUN_SESSION) {
        XdmcpCurrentState = XDM_KEEPALIVE;
        SendXdmcpPacket();
        return;
    }
    ++retransmissions;
    if (XdmcpCurrentState == XDM_AWAIT_ALIVE_RESPONSE && retransmissions >= XDM_KA_RTX_LIMIT) {
        DeclareSessionDead("too many keepalive retransmissions");
        return;
    }
    if (retransmissions >= XDM_RTX_LIMIT) {
        LogPrintf("XDM: too many retransmissions\n");
        timeoutTime = 0;
        retransmissions = 0;
        XdmcpCurrentState = XDM_AWAIT_USER_INPUT;
        return;
    }
    switch (XdmcpCurrentState) {
    case XDM_COLLECT_QUERY:
        XdmcpCurrentState = XDM_QUERY;
        break;
    case XDM_COLLECT_BROADCAST_QUERY:
        XdmcpCurrentState = XDM_BROADCAST;
        break;
    case XDM_COLLECT_INDIRECT_QUERY:
        XdmcpCurrentState = XDM_INDIRECT;
        break;
    case XDM_AWAIT_REQUEST_RESPONSE:
        XdmcpCurrentState = XDM_START_CONNECTION;
        break;
    case XDM_AWAIT_MANAGE_RESPONSE:
        XdmcpCurrentState = XDM_MANAGE;
        break;
    case XDM_AWAIT_ALIVE_RESPONSE:
        XdmcpCurrentState = XDM_KEEPALIVE;
        break;
    default:
        break;
    }
    SendXdmcpPacket();
}

void SetArray8(ARRAY8 &array, const char *text) {
    xdmcp_library::XdmcpDisposeARRAY8(&array);
    array = {};
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0 || length > 0xFFFF) {
        return;
    }
    if (xdmcp_library::XdmcpAllocARRAY8(&array, static_cast<int>(length))) {
        std::memcpy(array.data, text, length);
    }
}

void DisposeArrayOfArray8(ARRAYofARRAY8 &array) {
    xdmcp_library::XdmcpDisposeARRAYofARRAY8(&array);
    array = {};
}

// Appends a copy of the bytes to the list; the list stays as it was when memory runs out.
bool AppendArray8(ARRAYofARRAY8 &list, const void *bytes, int length) {
    if (length < 0 || length > 0xFFFF || list.length == 0xFF) {
        return false;
    }
    ARRAY8 copy{};
    if (!xdmcp_library::XdmcpAllocARRAY8(&copy, length)) {
        return false;
    }
    if (length > 0) {
        std::memcpy(copy.data, bytes, static_cast<std::size_t>(length));
    }
    if (!xdmcp_library::XdmcpReallocARRAYofARRAY8(&list, list.length + 1)) {
        xdmcp_library::XdmcpDisposeARRAY8(&copy);
        return false;
    }
    list.data[list.length - 1] = copy;
    return true;
}

void XdmcpBeforeWait(void *data, timeval **timeout, void *readMask);
void XdmcpAfterWait(void *data, int result, void *readMask);

void StartHandlers() {
    if (!RegisterBlockAndWakeupHandlers(XdmcpBeforeWait, XdmcpAfterWait, nullptr)) {
        LogPrintf("XDMCP warning: %s\n", "wait handlers could not be registered");
    }
    handlersRegistered = true;
}

// The manager's address from the word after the option, with the port in force now.
void ResolveManager(int argc, char **argv, int index) {
    if (index + 1 >= argc) {
        ReportFatalServerError("XServer: missing host name in command line");
    }
    const char *name = argv[index + 1];
    hostent *host = gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        ReportFatalServerError("XServer: unknown host: %s", name);
    }
    if (host->h_length != 4) {
        ReportFatalServerError("XServer: host on strange network: %s", name);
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
        SetArray8(manufacturerDisplayId, value);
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

void RegisterXdmcpBroadcastAddress(const sockaddr_in &address) {
    if (broadcastCount >= kMaxBroadcastAddresses) {
        return;
    }
    sockaddr_in &entry = broadcastAddresses[broadcastCount++];
    entry = address;
    entry.sin_port = htons(XdmcpPort);
}

int XdmcpBroadcastAddressCount() {
    return broadcastCount;
}

void RegisterXdmcpConnection(int type, const std::uint8_t *address, int length) {
    if (connectionsStale) {
        xdmcp_library::XdmcpDisposeARRAY16(&connectionTypes);
        connectionTypes = {};
        DisposeArrayOfArray8(connectionAddresses);
        connectionsStale = false;
    }
    if (address == nullptr || length < 0 || connectionTypes.length == 0xFF) {
        return;
    }
    if (!AppendArray8(connectionAddresses, address, length)) {
        return;
    }
    if (!xdmcp_library::XdmcpReallocARRAY16(&connectionTypes, connectionTypes.length + 1)) {
        // Keep the two lists in pairs.
        --connectionAddresses.length;
        xdmcp_library::XdmcpDisposeARRAY8(&connectionAddresses.data[connectionAddresses.length]);
        return;
    }
    connectionTypes.data[connectionTypes.length - 1] = static_cast<CARD16>(type);
}

void RegisterXdmcpAuthorization(const char *name, int length) {
    (void)AppendArray8(authorizationNames, name, length);
}

void StartXdmcp() {
    ResetHostChooser();
    XdmcpCurrentState = XdmcpInitialState;
    if (XdmcpCurrentState == XDM_OFF) {
        return;
    }
    DisposeArrayOfArray8(authorizationNames);
    RegisterAuthorizationsWithXdmcp();
    SetArray8(displayClass, DefaultDisplayClass);
    UseXdmcpForLocalAccess();
    // Without a socket nothing could ever answer: leave XDMCP off for this run.
    xdmcpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (xdmcpSocket == INVALID_SOCKET) {
        LogPrintf("XDMCP warning: %s\n", "UDP socket creation failed");
        XdmcpCurrentState = XDM_OFF;
        XdmcpInitialState = XDM_OFF;
        return;
    }
    int on = 1;
    if (setsockopt(xdmcpSocket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on),
                   sizeof on) != 0) {
        LogPrintf("XDMCP warning: %s\n", "UDP set broadcast socket-option failed");
    }
    StartHandlers();
    retransmissions = 0;
    displayNumber = static_cast<std::uint16_t>(std::strtoul(DisplayNumberText, nullptr, 10));
    connectionsStale = true;
    SendXdmcpPacket();
}

void RestartXdmcp() {
    ResetHostChooser();
    XdmcpCurrentState = XdmcpInitialState;
    if (XdmcpCurrentState == XDM_OFF || xdmcpSocket == INVALID_SOCKET) {
        XdmcpCurrentState = XDM_OFF;
        return;
    }
    StartHandlers();
    retransmissions = 0;
    connectionsStale = true;
    SendXdmcpPacket();
}

void XdmcpClientConnected(std::uintptr_t socket) {
    if (XdmcpCurrentState == XDM_AWAIT_MANAGE_RESPONSE) {
        sessionSocket = static_cast<SOCKET>(socket);
        XdmcpCurrentState = XDM_RUN_SESSION;
    }
}

void XdmcpClientClosed(std::uintptr_t socket) {
    if ((XdmcpCurrentState != XDM_RUN_SESSION && XdmcpCurrentState != XDM_AWAIT_ALIVE_RESPONSE) ||
        static_cast<SOCKET>(socket) != sessionSocket) {
        return;
    }
    XdmcpCurrentState = XdmcpInitialState;
    sessionSocket = INVALID_SOCKET;
    TimeToYield = 1;
    DispatchException = DispatchException | (XdmcpOneSession ? DispatchTerminate : DispatchReset);
}

namespace {

// Before the wait: the socket joins the read set and the retransmission time-out bounds the
// wait.
void XdmcpBeforeWait(void *, timeval **timeout, void *readMask) {
    if (XdmcpCurrentState == XDM_OFF) {
        return;
    }
    auto &readSet = *static_cast<SocketSet *>(readMask);
    if (xdmcpSocket != INVALID_SOCKET && !SocketSetContains(readSet, xdmcpSocket) &&
        readSet.fd_count < SocketSetCapacity) {
        SocketSetAdd(readSet, xdmcpSocket);
    }
    if (timeoutTime != 0) {
        std::uint32_t now = Now();
        std::uint32_t left = TickIsAtOrBefore(timeoutTime, now) ? 0 : timeoutTime - now;
        ShortenWaitTime(timeout, left);
    }
}

// After the wait: the datagram is handled (and taken out of the set), device input and client
// activity are noted, or the time-out is acted on.
void XdmcpAfterWait(void *, int result, void *readMask) {
    if (XdmcpCurrentState == XDM_OFF) {
        return;
    }
    auto &readSet = *static_cast<SocketSet *>(readMask);
    if (result > 0) {
        if (xdmcpSocket != INVALID_SOCKET && SocketSetContains(readSet, xdmcpSocket)) {
            ReceivePacket();
            SocketSetRemove(readSet, xdmcpSocket);
        }
        SocketSet devices = readSet;
        SocketSetIntersect(devices, DeviceSockets);
        if (!SocketSetIsEmpty(devices)) {
            if (XdmcpCurrentState == XDM_AWAIT_USER_INPUT) {
                RestartState();
            } else if (XdmcpCurrentState == XDM_RUN_SESSION) {
                dormancy = kDefaultDormancy;
            }
        }
        bool anyClient =
            !SocketSetIsEmpty(ServedClients) || !SocketSetIsEmpty(GrabSavedServedClients);
        if (anyClient && XdmcpCurrentState == XDM_RUN_SESSION) {
            timeoutTime = TickAfterSeconds(dormancy);
        }
        return;
    }
    if (timeoutTime == 0 || !TickIsAtOrBefore(timeoutTime, Now())) {
        return;
    }
    HandleTimeout();
}

} // namespace

void SelectXdmcpManager(const void *address, int length) {
    XdmcpCurrentState = XDM_START_CONNECTION;
    selectedManager = {};
    int kept = std::clamp(length, 0, static_cast<int>(sizeof selectedManager));
    std::memcpy(&selectedManager, address, static_cast<std::size_t>(kept));
    selectedManagerLength = kept;
    SendXdmcpPacket();
}

std::uintptr_t XdmcpSocket() {
    return xdmcpSocket;
}

std::uint32_t XdmcpSessionId() {
    return sessionId;
}

std::uint32_t XdmcpDormancy() {
    return dormancy;
}

std::uint32_t XdmcpTimeoutTime() {
    return timeoutTime;
}

void ResetXdmcpForTest() {
    if (handlersRegistered) {
        RemoveBlockAndWakeupHandlers(XdmcpBeforeWait, XdmcpAfterWait, nullptr);
        handlersRegistered = false;
    }
    if (xdmcpSocket != INVALID_SOCKET) {
        (void)closesocket(xdmcpSocket);
        xdmcpSocket = INVALID_SOCKET;
    }
    XdmcpInitialState = XDM_OFF;
    XdmcpCurrentState = XDM_OFF;
    XdmcpPort = 177;
    XdmcpOneSession = false;
    XdmcpManagerAddress = {};
    DefaultDisplayClass = nullptr;
    XdmcpManufacturerDisplayId = nullptr;
    retransmissions = 0;
    timeoutTime = 0;
    dormancy = kDefaultDormancy;
    sessionId = 0;
    sessionSocket = INVALID_SOCKET;
    broadcastCount = 0;
    xdmcp_library::XdmcpDisposeARRAY16(&connectionTypes);
    connectionTypes = {};
    DisposeArrayOfArray8(connectionAddresses);
    DisposeArrayOfArray8(authorizationNames);
    SetArray8(displayClass, nullptr);
    SetArray8(manufacturerDisplayId, nullptr);
    connectionsStale = false;
    selectedManager = {};
    selectedManagerLength = 0;
}
