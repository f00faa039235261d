// Authorization: the protocols a client may name in its connection set-up (one:
// MIT-MAGIC-COOKIE-1), with the records of the authorization file named by "-auth" and those a
// display manager hands over through XDMCP.
#pragma once

#include <cstdint>

#include "core/client.h"

// The authorization file named by "-auth"; null when none was named.
extern const char *authorizationFile;

// A protocol's routines. Ids are server-invented resource ids; -1 means none.
// Add: 1 when the record was added, 0 when it could not be (no memory, no data).
using AuthAddProc = int (*)(std::uint16_t dataLength, const char *data, XID id);
// Check: the id of the matching record, else -1 with *reason possibly set.
using AuthCheckProc = int (*)(std::uint16_t dataLength, const char *data, ClientPtr client,
                              const char **reason);
// Reset: forgets every record; returns 0.
using AuthResetProc = int (*)();
using AuthToIdProc = int (*)(std::uint16_t dataLength, const char *data);
using AuthFromIdProc = int (*)(XID id, std::uint16_t *dataLength, const char **data);
using AuthRemoveProc = int (*)(std::uint16_t dataLength, const char *data);
// Forgets the record with the id: 1, or 0 when there is none. Used to drop the records of
// an earlier load of the authorization file.
using AuthRemoveIdProc = int (*)(XID id);

struct AuthProtocol {
    std::uint16_t nameLength;
    const char *name;
    AuthAddProc Add;
    AuthCheckProc Check;
    AuthResetProc Reset;
    AuthToIdProc ToId;
    AuthFromIdProc FromId;
    AuthRemoveProc Remove;
    AuthRemoveIdProc RemoveId;
};

// Remembers the file ("-auth") whose records are loaded when it changes and after a reset.
void SetAuthorizationFile(const char *fileName);

// The id of the record that admits the client for the protocol name and data, or -1 (with
// *reason possibly set to the refusal text) when no protocol admits it. Reads the file first
// when it changed or a reset asked for it: records from the file take this host's own
// addresses out of the host list; none let them in (at every connection while no file
// supplies any), unless the configured file supplied records before and has become
// unreadable or empty since (local connections then stay refused, and it is logged).
[[nodiscard]] int CheckClientAuthorization(unsigned nameLength, const char *name,
                                           unsigned dataLength, const char *data, ClientPtr client,
                                           const char **reason);
// Drops the records an earlier load took from the file, then adds every record of the file
// whose protocol is known. Returns the number of records added; 0 (keeping the earlier
// records) when no file is named or it cannot be opened.
int ReadAuthorizationFile();
// At every server reset: every protocol forgets its records; the next connection reloads.
void ResetAuthorizationProtocols();
// A record from a display manager; it stays until the next reset. The protocol's Add result,
// 0 for an unknown protocol.
int AddAuthorizationRecord(std::uint16_t nameLength, const char *name, std::uint16_t dataLength,
                           const char *data);
// Offers every protocol name to the XDMCP client.
void RegisterAuthorizationsWithXdmcp();

// MIT-MAGIC-COOKIE-1: records of opaque data, newest first.
struct AuthCookie {
    AuthCookie *next;
    std::uint16_t dataLength;
    char *data; // owned copy, right behind the record
    XID id;
};

int AddCookie(std::uint16_t dataLength, const char *data, XID id);
// Compares the data in time independent of where it differs.
int CheckCookie(std::uint16_t dataLength, const char *data, ClientPtr client, const char **reason);
int ResetCookies();
int CookieToId(std::uint16_t dataLength, const char *data);
int CookieFromId(XID id, std::uint16_t *dataLength, const char **data);
int RemoveCookie(std::uint16_t dataLength, const char *data);
int RemoveCookieById(XID id);
