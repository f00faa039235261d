// The XDMCP client: its options and state.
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
    XDM_OFF = 11,
};

// The state chosen by the options: Off until "-query", "-broadcast" or "-indirect".
extern XdmcpState XdmcpInitialState;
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

// What the display offers the manager: broadcast addresses (the XDMCP port in force is
// added), connection (type, address bytes) pairs, and authorization protocol names. Each
// does nothing when memory runs out.
void RegisterXdmcpBroadcastAddress(const sockaddr_in &address);
void RegisterXdmcpConnection(int type, const std::uint8_t *address, int length);
void RegisterXdmcpAuthorization(const char *name, int length);
