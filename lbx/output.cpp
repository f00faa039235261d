// The output queue of a proxy link. Every client on a link writes into its own output buffer
// as a direct client does; instead of going to a socket, a filled buffer is re-encoded for the
// link, preceded by a switch event when the output changes client, and appended to the
// proxy's one queue, which the link's flush writes to the shared socket.
#include <algorithm>
#include <cstring>

#include <winsock.h>

#include "core/protocol/byte_order.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"

using namespace lbx_protocol;

namespace {

constexpr int UnixWouldBlock = 11;

void AppendToQueue(LbxProxy *proxy, OutputBuffer *buffer) {
    buffer->next = nullptr;
    if (proxy->outputQueueTail != nullptr) {
        proxy->outputQueueTail->next = buffer;
    } else {
        proxy->outputQueue = buffer;
    }
    proxy->outputQueueTail = buffer;
}

void FreeBuffer(OutputBuffer *buffer) {
    ServerFree(buffer->data);
    ServerFree(buffer);
}

// The link's queue is the unsent output of all its clients: past the bound, the link's input
// (every client on it) waits until the proxy has taken enough of it.
void UpdateLinkHold(const LbxProxy *proxy) {
    UpdateOutputHold(proxy->fd, proxy->outputQueue);
}

// Detaches the client's pending output and queues it; false when the queue refused it.
bool QueuePending(LbxProxy *proxy, LbxClient *lbxClient) {
    ClientConnection *connection = lbxClient->client->osPrivate;
    if (connection == nullptr || connection->output == nullptr) {
        return true;
    }
    OutputBuffer *buffer = connection->output;
    if (buffer->byteCount == 0 && buffer->next == nullptr) {
        return true;
    }
    connection->output = nullptr;
    bool queued = true;
    while (buffer != nullptr) {
        OutputBuffer *next = buffer->next;
        buffer->next = nullptr;
        queued = LbxQueueReencoded(proxy, lbxClient->client, buffer) && queued;
        buffer = next;
    }
    return queued;
}

} // namespace

void LbxPushClientOutput(LbxProxy *proxy) {
    // A client whose reply is only partly queued goes first: nothing may come between the
    // parts of a message on the link.
    for (int slot = proxy->maxIndex; slot >= 0; --slot) {
        LbxClient *lbxClient = proxy->lbxClients[slot];
        if (lbxClient != nullptr && lbxClient->bytesRemaining > 0) {
            (void)QueuePending(proxy, lbxClient);
        }
    }
    for (int slot = proxy->maxIndex; slot >= 0; --slot) {
        if (LbxClient *lbxClient = proxy->lbxClients[slot]; lbxClient != nullptr) {
            (void)QueuePending(proxy, lbxClient);
        }
    }
}

bool LbxQueueReencoded(LbxProxy *proxy, ClientPtr client, OutputBuffer *buffer) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr || lbxClient->proxy != proxy) {
        FreeBuffer(buffer);
        return true;
    }
    OutputBuffer *last = proxy->outputQueueTail;
    long lastCount = last != nullptr ? last->byteCount : 0;
    LbxRewriteOutput(lbxClient, last != nullptr ? last->data : nullptr, &lastCount, buffer->data,
                     &buffer->byteCount);
    if (last != nullptr) {
        last->byteCount = lastCount;
    }
    if (buffer->byteCount == 0) {
        ReleaseOutputBuffer(buffer);
        return true;
    }
    if (lbxClient->id != proxy->curSwitchedId && LbxLinkClient(proxy) != nullptr) {
        OutputBuffer *tail = proxy->outputQueueTail;
        if (tail == nullptr ||
            tail->size - tail->byteCount < static_cast<long>(sizeof(xLbxSwitchEvent)) ||
            tail->lbxRaw != 0) {
            tail = TakeSpareOutputBuffer();
            if (tail == nullptr) {
                MarkClientException(client);
                FreeBuffer(buffer);
                return false;
            }
            tail->lbxRaw = 0;
            AppendToQueue(proxy, tail);
        }
        xLbxSwitchEvent event{};
        event.type = static_cast<std::uint8_t>(LbxEventCode);
        event.lbxType = LbxSwitchEvent;
        event.client = lbxClient->id;
        if (LbxLinkClient(proxy)->swapped) {
            event.client = ByteSwap32(event.client);
        }
        std::memcpy(tail->data + tail->byteCount, &event, sizeof event);
        tail->byteCount += sizeof event;
        proxy->curSwitchedId = lbxClient->id;
    }
    AppendToQueue(proxy, buffer);
    return true;
}

int LbxQueueClientOutput(ClientPtr client, ClientConnection *connection, const void *data,
                         int count, bool raw) {
    LbxProxy *proxy = connection->proxy;
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient != nullptr && !QueuePending(proxy, lbxClient)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    NewOutputPending = true;
    SocketSetAdd(OutputPendingClients, connection->socket);
    const long rounded = (static_cast<long>(count) + 3) & ~3L;
    OutputBuffer *buffer = TakeSpareOutputBuffer();
    if (buffer != nullptr && buffer->size < rounded) {
        auto *block = static_cast<std::uint8_t *>(ServerRealloc(buffer->data, rounded));
        if (block == nullptr) {
            FreeBuffer(buffer);
            buffer = nullptr;
        } else {
            buffer->data = block;
            buffer->size = rounded;
        }
    }
    if (buffer == nullptr) {
        MarkClientException(client);
        return -1;
    }
    buffer->byteCount = rounded;
    buffer->lbxRaw = raw ? 1 : 0;
    std::memcpy(buffer->data, data, static_cast<std::size_t>(count));
    // The pad is zero: spare buffers hold other clients' bytes.
    std::memset(buffer->data + count, 0, static_cast<std::size_t>(rounded - count));
    if (raw || buffer->byteCount == buffer->size || lbxClient == nullptr) {
        if (!LbxQueueReencoded(proxy, client, buffer)) {
            return -1;
        }
        UpdateLinkHold(proxy);
    } else {
        connection->output = buffer;
    }
    return count;
}

long LbxWriteBuffer(LbxProxy *proxy, const std::uint8_t *data, long count) {
    long written = 0;
    long chunk = count;
    while (written < count) {
        WSASetLastError(0);
        const long piece = std::min(chunk, count - written);
        int result;
        if (proxy->compHandle != nullptr && proxy->streamOpts.writev != nullptr) {
            result = proxy->streamOpts.writev(proxy->compHandle, data + written,
                                              static_cast<int>(piece));
        } else {
            result = send(proxy->fd, reinterpret_cast<const char *>(data + written),
                          static_cast<int>(piece), 0);
        }
        if (result < 0) {
            const int error = WSAGetLastError();
            if (error == UnixWouldBlock || error == WSAEWOULDBLOCK ||
                (error == WSAEMSGSIZE && piece == 1)) {
                break;
            }
            if (error == WSAEMSGSIZE) {
                chunk = std::max(piece / 2, 1L);
                continue;
            }
            return -1;
        }
        written += result;
        chunk = count - written;
    }
    return written;
}

int LbxFlushClientOutput(ClientPtr client, ClientConnection *connection, const void *extra,
                         int extraCount) {
    LbxProxy *proxy = connection->proxy;
    if (proxy == nullptr) {
        return extraCount;
    }
    if (extra != nullptr && extraCount > 0) {
        return LbxQueueClientOutput(client, connection, extra, extraCount, false) < 0 ? -1
                                                                                      : extraCount;
    }
    ClientPtr link = LbxLinkClient(proxy);
    if (link == nullptr) {
        return 0;
    }
    LbxPushClientOutput(proxy);
    while (proxy->outputQueue != nullptr) {
        OutputBuffer *head = proxy->outputQueue;
        const bool rawBracket = proxy->compHandle != nullptr && head->lbxRaw != 0;
        if (rawBracket && proxy->streamOpts.compressionOff != nullptr) {
            proxy->streamOpts.compressionOff(proxy->compHandle);
        }
        const long written = LbxWriteBuffer(proxy, head->data, head->byteCount);
        if (rawBracket && proxy->streamOpts.compressionOn != nullptr) {
            proxy->streamOpts.compressionOn(proxy->compHandle);
        }
        if (written < 0) {
            BreakClientConnection(link);
            return 0;
        }
        if (written < head->byteCount) {
            std::memmove(head->data, head->data + written,
                         static_cast<std::size_t>(head->byteCount - written));
            head->byteCount -= written;
            break;
        }
        proxy->outputQueue = head->next;
        if (proxy->outputQueue == nullptr) {
            proxy->outputQueueTail = nullptr;
        }
        head->next = nullptr;
        ReleaseOutputBuffer(head);
    }
    const bool streamBehind = proxy->compHandle != nullptr && proxy->streamOpts.flush != nullptr &&
                              proxy->streamOpts.flush(proxy->compHandle) > 0;
    if (streamBehind || proxy->outputQueue != nullptr) {
        SocketSetAdd(WriteBlockedClients, proxy->fd);
        AnyWriteBlocked = true;
    } else if (AnyWriteBlocked) {
        SocketSetRemove(WriteBlockedClients, proxy->fd);
        AnyWriteBlocked = !SocketSetIsEmpty(WriteBlockedClients);
    }
    UpdateLinkHold(proxy);
    return 0;
}

void LbxFreeOutputQueue(LbxProxy *proxy) {
    while (proxy->outputQueue != nullptr) {
        OutputBuffer *next = proxy->outputQueue->next;
        FreeBuffer(proxy->outputQueue);
        proxy->outputQueue = next;
    }
    proxy->outputQueueTail = nullptr;
}
