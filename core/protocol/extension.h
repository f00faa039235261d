// The extension registry: every protocol extension registers here at each server generation
// and gets a major opcode (128 and up), a range of event codes (from 64) and a range of error
// codes (from 128). At the end of a generation all are closed, last registered first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/client.h"

struct ExtensionEntry;

// Called with the entry at the end of the generation, before the entry is freed.
using ExtensionCloseDownProc = void (*)(ExtensionEntry *extension);
// The minor opcode of the client's current request, for error events.
using MinorOpcodeProc = std::uint16_t (*)(ClientPtr client);

struct ExtensionEntry {
    int index; // position in ExtensionList (0: the first registered)
    ExtensionCloseDownProc closeDown;
    char *name;      // own copy, NUL-terminated, at most 255 bytes
    int majorOpcode; // 128 + index
    int firstEvent;  // event codes [firstEvent, endEvent); both 0: none
    int endEvent;
    int firstError; // error codes [firstError, endError); both 0: none
    int endError;
    int aliasCount;         // further names QueryExtension answers to
    char **aliases;         // own copies; null when aliasCount is 0
    void *extensionPrivate; // the extension's own data
    MinorOpcodeProc minorOpcode;
    bool reserved; // a held slot: no name, unseen by clients, its major BadRequest
};

constexpr int EXTENSION_BASE = 128;       // first major opcode
constexpr int EXTENSION_EVENT_BASE = 64;  // first extension event code
constexpr int LAST_EVENT = 128;           // event codes stay below this
constexpr int EXTENSION_ERROR_BASE = 128; // first extension error code
constexpr int LAST_ERROR = 255;           // error codes stay below this
constexpr int MAXEXTENSIONS = 128;

// The registered extensions in registration order (ExtensionCount entries), and the next free
// event and error codes; all reset by CloseDownExtensions.
extern ExtensionEntry **ExtensionList;
extern int ExtensionCount;
extern int NextExtensionEvent;
extern int NextExtensionError;

// Registers an extension and prepares the protocol trace for its major opcode. The entry, or
// null when refused (a missing procedure, event or error codes exhausted, no memory); a refusal
// changes nothing and requests to the unassigned major stay BadRequest.
[[nodiscard]] ExtensionEntry *AddExtensions(const char *name, int numEvents, int numErrors,
                                            RequestProc mainProc, RequestProc swappedMainProc,
                                            ExtensionCloseDownProc closeDownProc,
                                            MinorOpcodeProc minorOpcodeProc);
// Holds the next major opcode and a block of event and error codes for an extension this build
// does not offer yet, so that the extensions registered after it keep their numbers. The slot
// is invisible to QueryExtension and ListExtensions and its major answers BadRequest. The
// entry, or null when refused as AddExtensions refuses.
ExtensionEntry *ReserveExtensionSlot(int numEvents, int numErrors);
// The registration proper, without the trace preparation.
[[nodiscard]] ExtensionEntry *CreateExtensionEntry(const char *name, int numEvents, int numErrors,
                                                   RequestProc mainProc,
                                                   RequestProc swappedMainProc,
                                                   ExtensionCloseDownProc closeDownProc,
                                                   MinorOpcodeProc minorOpcodeProc);
// The second byte of the current request: the minor opcode as most extensions encode it.
std::uint16_t StandardMinorOpcode(ClientPtr client);
// 0 for a core request or a major no extension has; else the extension's minor opcode.
std::uint16_t MinorOpcodeOfRequest(ClientPtr client);
// Accepted and ignored.
void DeclareExtensionFlag(const char *name, bool flag);
// Closes every extension, last registered first, frees the registry, and gives majors 128-255
// back to ProcBadRequest in every request table.
void CloseDownExtensions();

// The first extension in registration order whose name or one of whose aliases is exactly
// these length bytes (case matters), or null. What QueryExtension answers from.
[[nodiscard]] ExtensionEntry *LookupExtension(const char *name, std::size_t length);
// What QueryExtension answers: present with the extension's numbers, or all zero.
struct QueryExtensionAnswer {
    bool present;
    std::uint8_t majorOpcode;
    std::uint8_t firstEvent;
    std::uint8_t firstError;
};
// The QueryExtension request of the client (already in the server's byte order): BadLength
// unless its length is 2 + (name length + 3) / 4 units; else Success with the answer.
[[nodiscard]] int AnswerQueryExtension(ClientPtr client, QueryExtensionAnswer *answer);
// The ListExtensions data: for each extension in registration order its name as a counted
// string (length byte, bytes), then its aliases last first. ExtensionNamesLength gives the
// number of names in *count and returns the data's byte length (unpadded);
// WriteExtensionNames writes that many bytes to data.
[[nodiscard]] std::size_t ExtensionNamesLength(int *count);
void WriteExtensionNames(std::uint8_t *data);

// Owned by the dispatch loop (request tables) and the protocol trace; the registry installs
// and clears the extension majors in them.
extern RequestProc ProcVector[256];
extern RequestProc SwappedProcVector[256];
extern RequestProc TraceVector[256];      // TraceRequest where a handler exists
extern RequestProc TraceSavedVector[256]; // the real handlers while the trace runs
extern int traceMode;                     // 0: the trace is off
int ProcBadRequest(ClientPtr client);
int TraceRequest(ClientPtr client);
int TraceUnknownRequest(ClientPtr client);
