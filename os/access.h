// Host access control: the hosts allowed to connect without authorization data, this host's
// own addresses, and the switches that decide whether a peer is admitted.
#pragma once

#include <cstdint>

#include "core/client.h"

// Host families as the host list and the ListHosts reply number them.
constexpr int HostFamilyInternet = 0;    // a 4-byte address
constexpr int HostFamilyLocalHost = 252; // length 0: the entry that admits local connections
constexpr int HostFamilyLocal = 256;     // a peer on this host without an address; never stored

// One host of a list. The address bytes live right behind the record in the same block, so
// freeing the record frees them.
struct HostEntry {
    std::int16_t family;
    std::int16_t length;   // bytes at address
    std::uint8_t *address; // null when length is 0
    HostEntry *next;
};

// Newest first. AllowedHosts is rebuilt at every generation from the hosts file; OwnAddresses
// grows for the life of the process.
extern HostEntry *AllowedHosts;
extern HostEntry *OwnAddresses;

// Off: every host is admitted. Set at every reload to the opposite of "-ac".
extern bool AccessControlOn;
// Local connections are admitted.
extern bool LocalHostAllowed;
// XDMCP is in use: the display manager decides about local access.
extern bool XdmcpManagesAccess;

// Rebuilds AllowedHosts from the first hosts file that opens: "Xhosts" in the user folder,
// "X<display>.hosts" in the current folder, "/etc/X<display>.hosts". Resets AccessControlOn
// from "-ac" and clears LocalHostAllowed. Called when the listeners open and at every reset.
void ReloadHostList(const char *displayNumberText);

// 0 when the peer (a socket address of length bytes; length 0 for a peer without address)
// is admitted by the host list, 1 when it is refused. A peer in 127.0.0.0/8 counts as the
// local host; it is also admitted when its own address is in the list.
[[nodiscard]] int HostIsRefused(const unsigned char *address, int length);
// Whether the peer (a socket address as above) is this host: no address, a loopback address
// (127.0.0.0/8) or one of OwnAddresses.
[[nodiscard]] bool PeerAddressIsLocal(const unsigned char *address, int length);
// Whether the client's peer is this host. False for a client without a transport connection
// of its own (a proxied client) or whose peer address cannot be had.
[[nodiscard]] bool ClientIsLocal(ClientPtr client);

// ChangeHosts: insert or delete (family, length bytes at address). client is null for the
// server's own changes; a client that is not local may change the list only with "-ac".
// Returns Success, BadValue (the offending family or length in client->errorValue),
// BadAccess or BadAlloc. Adding an entry that exists and removing one that does not succeed.
// Family HostFamilyLocalHost also switches LocalHostAllowed on or off.
[[nodiscard]] int AddAllowedHost(ClientPtr client, int family, int length, const void *address);
[[nodiscard]] int RemoveAllowedHost(ClientPtr client, int family, int length, const void *address);
// ListHosts: the host records of AllowedHosts in list order (family 8 bits, one unused byte,
// length 16 bits in the server's byte order, the address padded with zeros to a multiple of
// 4), their count and total byte length, and AccessControlOn. *data is a ServerAlloc block the
// caller frees, null when the list is empty. Returns Success or BadAlloc.
[[nodiscard]] int ListAllowedHosts(std::uint8_t **data, int *hostCount, int *dataLength,
                                   bool *enabled);
// SetAccessControl: the same access rule as ChangeHosts; Success or BadAccess.
[[nodiscard]] int SetAccessControl(ClientPtr client, bool on);
[[nodiscard]] bool AccessControlEnabled();

// Admits local connections and puts every own address into AllowedHosts; nothing while XDMCP
// manages access. Used by the authorization file loading.
void EnableLocalHostAccess();
// Refuses local connections and takes every own address out of AllowedHosts.
void DisableLocalHostAccess();
// Sets XdmcpManagesAccess and clears LocalHostAllowed (the XDMCP options and start).
void UseXdmcpForLocalAccess();

// Learns this host's addresses from its name (the listening socket is not used), registers
// the first one with the XDMCP client as the display's address and broadcast address, and
// adds the local-host entry. Fatal under XDMCP when the host name does not resolve.
void CollectOwnAddresses(std::uintptr_t listener);
// Adds the Internet address of the socket address (length bytes) to OwnAddresses unless
// present; anything else is ignored.
void AddOwnAddress(const unsigned char *address, int length);
// Adds every own address to AllowedHosts unless present.
void AllowOwnAddresses();
