#include "os/io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/assert.h"
#include "core/callback.h"
#include "core/protocol/byte_order.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/windows_names.h" // Yield is ours
#include "os/xtrans.h"
#include "wire/header.h"

volatile std::sig_atomic_t TimeToYield = 0;
bool NewOutputPending = false;
bool CriticalOutputPending = false;

namespace {

// Winsock's "would block" and "message too long"; the host's are EAGAIN and EMSGSIZE.
constexpr int WsaWouldBlock = 10035;
constexpr int WsaMessageSize = 10040;

InputBuffer *spareInput = nullptr;
OutputBuffer *spareOutput = nullptr;
// A connection whose input became empty when its last request was returned; the next read for
// another client takes its buffer away.
ClientConnection *releasableConnection = nullptr;
// Requests and bytes returned in the current turn, and the last major opcode (all clients).
int turnCount = 0;
long turnBytes = 0;
ClientPtr turnClient = nullptr; // whose turn the byte total counts
std::uint8_t lastMajor = 0;

// An interrupted call is tried again later, as one that would block.
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == WsaWouldBlock || error == EINTR;
}

bool MessageTooLong(int error) {
    return error == EMSGSIZE || error == WsaMessageSize;
}

constexpr long PadLength(long count) {
    return (4 - (count & 3)) & 3;
}

// Requests come in the client's byte order: 'l' (the server's) is least significant first.
// The 16-bit length of the request header at p.
std::uint32_t HeaderLength(const std::uint8_t *p, bool swapped) {
    const auto header = wire::header::Request::Read(p);
    return swapped ? ByteSwap16(header.length) : header.length;
}

// The 32-bit length of the big request header at p.
std::uint32_t BigHeaderLength(const std::uint8_t *p, bool swapped) {
    const auto header = wire::header::BigRequest::Read(p);
    return swapped ? ByteSwap32(header.length) : header.length;
}

// What the header of a request says about its length.
enum class LengthStatus {
    HeaderMissing, // fewer header bytes held than the length needs
    Valid,
    Invalid, // a big length below 2 units or above MaximumRequestBytes
};

struct RequestLength {
    LengthStatus status;
    long headerBytes; // bytes needed to know the length (4, or 8 for a big request)
    long bytes;       // the whole request, with its header
    std::uint32_t units;
    bool big;
};

// The length of the request at p with available bytes held behind p. A 16-bit length of 0
// means a big request only for a client that enabled big requests; otherwise it is read as a
// 4-byte request (the handler rejects its length). On a proxy's connection the proxy's
// framing may give the length instead.
RequestLength ExamineRequest(const std::uint8_t *p, long available, ClientPtr client) {
    if (available < 4) {
        return {LengthStatus::HeaderMissing, 4, 0, 0, false};
    }
    std::uint32_t units = HeaderLength(p, client->swapped);
    if (units != 0 || !client->big_requests) {
        if (client->osPrivate != nullptr && client->osPrivate->proxy != nullptr) {
            long needed = 4;
            const long framed = proxyConnectionHooks.requestBytes(client, p, available, &needed);
            if (available < needed) {
                return {LengthStatus::HeaderMissing, needed, 0, 0, false};
            }
            if (framed < 0 || framed > MaximumRequestBytes || framed % 4 != 0) {
                return {LengthStatus::Invalid, needed, 0, units, false};
            }
            if (framed > 0) {
                return {LengthStatus::Valid, needed, framed, static_cast<std::uint32_t>(framed / 4),
                        false};
            }
        }
        return {LengthStatus::Valid, 4, units == 0 ? 4 : static_cast<long>(units) * 4, units,
                false};
    }
    if (available < 8) {
        return {LengthStatus::HeaderMissing, 8, 0, 0, true};
    }
    units = BigHeaderLength(p, client->swapped);
    std::uint64_t bytes = std::uint64_t{units} * 4;
    if (units < 2 || bytes > static_cast<std::uint64_t>(MaximumRequestBytes)) {
        return {LengthStatus::Invalid, 8, 0, units, true};
    }
    return {LengthStatus::Valid, 8, static_cast<long>(bytes), units, true};
}

void Yield() {
    TimeToYield = 1;
    turnCount = 0;
}

void YieldWithoutInput(ClientConnection *connection) {
    Yield();
    SocketSetRemove(ClientsWithPendingInput, connection->socket);
}

void DropTurn() {
    turnCount = 0;
}

long HeldFromCurrent(const InputBuffer *buffer) {
    return buffer->byteCount - (buffer->current - buffer->data);
}

void RecycleInputBuffer(InputBuffer *buffer) {
    if (buffer->size <= BufferKeepLimit) {
        buffer->current = buffer->data;
        buffer->byteCount = 0;
        buffer->lastRequestLength = 0;
        buffer->next = spareInput;
        spareInput = buffer;
    } else {
        ServerFree(buffer->data);
        ServerFree(buffer);
    }
}

void RecycleOutputBuffer(OutputBuffer *buffer) {
    if (buffer->size <= BufferKeepLimit) {
        buffer->byteCount = 0;
        buffer->next = spareOutput;
        spareOutput = buffer;
    } else {
        ServerFree(buffer->data);
        ServerFree(buffer);
    }
}

OutputBuffer *TakeOutputBuffer() {
    if (spareOutput != nullptr) {
        OutputBuffer *buffer = spareOutput;
        spareOutput = buffer->next;
        buffer->next = nullptr;
        buffer->byteCount = 0;
        return buffer;
    }
    return NewOutputBuffer();
}

// Steps shared by reading and inserting: take the releasable connection's buffer away and
// make sure this connection has one. False when none can be had.
bool PrepareInput(ClientConnection *connection) {
    if (releasableConnection != nullptr && releasableConnection != connection) {
        if (releasableConnection->input != nullptr) {
            RecycleInputBuffer(releasableConnection->input);
            releasableConnection->input = nullptr;
        }
    }
    releasableConnection = nullptr;
    if (connection->input == nullptr) {
        if (spareInput != nullptr) {
            connection->input = spareInput;
            spareInput = spareInput->next;
            connection->input->next = nullptr;
        } else {
            connection->input = NewInputBuffer();
        }
    }
    return connection->input != nullptr;
}

// Reads what the connection has into the free room after the buffer's bytes and counts it in:
// the count read; 0 when nothing has come yet (the client's turn ends without input); -1 when
// the connection is gone or failed.
int ReadIntoBuffer(ClientConnection *connection, InputBuffer *buffer) {
    if (connection->transport == nullptr) {
        return -1;
    }
    const long room = buffer->size - buffer->byteCount;
    const int wanted = static_cast<int>(room < INT_MAX ? room : INT_MAX);
    char *into = reinterpret_cast<char *>(buffer->data + buffer->byteCount);
    int got;
    int error;
    LbxProxy *proxy = connection->proxy;
    if (proxy != nullptr && proxyConnectionHooks.readStream(
                                proxy, reinterpret_cast<std::uint8_t *>(into), wanted, &got)) {
        // A compressed link: the stream unpacked its packets into the block.
        error = WSAGetLastError();
    } else {
        got = _XSERVTransRead(connection->transport, into, wanted);
        error = errno;
    }
    if (got < 0 && WouldBlock(error)) {
        YieldWithoutInput(connection);
        return 0;
    }
    if (got <= 0) {
        return -1;
    }
    buffer->byteCount += got;
    return got;
}

// A failed write: the connection is shut down and no longer read or written. Its descriptor
// stays open until the connection is closed, so no new client can be given the same socket
// while this one is still known by it.
void BreakConnection(ClientPtr client, ClientConnection *connection) {
    if (connection->transport != nullptr) {
        _XSERVTransDisconnect(connection->transport);
        connection->brokenTransport = connection->transport;
        connection->transport = nullptr;
    }
    MarkClientException(client);
    // Its output will never drain: it is read again, which finds the connection gone and
    // closes the client.
    SocketSetRemove(ClientsHeldForOutput, connection->socket);
}

} // namespace

InputBuffer *TakeInputBuffer() {
    if (spareInput != nullptr) {
        InputBuffer *buffer = spareInput;
        spareInput = buffer->next;
        buffer->next = nullptr;
        return buffer;
    }
    return NewInputBuffer();
}

void ReleaseInputBuffer(InputBuffer *buffer) {
    RecycleInputBuffer(buffer);
}

OutputBuffer *TakeSpareOutputBuffer() {
    return TakeOutputBuffer();
}

void ReleaseOutputBuffer(OutputBuffer *buffer) {
    RecycleOutputBuffer(buffer);
}

void ForgetReleasableConnection(ClientConnection *connection) {
    if (releasableConnection == connection) {
        releasableConnection = nullptr;
    }
}

void YieldClientTurn() {
    Yield();
}

namespace {

// The start of the client's next request in its input (null without an input buffer), with
// *available the bytes of it held.
const std::uint8_t *NextHeldRequest(ClientPtr client, long *available) {
    ClientConnection *connection = client->osPrivate;
    InputBuffer *buffer = connection != nullptr ? connection->input : nullptr;
    if (buffer == nullptr) {
        *available = 0;
        return nullptr;
    }
    const std::uint8_t *start = buffer->current + buffer->lastRequestLength;
    *available = buffer->byteCount - (start - buffer->data);
    return start;
}

} // namespace

bool ClientInputHasWholeRequest(ClientPtr client) {
    long available = 0;
    const std::uint8_t *start = NextHeldRequest(client, &available);
    if (start == nullptr) {
        return false;
    }
    RequestLength length = ExamineRequest(start, available, client);
    return length.status == LengthStatus::Invalid ||
           (length.status == LengthStatus::Valid && length.bytes <= available);
}

long ClientInputMissingBytes(ClientPtr client, long *held) {
    if (held != nullptr) {
        *held = 0;
    }
    long available = 0;
    const std::uint8_t *start = NextHeldRequest(client, &available);
    if (start == nullptr || available <= 0) {
        return 0;
    }
    RequestLength length = ExamineRequest(start, available, client);
    if (length.status != LengthStatus::Valid || length.bytes <= available) {
        return 0;
    }
    if (held != nullptr) {
        *held = available;
    }
    return length.bytes - available;
}

std::uint64_t ClientInputOversizedRequest(ClientPtr client) {
    long available = 0;
    const std::uint8_t *start = NextHeldRequest(client, &available);
    if (start == nullptr || !client->big_requests ||
        available < static_cast<long>(wire::header::BigRequest::kSize) ||
        HeaderLength(start, client->swapped) != 0) {
        return 0;
    }
    const std::uint64_t bytes = std::uint64_t{BigHeaderLength(start, client->swapped)} * 4;
    return bytes > static_cast<std::uint64_t>(MaximumRequestBytes) ? bytes : 0;
}

const std::uint8_t *ClientInputRefusedRequest(ClientPtr client, long *held) {
    *held = 0;
    long available = 0;
    const std::uint8_t *start = NextHeldRequest(client, &available);
    if (start == nullptr ||
        ExamineRequest(start, available, client).status != LengthStatus::Invalid) {
        return nullptr;
    }
    *held = available;
    return start;
}

int DiscardClientInput(ClientPtr client, std::uint64_t *remaining) {
    ClientConnection *connection = client->osPrivate;
    if (!PrepareInput(connection)) {
        return -1;
    }
    InputBuffer *buffer = connection->input;
    for (;;) {
        buffer->current += buffer->lastRequestLength;
        buffer->lastRequestLength = 0;
        const long held = HeldFromCurrent(buffer);
        if (static_cast<std::uint64_t>(held) >= *remaining) {
            buffer->current += static_cast<long>(*remaining);
            *remaining = 0;
            return 1;
        }
        *remaining -= static_cast<std::uint64_t>(held);
        buffer->current = buffer->data;
        buffer->byteCount = 0;
        if (const int got = ReadIntoBuffer(connection, buffer); got <= 0) {
            return got;
        }
    }
}

void BreakClientConnection(ClientPtr client) {
    BreakConnection(client, client->osPrivate);
}

namespace {

// A zeroed buffer record with a block of BufferSize bytes; null when either cannot be had.
template <class Buffer> Buffer *NewBuffer() {
    auto *buffer = static_cast<Buffer *>(ServerAllocZeroed(sizeof(Buffer)));
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->data = static_cast<std::uint8_t *>(ServerAlloc(BufferSize));
    if (buffer->data == nullptr) {
        ServerFree(buffer);
        return nullptr;
    }
    buffer->size = BufferSize;
    return buffer;
}

} // namespace

InputBuffer *NewInputBuffer() {
    InputBuffer *buffer = NewBuffer<InputBuffer>();
    if (buffer != nullptr) {
        buffer->current = buffer->data;
    }
    return buffer;
}

OutputBuffer *NewOutputBuffer() {
    return NewBuffer<OutputBuffer>();
}

bool ResizeInputBuffer(InputBuffer *buffer, long size) {
    long offset = buffer->current - buffer->data;
    auto *data = static_cast<std::uint8_t *>(ServerRealloc(buffer->data, size));
    if (data == nullptr) {
        return false;
    }
    buffer->data = data;
    buffer->current = data + offset;
    buffer->size = size;
    return true;
}

int ReadClientRequestStandard(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (!PrepareInput(connection)) {
        DropTurn();
        return -1;
    }
    InputBuffer *buffer = connection->input;

    buffer->current += buffer->lastRequestLength;
    long gotnow = HeldFromCurrent(buffer);

    RequestLength length = ExamineRequest(buffer->current, gotnow, client);
    if (length.status == LengthStatus::Invalid) {
        // The refused request stays the next one in the input.
        buffer->lastRequestLength = 0;
        DropTurn();
        return -1;
    }
    long needed = length.status == LengthStatus::HeaderMissing ? length.headerBytes : length.bytes;

    if (gotnow < needed) {
        buffer->lastRequestLength = 0;
        if (needed > MaximumRequestBytes) {
            DropTurn();
            return -1;
        }
        if (gotnow == 0 || needed > buffer->size - (buffer->current - buffer->data)) {
            // Start the request at the block's start, and make the block hold it whole.
            if (gotnow > 0 && buffer->current != buffer->data) {
                std::memmove(buffer->data, buffer->current, static_cast<std::size_t>(gotnow));
            }
            buffer->current = buffer->data;
            buffer->byteCount = gotnow;
            if (needed > buffer->size && !ResizeInputBuffer(buffer, needed)) {
                DropTurn();
                return -1;
            }
        }
        const int got = ReadIntoBuffer(connection, buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            DropTurn();
            return -1;
        }
        gotnow += got;
        if (buffer->size > BufferKeepLimit && buffer->byteCount < BufferSize &&
            needed < BufferSize) {
            // A small request after a big one: give the memory back.
            if (!ResizeInputBuffer(buffer, BufferSize)) {
                DropTurn();
                return -1;
            }
        }
        if (length.status == LengthStatus::HeaderMissing) {
            length = ExamineRequest(buffer->current, gotnow, client);
            if (length.status == LengthStatus::Invalid) {
                DropTurn();
                return -1;
            }
            needed =
                length.status == LengthStatus::HeaderMissing ? length.headerBytes : length.bytes;
        }
        if (gotnow < needed) {
            YieldWithoutInput(connection);
            return 0;
        }
    }

    client->req_len = length.units;
    buffer->lastRequestLength = needed;

    // Is the next request already whole? A malformed one counts as there, so that the next
    // read finds it and closes the client instead of waiting for bytes that may never come.
    long after = gotnow - needed;
    RequestLength next = ExamineRequest(buffer->current + needed, after, client);
    if (after >= 4 && (next.status == LengthStatus::Invalid ||
                       (next.status == LengthStatus::Valid && next.bytes <= after))) {
        SocketSetAdd(ClientsWithPendingInput, connection->socket);
    } else {
        YieldWithoutInput(connection);
        if (after == 0) {
            releasableConnection = connection;
        }
    }

    if (++turnCount >= 10) {
        Yield();
    }

    if (length.big) {
        // The handler sees an ordinary 4-byte header followed by the data.
        constexpr long extra = wire::header::BigRequest::kSize - wire::header::Request::kSize;
        std::memmove(buffer->current + extra, buffer->current, wire::header::Request::kSize);
        buffer->current += extra;
        buffer->lastRequestLength -= extra;
        client->req_len -= extra / 4;
    }

    client->requestBuffer = buffer->current;
    return static_cast<int>(buffer->lastRequestLength);
}

int ReadClientRequest(ClientPtr client) {
    // A client whose output has not drained gets no further request, even one already
    // buffered, until it reads: its requests wait, and nothing more is made for it.
    if (ClientHeldForOutput(client)) {
        Yield();
        return 0;
    }
    // The byte total counts the whole turn: the reader's own yields at the end of its
    // buffered input (which the same-opcode rule may cancel) do not restart it.
    bool newTurn = turnCount == 0 || client != turnClient;
    turnClient = client;
    int result = client->readRequest(client);
    if (result <= 0 || client->osPrivate == nullptr || client->osPrivate->input == nullptr) {
        return result;
    }
    const std::uint8_t major = wire::header::Request::Read(client->requestBuffer).major_opcode;
    // A client repeating one request type keeps its turn.
    if (TimeToYield != 0 && major == lastMajor) {
        TimeToYield = 0;
    }
    if (newTurn) {
        turnBytes = 0;
    }
    turnBytes += result;
    turnCount = 1;
    if (turnBytes >= FairnessByteLimit) {
        turnBytes = 0;
        if (major != lastMajor) {
            Yield();
        }
    }
    lastMajor = major;
    return result;
}

bool InjectClientRequest(ClientPtr client, const void *data, int count) {
    TX_ASSERT(count >= 0);
    ClientConnection *connection = client->osPrivate;
    if (!PrepareInput(connection)) {
        return false;
    }
    InputBuffer *buffer = connection->input;
    buffer->current += buffer->lastRequestLength;
    buffer->lastRequestLength = 0;
    long gotnow = HeldFromCurrent(buffer);
    if (gotnow + count > buffer->size && !ResizeInputBuffer(buffer, gotnow + count)) {
        return false;
    }
    if (buffer->current - buffer->data < count) {
        std::memmove(buffer->data + count, buffer->current, static_cast<std::size_t>(gotnow));
        buffer->current = buffer->data + count;
        buffer->byteCount = count + gotnow;
    }
    buffer->current -= count;
    std::memcpy(buffer->current, data, static_cast<std::size_t>(count));
    long held = gotnow + count;
    if (held >= 4 &&
        static_cast<long>(HeaderLength(buffer->current, client->swapped)) * 4 <= held) {
        SocketSetAdd(ClientsWithPendingInput, connection->socket);
    } else {
        YieldWithoutInput(connection);
    }
    return true;
}

void RewindCurrentRequest(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    // A proxied client waits for its turn on the link again; a request of its that lies in the
    // link's input is kept as its own.
    if (proxyConnectionHooks.rewindRequest(client)) {
        return;
    }
    InputBuffer *buffer = connection->input;
    if (releasableConnection == connection) {
        releasableConnection = nullptr;
    }
    if (buffer == nullptr) {
        return;
    }
    // Only a request that was returned (and not rewound since) can have a moved header.
    bool returned = buffer->lastRequestLength != 0;
    buffer->lastRequestLength = 0;
    long gotnow = HeldFromCurrent(buffer);
    if (gotnow < 4) {
        YieldWithoutInput(connection);
        return;
    }
    if (returned && client->big_requests && HeaderLength(buffer->current, client->swapped) == 0 &&
        buffer->current - buffer->data >= 4) {
        // Restore the 8-byte header; its length counts the 4 bytes it adds back.
        constexpr long extra = wire::header::BigRequest::kSize - wire::header::Request::kSize;
        std::memmove(buffer->current - extra, buffer->current, wire::header::Request::kSize);
        buffer->current -= extra;
        gotnow += extra;
        auto header = wire::header::BigRequest::Read(buffer->current);
        header.length = client->req_len + 1;
        if (client->swapped) {
            header.length = ByteSwap32(header.length);
        }
        std::memcpy(buffer->current, &header, sizeof header);
    }
    RequestLength length = ExamineRequest(buffer->current, gotnow, client);
    if (length.status == LengthStatus::Valid && length.bytes <= gotnow) {
        if (SocketSetContains(ServedClients, connection->socket)) {
            SocketSetAdd(ClientsWithPendingInput, connection->socket);
        } else {
            SocketSetAdd(SuspendedClientsWithInput, connection->socket);
        }
        Yield();
    } else {
        YieldWithoutInput(connection);
    }
}

std::uint8_t *PeekNextRequest(std::uint8_t *request, ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    InputBuffer *buffer = connection != nullptr ? connection->input : nullptr;
    if (buffer == nullptr) {
        return nullptr;
    }
    std::uint8_t *end = buffer->data + buffer->byteCount;
    std::uint8_t *candidate;
    if (request != nullptr) {
        if (request < buffer->data || request >= end) {
            return nullptr;
        }
        RequestLength length = ExamineRequest(request, end - request, client);
        if (length.status != LengthStatus::Valid || length.bytes > end - request) {
            return nullptr;
        }
        candidate = request + length.bytes;
    } else {
        std::uint64_t offset = static_cast<std::uint64_t>(buffer->current - buffer->data) +
                               std::uint64_t{client->req_len} * 4;
        if (offset > static_cast<std::uint64_t>(buffer->byteCount)) {
            return nullptr;
        }
        candidate = buffer->data + offset;
    }
    long available = end - candidate;
    if (available < 4) {
        return nullptr;
    }
    // Only well-formed requests are offered to the look-ahead.
    if (HeaderLength(candidate, client->swapped) == 0 && !client->big_requests) {
        return nullptr;
    }
    RequestLength length = ExamineRequest(candidate, available, client);
    if (length.status != LengthStatus::Valid || length.bytes > available) {
        return nullptr;
    }
    return candidate;
}

void SkipPeekedRequests(std::uint8_t *request, ClientPtr client, int count) {
    ClientConnection *connection = client->osPrivate;
    InputBuffer *buffer = connection->input;
    std::uint8_t *end = buffer->data + buffer->byteCount;
    TX_ASSERT(request >= buffer->data && request < end);
    RequestLength length = ExamineRequest(request, end - request, client);
    TX_ASSERT(length.status == LengthStatus::Valid && length.bytes <= end - request);
    if (SkippedRequestsCallback != nullptr) {
        SkippedRequestInfoRec info{request, client, count};
        CallCallbacks(&SkippedRequestsCallback, &info);
    }
    client->sequence += count;
    buffer->current = request;
    buffer->lastRequestLength = length.bytes;
    if (request + length.bytes == end) {
        releasableConnection = connection;
        YieldWithoutInput(connection);
    }
}

int WriteClientOutput(ClientPtr client, int count, const void *data) {
    TX_ASSERT(count >= 0);
    if (count == 0) {
        return 0;
    }
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr) {
        return -1;
    }
    if (connection->output == nullptr) {
        connection->output = TakeOutputBuffer();
        if (connection->output == nullptr) {
            BreakConnection(client, connection);
            return -1;
        }
    }
    OutputBuffer *head = connection->output;
    long pad = PadLength(count);
    if (ReplyCallback != nullptr) {
        const auto total = static_cast<std::uint32_t>(count + pad);
        if (client->replyBytesRemaining != 0) {
            client->replyBytesRemaining -= std::min(client->replyBytesRemaining, total);
            ReplyInfoRec info{client,
                              data,
                              count + static_cast<int>(pad),
                              static_cast<int>(pad),
                              client->replyBytesRemaining,
                              false};
            CallCallbacks(&ReplyCallback, &info);
        } else if (client->sequence > 0 && count >= 8 &&
                   wire::header::Reply::Read(data).response_type == 1) {
            std::uint32_t length = wire::header::Reply::Read(data).length;
            if (client->swapped) {
                length = __builtin_bswap32(length);
            }
            // 64 bits: a reply's length field can announce more than 32 bits hold.
            const std::uint64_t whole = std::uint64_t{length} * 4 + 32;
            client->replyBytesRemaining =
                whole > total
                    ? static_cast<std::uint32_t>(std::min<std::uint64_t>(whole - total, UINT32_MAX))
                    : 0;
            ReplyInfoRec info{client,
                              data,
                              count + static_cast<int>(pad),
                              static_cast<int>(pad),
                              client->replyBytesRemaining,
                              true};
            CallCallbacks(&ReplyCallback, &info);
        }
    }
    if (head->next == nullptr && head->byteCount + count + pad <= head->size) {
        NewOutputPending = true;
        SocketSetAdd(OutputPendingClients, connection->socket);
        std::memcpy(head->data + head->byteCount, data, static_cast<std::size_t>(count));
        std::memset(head->data + head->byteCount + count, 0, static_cast<std::size_t>(pad));
        head->byteCount += count + pad;
        return count;
    }
    SocketSetRemove(OutputPendingClients, connection->socket);
    // Other clients' buffered output must still be flushed by the next flush of all clients.
    if (SocketSetIsEmpty(OutputPendingClients)) {
        CriticalOutputPending = false;
        NewOutputPending = false;
    }
    return connection->flushRoutine(client, connection, data, count);
}

int FlushClientOutput(ClientPtr client, ClientConnection *connection, const void *extra,
                      int extraCount) {
    static const std::uint8_t zeros[3] = {0, 0, 0};
    if (connection->output == nullptr) {
        return 0;
    }
    TX_ASSERT(extraCount >= 0);
    const auto *extraBytes = static_cast<const std::uint8_t *>(extra);
    const long pad = PadLength(extraCount);
    long written = 0;      // bytes of the head buffer already written
    long extraWritten = 0; // bytes of the extra data and its pad already written
    long chunk = LONG_MAX; // at most this many bytes per write

    for (;;) {
        OutputBuffer *head = connection->output;
        bool last = head->next == nullptr;
        TransportPiece pieces[TRANSPORT_MAX_PIECES];
        int count = 0;
        long total = 0;
        auto addPiece = [&](const void *bytes, long length) {
            length = length < chunk - total ? length : chunk - total;
            if (length > 0) {
                pieces[count++] = {bytes, static_cast<unsigned long>(length)};
                total += length;
            }
        };
        addPiece(head->data + written, head->byteCount - written);
        if (last) {
            if (extraWritten < extraCount) {
                addPiece(extraBytes + extraWritten, extraCount - extraWritten);
            }
            long padWritten = extraWritten > extraCount ? extraWritten - extraCount : 0;
            addPiece(zeros, pad - padWritten);
        }
        if (total == 0) {
            if (!last) {
                // An empty buffer within the chain.
                connection->output = head->next;
                RecycleOutputBuffer(head);
                written = 0;
                continue;
            }
            break;
        }

        errno = 0;
        int n = connection->transport != nullptr
                    ? TransportWritev(connection->transport, pieces, count)
                    : -1;
        if (n > 0) {
            long headPart = head->byteCount - written;
            if (n >= headPart) {
                written = head->byteCount;
                extraWritten += n - headPart;
                if (!last) {
                    connection->output = head->next;
                    RecycleOutputBuffer(head);
                    written = 0;
                }
            } else {
                written += n;
            }
            chunk = LONG_MAX;
            continue;
        }
        int error = connection->transport != nullptr ? errno : EBADF;
        if (n == 0 || WouldBlock(error) || (MessageTooLong(error) && total == 1)) {
            // Write-blocked: keep what was not written, in order, behind the rest of the chain.
            SocketSetAdd(WriteBlockedClients, connection->socket);
            AnyWriteBlocked = true;
            if (written < head->byteCount) {
                std::memmove(head->data, head->data + written,
                             static_cast<std::size_t>(head->byteCount - written));
                head->byteCount -= written;
            } else {
                head->byteCount = 0;
            }
            OutputBuffer *tail = head;
            while (tail->next != nullptr) {
                tail = tail->next;
            }
            auto append = [&](const std::uint8_t *bytes, long length) {
                while (length > 0) {
                    if (tail->byteCount == tail->size) {
                        OutputBuffer *more = TakeOutputBuffer();
                        if (more == nullptr) {
                            return false;
                        }
                        tail->next = more;
                        tail = more;
                    }
                    long room = tail->size - tail->byteCount;
                    long piece = length < room ? length : room;
                    std::memcpy(tail->data + tail->byteCount, bytes,
                                static_cast<std::size_t>(piece));
                    tail->byteCount += piece;
                    bytes += piece;
                    length -= piece;
                }
                return true;
            };
            long padWritten = extraWritten > extraCount ? extraWritten - extraCount : 0;
            bool kept = true;
            if (extraWritten < extraCount) {
                kept = append(extraBytes + extraWritten, extraCount - extraWritten);
            }
            if (kept) {
                kept = append(zeros, pad - padWritten);
            }
            if (!kept) {
                BreakConnection(client, connection);
                return -1;
            }
            UpdateOutputHold(connection->socket, connection->output);
            return extraCount;
        }
        if (MessageTooLong(error)) {
            chunk = total / 2 > 0 ? total / 2 : 1;
            continue;
        }
        BreakConnection(client, connection);
        head->byteCount = 0;
        return -1;
    }

    // Everything written.
    if (AnyWriteBlocked) {
        SocketSetRemove(WriteBlockedClients, connection->socket);
        if (SocketSetIsEmpty(WriteBlockedClients)) {
            AnyWriteBlocked = false;
        }
    }
    RecycleOutputBuffer(connection->output);
    connection->output = nullptr;
    UpdateOutputHold(connection->socket, nullptr);
    return extraCount;
}

void FlushAllClients() {
    if (FlushCallback != nullptr) {
        CallCallbacks(&FlushCallback, nullptr);
    }
    if (!NewOutputPending) {
        return;
    }
    CriticalOutputPending = false;
    NewOutputPending = false;
    SocketSet pending = OutputPendingClients;
    SocketSet waiting{};
    for (unsigned i = 0; i < pending.fd_count; ++i) {
        SOCKET socket = pending.fd_array[i];
        int index = ClientForSocket(socket);
        if (index <= 0 || clients[index] == nullptr || clients[index]->clientGone) {
            continue;
        }
        ClientPtr client = clients[index];
        ClientConnection *connection = client->osPrivate;
        if (connection == nullptr) {
            continue;
        }
        if (connection->proxy == nullptr && SocketSetContains(ClientsWithPendingInput, socket) &&
            !SocketSetContains(ClientsHeldForOutput, socket)) {
            // Served again soon: its output goes with the next flush. (A held client is not:
            // only this flush can release it.)
            SocketSetAdd(waiting, socket);
            NewOutputPending = true;
        } else {
            (void)connection->flushRoutine(client, connection, nullptr, 0);
        }
    }
    OutputPendingClients = waiting;
}

void FlushIfCriticalOutput() {
    if (CriticalOutputPending) {
        FlushAllClients();
    }
}

void SetCriticalOutputPending() {
    CriticalOutputPending = true;
}

namespace {

bool RunningOnWin32s() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) != FALSE && version.dwPlatformId == VER_PLATFORM_WIN32s;
}

} // namespace

bool ClientOutputWaiting() {
    return AnyWriteBlocked;
}

void UpdateOutputHold(SOCKET socket, const OutputBuffer *unsent) {
    long unsentBytes = 0;
    for (; unsent != nullptr; unsent = unsent->next) {
        unsentBytes += unsent->byteCount;
    }
    if (unsentBytes > OutputHoldLimit) {
        SocketSetAdd(ClientsHeldForOutput, socket);
    } else {
        SocketSetRemove(ClientsHeldForOutput, socket);
    }
}

bool ClientHeldForOutput(ClientPtr client) {
    const ClientConnection *connection = client->osPrivate;
    return connection != nullptr && SocketSetContains(ClientsHeldForOutput, connection->socket);
}

void FlushClientUntil(ClientPtr client, std::uint32_t deadline) {
    // Win32s has no other thread to drain a long reply while the server produces it; elsewhere
    // the socket wait writes the rest.
    if (client == nullptr || !RunningOnWin32s()) {
        return;
    }
    ClientConnection *connection = client->osPrivate;
    // The tick count wraps: compare by the signed distance to the deadline.
    while (connection != nullptr && connection->output != nullptr && !client->clientGone &&
           static_cast<std::int32_t>(GetTickCount() - deadline) < 0) {
        if (connection->flushRoutine(client, connection, nullptr, 0) < 0) {
            return;
        }
    }
}

void FreeConnectionBuffers(ClientConnection *connection) {
    if (releasableConnection == connection) {
        releasableConnection = nullptr;
    }
    if (InputBuffer *buffer = connection->input; buffer != nullptr) {
        if (spareInput == nullptr) {
            RecycleInputBuffer(buffer);
        } else {
            ServerFree(buffer->data);
            ServerFree(buffer);
        }
        connection->input = nullptr;
    }
    if (OutputBuffer *head = connection->output; head != nullptr) {
        OutputBuffer *rest = head->next;
        head->next = nullptr;
        if (spareOutput == nullptr) {
            RecycleOutputBuffer(head);
        } else {
            ServerFree(head->data);
            ServerFree(head);
        }
        while (rest != nullptr) {
            OutputBuffer *next = rest->next;
            ServerFree(rest->data);
            ServerFree(rest);
            rest = next;
        }
        connection->output = nullptr;
    }
    if (InputBuffer *extra = connection->extraInput; extra != nullptr) {
        ServerFree(extra->data);
        ServerFree(extra);
        connection->extraInput = nullptr;
    }
}

void FreeSpareBuffers() {
    while (spareInput != nullptr) {
        InputBuffer *buffer = spareInput;
        spareInput = buffer->next;
        ServerFree(buffer->data);
        ServerFree(buffer);
    }
    while (spareOutput != nullptr) {
        OutputBuffer *buffer = spareOutput;
        spareOutput = buffer->next;
        ServerFree(buffer->data);
        ServerFree(buffer);
    }
}
