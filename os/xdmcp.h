// The XDMCP client: its options, the state machine that finds a display manager and keeps the
// session it grants, and what the rest of the server registers with it.
#pragma once

#include <cstdint>

// The Internet socket address; its layout comes from the socket headers or Winsock, whichever
// the including file uses.
struct sockaddr_in;

// The XDMCP client's states; the numbers are the protocol library's.
enum XdmcpState : int {
    XDM_QUERY = 0,
    XDM_BROADCAST = 1,
    XDM_INDIRECT = 2,
    XDM_COLLECT_QUERY = 3,
    XDM_COLLECT_BROADCAST_QUERY = 4,
    XDM_COLLECT_INDIRECT_QUERY = 5,
    XDM_START_CONNECTION = 6,
    XDM_AWAIT_REQUEST_RESPONSE = 7,
    XDM_AWAIT_MANAGE_RESPONSE = 8,
    XDM_MANAGE = 9,
    XDM_RUN_SESSION = 10,
    XDM_OFF = 11,
    XDM_AWAIT_USER_INPUT = 12,
    XDM_KEEPALIVE = 13,
    XDM_AWAIT_ALIVE_RESPONSE = 14,
};

// The state chosen by the options: Off until "-query", "-broadcast" or "-indirect".
extern XdmcpState XdmcpInitialState;
// The state the client is in now.
extern XdmcpState XdmcpCurrentState;
// The UDP port of the display manager ("-port"; 177).
extern std::uint16_t XdmcpPort;
// "-once": the server ends after the first session.
extern bool XdmcpOneSession;
// The manager named by "-query" or "-indirect", with the port in force then.
extern sockaddr_in XdmcpManagerAddress;
// The display class sent in Manage: string 291 as the Windows start-up loaded it, unless
// "-class" gave another. Null until one of them set it.
extern const char *DefaultDisplayClass;
// "-displayID": the manufacturer display id (its bytes without the terminator); null for
// none.
extern const char *XdmcpManufacturerDisplayId;

// The index of the next word after the XDMCP option at argv[index], or index when the word
// is no XDMCP option. A missing or unknown manager host is fatal; another option without
// its value prints the usage text and is skipped.
int ParseXdmcpArgument(int argc, char **argv, int index);
// Logs the XDMCP lines of the usage text.
void PrintXdmcpUsage();

// What the display offers the manager: broadcast addresses (at most 10; the XDMCP port in
// force is added), connection (type, address bytes) pairs, and authorization protocol names.
// Each does nothing when memory runs out.
void RegisterXdmcpBroadcastAddress(const sockaddr_in &address);
void RegisterXdmcpConnection(int type, const std::uint8_t *address, int length);
void RegisterXdmcpAuthorization(const char *name, int length);
// The number of broadcast addresses registered.
[[nodiscard]] int XdmcpBroadcastAddressCount();

// At the first generation, once the listeners are open and the own addresses collected: opens
// the UDP socket, registers the wait handlers and sends the first query. Nothing while XDMCP
// is off; a socket that cannot be made is logged and leaves XDMCP off.
void StartXdmcp();
// At every later reset: the state machine starts again on the socket it has.
void RestartXdmcp();
// A client passed the authorization check: in AwaitManageResponse it is the session.
void XdmcpClientConnected(std::uintptr_t socket);
// A client closed: the session's client ends the session (server reset, or end with "-once").
void XdmcpClientClosed(std::uintptr_t socket);

// Chooses the manager at the socket address (length bytes): StartConnection, and the Request
// sent to it.
void SelectXdmcpManager(const void *address, int length);

// The UDP socket (INVALID_SOCKET's value when none).
[[nodiscard]] std::uintptr_t XdmcpSocket();
// The session id the manager gave in Accept (0 before).
[[nodiscard]] std::uint32_t XdmcpSessionId();
// The current keepalive dormancy in seconds.
[[nodiscard]] std::uint32_t XdmcpDormancy();
// The retransmission time-out tick (0: none).
[[nodiscard]] std::uint32_t XdmcpTimeoutTime();
// Forgets all state, closes the socket and empties the registrations (tests between cases).
void ResetXdmcpForTest();
