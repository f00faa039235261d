// The dispatch loop and its request tables: each generation's loop that waits for input, runs
// the ready clients' requests through their tables, turns failures into error events and
// flushes output, until a reset or terminate request ends it.
#pragma once

#include <csignal>
#include <cstdint>

#include "core/client.h"

struct ProtocolEvent; // a 32-byte X11 event

// Bits of DispatchException.
constexpr int DispatchReset = 1;          // end the generation and start another
constexpr int DispatchTerminate = 2;      // end the server
constexpr int DispatchPriorityChange = 4; // a client's priority changed

// Non-zero ends the dispatch loop; also set from signal handlers.
extern volatile std::sig_atomic_t DispatchException;

// Values of GrabState.
constexpr int GrabNone = 0;
constexpr int GrabActive = 1;
constexpr int GrabKickout = 2; // a server grab began in this round: the round ends

extern int GrabState;

// The clients waiting for the server grab to end, one bit per client index (suspended by their
// GrabServer, resumed when the grab ends).
[[nodiscard]] bool IsGrabWaiter(int index);
void SetGrabWaiter(int index);
void ClearGrabWaiter(int index);

// The call data of ServerGrabCallback.
constexpr int ServerGrabbed = 0;
constexpr int ServerUngrabbed = 1;
constexpr int ClientPervious = 2;   // the client is no longer immune to server grabs
constexpr int ClientImpervious = 3; // the client is served through other clients' grabs
struct ServerGrabInfoRec {
    ClientPtr client;
    int grabState; // one of the four above
};
// Ends the server grab client held (by UngrabServer or by closing). Every waiter is resumed:
// each runs its GrabServer again and suspends again when another client won; resuming only
// one would leave the others waiting for ever should that one be closed first.
void ReleaseServerGrab(ClientPtr client);
// The client whose requests are being run; null between turns.
extern ClientPtr RequestingClient;

// The request tables. ProcVector and SwappedProcVector (256 entries, by major opcode) are
// declared with the extension registry, which installs the extension majors.
extern RequestProc ProcVector[256];
extern RequestProc SwappedProcVector[256];
// The table of a client before its connection is set up: {none, ProcInitialConnection,
// ProcEstablishConnection}.
extern RequestProc InitialVector[3];

// Swaps an event into the other byte order: writes to, leaves from unchanged.
using EventSwapProc = void (*)(const ProtocolEvent *from, ProtocolEvent *to);
// Reply swappers by major opcode; the entries without one are NotImplementedReply.
extern ReplySwapProc ReplySwapVector[256];
// Event swappers by event code (bit 7 clear): 0 the error swapper, 2 to 34 the core events,
// the others NotImplementedEvent until an extension installs its own.
extern EventSwapProc EventSwapVector[128];

// The error event of the protocol: 32 bytes, unused bytes zero.
struct xError {
    std::uint8_t type; // 0
    std::uint8_t errorCode;
    std::uint16_t sequenceNumber;
    std::uint32_t resourceID; // the offending value
    std::uint16_t minorCode;
    std::uint8_t majorCode;
    std::uint8_t pad[21];
};
static_assert(sizeof(xError) == 32);

// Runs the client's current request of length bytes through its request table: BadLength for
// a request longer than the dispatch limit (4194300 bytes), else the handler's result.
[[nodiscard]] int DispatchOneRequest(ClientPtr client, long length);
// Fills an error event for the client's current sequence number (unused bytes zero).
void BuildErrorEvent(xError *error, ClientPtr client, unsigned majorCode, unsigned minorCode,
                     XID resourceId, int errorCode);

// Runs the request loop of one generation; returns when DispatchException is set. Closes every
// client on the way out and clears the reset bit (the terminate bit stays for ServerMain).
void Dispatch();
// Fills the empty entries of the request, reply-swap and event-swap tables and prepares the
// protocol trace's tables. Once, in the first generation, before any extension registers.
void InitProcVectors();

// The 32-byte error event of the client's current sequence number, written through
// WriteEventsToClient.
void SendErrorToClient(ClientPtr client, unsigned majorCode, unsigned minorCode, XID resourceId,
                       int errorCode);

// Writes events unconditionally (byte-swapped for a swapped client, traced while the protocol
// trace is on).
void WriteEventsToClient(ClientPtr client, int count, const ProtocolEvent *events);
// The reply path: the reply's fixed part (size bytes, in the server's byte order; the caller's
// temporary) is recorded by the protocol trace, then written as it stands or, for a swapped
// client, through ReplySwapVector at the current request's major opcode.
void WriteReplyToClient(ClientPtr client, int size, void *reply);

// Fatal "Not implemented": the default entries of the reply- and event-swap tables.
[[noreturn]] void NotImplemented();
void NotImplementedReply(ClientPtr client, int size, void *reply);
void NotImplementedEvent(const ProtocolEvent *from, ProtocolEvent *to);

// Core request handlers, swapped entries and reply swappers installed by InitProcVectors.
int ProcBadRequest(ClientPtr client);
int ProcNoOperation(ClientPtr client);
int ProcGetInputFocus(ClientPtr client);
int ProcInternAtom(ClientPtr client);
int ProcGetAtomName(ClientPtr client);
