// Request input and reply output: a client's input buffer, whole requests handed to the
// dispatch loop one at a time, fairness between clients, and buffered, padded output.
#pragma once

#include <csignal>
#include <cstdint>

#include <winsock.h>

#include "core/client.h"

// A connection's input: the bytes read and not yet consumed.
struct InputBuffer {
    InputBuffer *next;      // link in the spare list
    std::uint8_t *data;     // the block
    std::uint8_t *current;  // start of the request last returned (within data)
    long byteCount;         // bytes held from the start of data
    long lastRequestLength; // bytes of the request last returned
    long size;              // size of the block
};

// One block of a client's pending output; a chain, oldest bytes first.
struct OutputBuffer {
    OutputBuffer *next; // next of the chain, or link in the spare list
    long size;          // size of the block
    std::uint8_t *data;
    long byteCount; // bytes held, never above size
    int lbxRaw;     // 0 at creation; the low-bandwidth extension's flag
};

constexpr long BufferSize = 4096;
constexpr long BufferKeepLimit = 8192;        // larger buffers are freed, never kept as spares
constexpr long MaximumRequestBytes = 4194304; // 4 MiB, big requests included
constexpr long FairnessByteLimit = 16384;     // a turn's bytes before a change of opcode yields
// Back-pressure: a client whose unsent output (what its socket has not taken) is above this many
// bytes is not read from until the output has drained to at most this many. One reply larger
// than this still goes out whole: the limit only decides whether more requests are read.
constexpr long OutputHoldLimit = 1L << 20;
// A client held while work of its request goes on: bytes its input buffer may grow to when the
// server reads what the client sent meanwhile, to find its end behind them (see
// ClientConnectionEnded).
constexpr long HeldInputLimit = 1L << 20;

// End the current client's turn (cleared by the dispatch loop at the start of each turn).
extern volatile std::sig_atomic_t TimeToYield; // also set by signal handlers
// Some client has buffered output not yet flushed.
extern bool NewOutputPending;
// Output must be flushed before the next wait.
extern bool CriticalOutputPending;

// A fresh buffer with a BufferSize block, or null.
[[nodiscard]] InputBuffer *NewInputBuffer();
[[nodiscard]] OutputBuffer *NewOutputBuffer();

// The byte length of the next request (its start in client->requestBuffer), 0 when no whole
// request is there yet, -1 when the client must be closed. Applies the fairness rule.
[[nodiscard]] int ReadClientRequest(ClientPtr client);
// The default read routine (client->readRequest); results as ReadClientRequest.
[[nodiscard]] int ReadClientRequestStandard(ClientPtr client);
// Puts count bytes in front of the client's pending input; false when no room can be had.
[[nodiscard]] bool InjectClientRequest(ClientPtr client, const void *data, int count);
// The current request is returned again by the next read.
void RewindCurrentRequest(ClientPtr client);
// Resizes the buffer's block to size bytes, keeping what it holds and the current request's
// offset; false without memory.
[[nodiscard]] bool ResizeInputBuffer(InputBuffer *buffer, long size);
// The whole request after request (or after the current one when null) in the client's input,
// or null when it is not completely there or its length is not acceptable.
[[nodiscard]] std::uint8_t *PeekNextRequest(std::uint8_t *request, ClientPtr client);
// Makes a request returned by PeekNextRequest the current one; count requests were consumed.
void SkipPeekedRequests(std::uint8_t *request, ClientPtr client, int count);

// What ReplyCallback's callbacks get: a piece of output that belongs to a reply. dataLenBytes
// counts the piece with its padding; the last padBytes of it are not in replyData (zeros).
struct ReplyInfoRec {
    ClientPtr client;
    const void *replyData;
    int dataLenBytes;
    int padBytes;
    std::uint32_t bytesRemaining; // of the reply after this piece
    bool startOfReply;
};

// What SkippedRequestsCallback's callbacks get: the requests the look-ahead consumed, the
// first at request, in the client's byte order.
struct SkippedRequestInfoRec {
    std::uint8_t *request;
    ClientPtr client;
    int numskipped;
};

// Queues count bytes, padded with zeros to a multiple of 4: returns count, 0 for count 0, or
// -1 when the connection failed (the client is then marked for closing).
int WriteClientOutput(ClientPtr client, int count, const void *data);
// The flush routine of socket connections: writes the pending chain, then the extra data and
// its zero padding; returns extraCount or -1.
int FlushClientOutput(ClientPtr client, ClientConnection *connection, const void *extra,
                      int extraCount);
void FlushAllClients();
void FlushIfCriticalOutput();
void SetCriticalOutputPending();
// Some client's output could not all be written and waits for its socket.
[[nodiscard]] bool ClientOutputWaiting();
// Holds the requests of the connection on socket while the bytes of its unsent chain (null:
// none) are above OutputHoldLimit, and releases them once they are not. Called by the flush
// routines whenever the unsent output of a connection (a proxy link: its whole queue) has
// changed.
void UpdateOutputHold(SOCKET socket, const OutputBuffer *unsent);
// Whether the client's requests wait because its output has not drained (for a client on a
// proxy link: the link's).
[[nodiscard]] bool ClientHeldForOutput(ClientPtr client);
// On Win32s: writes the client's pending output again and again until none is left or the tick
// count reaches the deadline. Elsewhere does nothing (the socket wait writes it).
void FlushClientUntil(ClientPtr client, std::uint32_t deadline);
// A closing connection's buffers (kept as spares when possible).
void FreeConnectionBuffers(ClientConnection *connection);
// Frees every spare buffer (at a reset).
void FreeSpareBuffers();

// For the low-bandwidth extension, which shares one socket and its buffers between clients:
// a spare or new input buffer (null when memory is short) and its return (kept as a spare
// when small enough); the same for output buffers.
[[nodiscard]] InputBuffer *TakeInputBuffer();
void ReleaseInputBuffer(InputBuffer *buffer);
[[nodiscard]] OutputBuffer *TakeSpareOutputBuffer();
void ReleaseOutputBuffer(OutputBuffer *buffer);
// The connection's input buffer is no longer given away when its last request was read.
void ForgetReleasableConnection(ClientConnection *connection);
// Ends the current client's turn now.
void YieldClientTurn();
// Whether a whole request (or a malformed one) follows the current request in the client's
// input.
[[nodiscard]] bool ClientInputHasWholeRequest(ClientPtr client);
// The bytes the request begun in the client's input still lacks (its header's length less the
// bytes held); 0 when no request is begun, it is whole, or its length is bad. With held, the
// bytes of it held (0 then too).
[[nodiscard]] long ClientInputMissingBytes(ClientPtr client, long *held = nullptr);
// The byte length the next request in the client's input announces in a big-request header,
// when that is more than the server takes (MaximumRequestBytes); 0 otherwise (also while the
// header is not whole).
[[nodiscard]] std::uint64_t ClientInputOversizedRequest(ClientPtr client);
// The next request in the client's input when its header is whole and states a length the
// server refuses (the read that finds it ends the client), with *held the bytes of it held;
// null otherwise.
[[nodiscard]] const std::uint8_t *ClientInputRefusedRequest(ClientPtr client, long *held);
// Drops up to *remaining bytes of the client's input from its next request on, reading the
// connection as they come, and counts them off *remaining: 1 when all are dropped, 0 when the
// rest has not come yet (the client's turn ends), -1 when the connection is gone.
[[nodiscard]] int DiscardClientInput(ClientPtr client, std::uint64_t *remaining);
// A failed write: the connection is shut down and the client marked for closing.
void BreakClientConnection(ClientPtr client);
