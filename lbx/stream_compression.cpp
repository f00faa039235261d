#include "lbx/stream_compression.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "os/alloc.h"
#include "os/log.h"

namespace {

// A byte buffer with the held bytes at data (count of them) inside base..base+size.
struct StreamBuffer {
    std::uint8_t *base;
    int size;
    std::uint8_t *data;
    int count;

    int RoomAfter() const { return size - static_cast<int>(data - base) - count; }
    void Compact() {
        if (data != base && count > 0) {
            std::memmove(base, data, static_cast<std::size_t>(count));
        }
        data = base;
    }
};

} // namespace

struct LbxStreamConnection {
    z_stream deflater;
    bool deflaterReady;
    int packetInput;            // input bytes in the open compressed packet; 0: none open
    std::uint8_t *packetHeader; // its header in the send buffer

    z_stream inflater;
    bool inflaterReady;
    bool inflatePending; // the last inflate filled the caller's buffer: more may come out
    // Within one read: the socket gave less than there was room for, so it holds nothing
    // more now. A proxy writes each small packet on its own, and a second recv per wake-up
    // would only find it empty.
    bool drained;
    // A received packet did not inflate: the link cannot go on.
    bool corruptInput;

    SOCKET socket;
    bool raw;

    StreamBuffer receive;
    StreamBuffer send;

    // The current received packet: its total bytes at the receive buffer's data position, and
    // the unused part of its payload.
    int packetBytes;
    bool packetCompressed;
    const std::uint8_t *inputPosition;
    const std::uint8_t *inputEnd;

    // The raw packet being sent.
    std::uint8_t rawHeader[LbxStreamHeaderBytes];
    int rawHeaderLeft;
    int rawDataLeft;
};

namespace {

LbxStreamConnection *Stream(void *stream) {
    return static_cast<LbxStreamConnection *>(stream);
}

int Fail(int error) {
    WSASetLastError(error);
    return -1;
}

// The link cannot go on: the peer's stream or ours is broken.
int Corrupt(const char *what) {
    LogPrintf("LBX stream: %s; the link is closed\n", what);
    return Fail(WSAECONNABORTED);
}

int PacketLength(const std::uint8_t *header) {
    return ((header[0] & 0x0F) << 8) | header[1];
}

// A received packet that does not inflate: the link's reader logs it, naming the proxy.
int CorruptInput(LbxStreamConnection *connection) {
    connection->corruptInput = true;
    return Fail(WSAECONNABORTED);
}

// Holds at least n bytes of the receive buffer: 1 when they are there, -1 (WSAEWOULDBLOCK)
// when some are missing after one recv, or recv's own result when it gave nothing.
int Fill(LbxStreamConnection *connection, int n) {
    StreamBuffer &buffer = connection->receive;
    if (buffer.count >= n) {
        return 1;
    }
    if (connection->drained) {
        return Fail(WSAEWOULDBLOCK);
    }
    if (buffer.RoomAfter() < n - buffer.count) {
        buffer.Compact();
    }
    const int room = buffer.RoomAfter();
    const int got =
        recv(connection->socket, reinterpret_cast<char *>(buffer.data + buffer.count), room, 0);
    if (got <= 0) {
        return got;
    }
    connection->drained = got < room;
    buffer.count += got;
    return buffer.count >= n ? 1 : Fail(WSAEWOULDBLOCK);
}

// Drops the spent packet from the receive buffer.
void ReleasePacket(LbxStreamConnection *connection) {
    StreamBuffer &buffer = connection->receive;
    buffer.data += connection->packetBytes;
    buffer.count -= connection->packetBytes;
    if (buffer.count == 0) {
        buffer.data = buffer.base;
    }
    connection->packetBytes = 0;
    connection->inputPosition = nullptr;
    connection->inputEnd = nullptr;
}

// Makes the packet at the receive buffer's data position current (its bytes are all held).
void TakePacket(LbxStreamConnection *connection) {
    const std::uint8_t *header = connection->receive.data;
    const int length = PacketLength(header);
    connection->packetBytes = LbxStreamHeaderBytes + length;
    connection->packetCompressed = (header[0] & LbxStreamCompressedFlag) != 0;
    connection->inputPosition = header + LbxStreamHeaderBytes;
    connection->inputEnd = connection->inputPosition + length;
}

// Whether the held bytes at begin with a whole packet.
bool WholePacketAt(const std::uint8_t *at, int held) {
    return held >= LbxStreamHeaderBytes && held >= LbxStreamHeaderBytes + PacketLength(at);
}

// Joins to the current compressed packet the whole compressed packets held right after it:
// their payloads are moved down over the headers between, so that inflate takes all of them
// at once. The peer's packets are one deflate stream cut at flush points, and a proxy sends a
// large request as many packets of a few bytes; inflating each on its own costs several times
// inflating their sum.
void JoinCompressedPackets(LbxStreamConnection *connection) {
    if (!connection->packetCompressed) {
        return;
    }
    const StreamBuffer &buffer = connection->receive;
    std::uint8_t *end = const_cast<std::uint8_t *>(connection->inputEnd);
    for (;;) {
        const std::uint8_t *next = buffer.data + connection->packetBytes;
        if (!WholePacketAt(next, buffer.count - connection->packetBytes) ||
            (next[0] & LbxStreamCompressedFlag) == 0) {
            break;
        }
        const int length = PacketLength(next);
        std::memmove(end, next + LbxStreamHeaderBytes, static_cast<std::size_t>(length));
        end += length;
        connection->packetBytes += LbxStreamHeaderBytes + length;
    }
    connection->inputEnd = end;
}

bool PacketSpent(const LbxStreamConnection *connection) {
    return connection->inputPosition == connection->inputEnd && !connection->inflatePending;
}

bool HoldsWholePacket(const StreamBuffer &buffer) {
    return WholePacketAt(buffer.data, buffer.count);
}

// Sends the held bytes of the send buffer: the bytes left unsent, or -1 on a socket error.
int SendHeld(LbxStreamConnection *connection) {
    StreamBuffer &buffer = connection->send;
    while (buffer.count > 0) {
        const int sent = ::send(connection->socket, reinterpret_cast<const char *>(buffer.data),
                                buffer.count, 0);
        if (sent < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                break;
            }
            return -1;
        }
        if (sent == 0) {
            break;
        }
        buffer.data += sent;
        buffer.count -= sent;
    }
    if (buffer.count == 0) {
        buffer.data = buffer.base;
    }
    return buffer.count;
}

// Closes the open compressed packet: its deflate output ends with a partial flush and gets
// its header. False when zlib failed or the output did not fit its room.
bool ClosePacket(LbxStreamConnection *connection) {
    z_stream &deflater = connection->deflater;
    deflater.next_in = nullptr;
    deflater.avail_in = 0;
    const int result = deflate(&deflater, Z_PARTIAL_FLUSH);
    // Output space left over proves that the flush put everything out.
    if ((result != Z_OK && result != Z_BUF_ERROR) || deflater.avail_out == 0) {
        return false;
    }
    const int payload = LbxStreamPacketOutput - static_cast<int>(deflater.avail_out);
    connection->packetHeader[0] =
        static_cast<std::uint8_t>(LbxStreamCompressedFlag | (payload >> 8));
    connection->packetHeader[1] = static_cast<std::uint8_t>(payload & 0xFF);
    connection->send.count += LbxStreamHeaderBytes + payload;
    connection->packetInput = 0;
    connection->packetHeader = nullptr;
    return true;
}

int WriteCompressed(LbxStreamConnection *connection, const std::uint8_t *data, int count) {
    int taken = 0;
    while (taken < count) {
        if (connection->packetInput == 0) {
            StreamBuffer &buffer = connection->send;
            constexpr int room = LbxStreamHeaderBytes + LbxStreamPacketOutput;
            if (buffer.RoomAfter() < room) {
                buffer.Compact();
            }
            if (buffer.RoomAfter() < room) {
                // The closed packets held go out together, with one send for many.
                if (SendHeld(connection) < 0) {
                    return taken > 0 ? taken : -1;
                }
                buffer.Compact();
            }
            if (buffer.RoomAfter() < room) {
                return taken > 0 ? taken : Fail(WSAEWOULDBLOCK);
            }
            connection->packetHeader = buffer.data + buffer.count;
            connection->deflater.next_out = connection->packetHeader + LbxStreamHeaderBytes;
            connection->deflater.avail_out = LbxStreamPacketOutput;
        }
        const int piece = std::min(LbxStreamPacketInput - connection->packetInput, count - taken);
        z_stream &deflater = connection->deflater;
        deflater.next_in = const_cast<Bytef *>(data + taken);
        deflater.avail_in = static_cast<uInt>(piece);
        const int result = deflate(&deflater, Z_NO_FLUSH);
        if (result != Z_OK || deflater.avail_in != 0) {
            return Corrupt("deflate failed or overran its packet");
        }
        connection->packetInput += piece;
        taken += piece;
        // A full packet is closed (its bytes on the wire are final) but waits in the send
        // buffer: a send per 270-byte packet would cost more than compressing it. The held
        // packets go when the buffer fills or at the link's flush.
        if (connection->packetInput == LbxStreamPacketInput && !ClosePacket(connection)) {
            return Corrupt("deflate failed or overran its packet");
        }
    }
    return taken;
}

// Sends part of the raw packet in progress from data: false when the socket took less.
bool SendRawPart(LbxStreamConnection *connection, const std::uint8_t *data, int count, int *sentOut,
                 int *error) {
    *sentOut = 0;
    while (*sentOut < count) {
        const int sent = ::send(connection->socket, reinterpret_cast<const char *>(data + *sentOut),
                                count - *sentOut, 0);
        if (sent < 0) {
            *error = WSAGetLastError();
            return false;
        }
        if (sent == 0) {
            *error = WSAEWOULDBLOCK;
            return false;
        }
        *sentOut += sent;
    }
    return true;
}

int WriteRaw(LbxStreamConnection *connection, const std::uint8_t *data, int count) {
    const int unsent = LbxStreamFlush(connection);
    if (unsent < 0) {
        return -1;
    }
    if (unsent > 0) {
        return Fail(WSAEWOULDBLOCK);
    }
    int taken = 0;
    int error = 0;
    while (taken < count) {
        if (connection->rawHeaderLeft == 0 && connection->rawDataLeft == 0) {
            const int length = std::min(LbxStreamMaximumPayload, count - taken);
            connection->rawHeader[0] = static_cast<std::uint8_t>(length >> 8);
            connection->rawHeader[1] = static_cast<std::uint8_t>(length & 0xFF);
            connection->rawHeaderLeft = LbxStreamHeaderBytes;
            connection->rawDataLeft = length;
        }
        int sent = 0;
        if (connection->rawHeaderLeft > 0) {
            const bool whole = SendRawPart(connection,
                                           connection->rawHeader +
                                               (LbxStreamHeaderBytes - connection->rawHeaderLeft),
                                           connection->rawHeaderLeft, &sent, &error);
            connection->rawHeaderLeft -= sent;
            if (!whole) {
                break;
            }
        }
        const int part = std::min(connection->rawDataLeft, count - taken);
        const bool whole = SendRawPart(connection, data + taken, part, &sent, &error);
        taken += sent;
        connection->rawDataLeft -= sent;
        if (!whole) {
            break;
        }
    }
    if (taken == 0 && count > 0) {
        return Fail(error != 0 ? error : WSAEWOULDBLOCK);
    }
    return taken;
}

} // namespace

void *LbxStreamOpen(SOCKET socket, int level) {
    auto *connection = static_cast<LbxStreamConnection *>(
        ServerAllocZeroed(static_cast<long>(sizeof(LbxStreamConnection))));
    if (connection == nullptr) {
        return nullptr;
    }
    connection->socket = socket;
    connection->receive.base = static_cast<std::uint8_t *>(ServerAlloc(LbxStreamReceiveBytes));
    connection->send.base = static_cast<std::uint8_t *>(ServerAlloc(LbxStreamSendBytes));
    if (connection->receive.base == nullptr || connection->send.base == nullptr) {
        LbxStreamFree(connection);
        return nullptr;
    }
    connection->receive.size = LbxStreamReceiveBytes;
    connection->receive.data = connection->receive.base;
    connection->send.size = LbxStreamSendBytes;
    connection->send.data = connection->send.base;
    if (deflateInit(&connection->deflater, level) != Z_OK) {
        LbxStreamFree(connection);
        return nullptr;
    }
    connection->deflaterReady = true;
    if (inflateInit(&connection->inflater) != Z_OK) {
        LbxStreamFree(connection);
        return nullptr;
    }
    connection->inflaterReady = true;
    // The peer's stream never ends, so the checksum of its trailer is never compared: keeping
    // it up to date costs a tenth of the link's input work for nothing.
    (void)inflateValidate(&connection->inflater, 0);
    return connection;
}

void LbxStreamFree(void *stream) {
    LbxStreamConnection *connection = Stream(stream);
    if (connection == nullptr) {
        return;
    }
    ServerFree(connection->receive.base);
    ServerFree(connection->send.base);
    if (connection->deflaterReady) {
        deflateEnd(&connection->deflater);
    }
    if (connection->inflaterReady) {
        inflateEnd(&connection->inflater);
    }
    ServerFree(connection);
}

bool LbxStreamPreload(void *stream, const std::uint8_t *data, int count) {
    StreamBuffer &buffer = Stream(stream)->receive;
    if (count < 0 || count > buffer.size - buffer.count) {
        return false;
    }
    if (buffer.RoomAfter() < count) {
        buffer.Compact();
    }
    if (count > 0) {
        std::memcpy(buffer.data + buffer.count, data, static_cast<std::size_t>(count));
    }
    buffer.count += count;
    return true;
}

void LbxStreamCompressOn(void *stream) {
    Stream(stream)->raw = false;
}

void LbxStreamCompressOff(void *stream) {
    Stream(stream)->raw = true;
}

int LbxStreamWrite(void *stream, const std::uint8_t *data, int count) {
    LbxStreamConnection *connection = Stream(stream);
    if (count < 0) {
        return Fail(WSAEINVAL);
    }
    return connection->raw ? WriteRaw(connection, data, count)
                           : WriteCompressed(connection, data, count);
}

int LbxStreamWritev(void *stream, const void *data, int count) {
    return LbxStreamWrite(stream, static_cast<const std::uint8_t *>(data), count);
}

int LbxStreamFlush(void *stream) {
    LbxStreamConnection *connection = Stream(stream);
    if (connection->packetInput > 0 && !ClosePacket(connection)) {
        return Corrupt("deflate failed or overran its packet");
    }
    return SendHeld(connection);
}

int LbxStreamRead(void *stream, std::uint8_t *buffer, int count) {
    LbxStreamConnection *connection = Stream(stream);
    connection->drained = false;
    int delivered = 0;
    int last = 0;
    while (delivered < count) {
        if (PacketSpent(connection)) {
            ReleasePacket(connection);
            last = Fill(connection, LbxStreamHeaderBytes);
            if (last <= 0) {
                break;
            }
            last = Fill(connection, LbxStreamHeaderBytes + PacketLength(connection->receive.data));
            if (last <= 0) {
                break;
            }
            TakePacket(connection);
            continue;
        }
        const int room = count - delivered;
        if (!connection->packetCompressed) {
            const int part =
                std::min(room, static_cast<int>(connection->inputEnd - connection->inputPosition));
            std::memcpy(buffer + delivered, connection->inputPosition,
                        static_cast<std::size_t>(part));
            connection->inputPosition += part;
            delivered += part;
            continue;
        }
        JoinCompressedPackets(connection);
        z_stream &inflater = connection->inflater;
        inflater.next_in = const_cast<Bytef *>(connection->inputPosition);
        inflater.avail_in = static_cast<uInt>(connection->inputEnd - connection->inputPosition);
        inflater.next_out = buffer + delivered;
        inflater.avail_out = static_cast<uInt>(room);
        const int result = inflate(&inflater, Z_PARTIAL_FLUSH);
        const int used = static_cast<int>(inflater.next_in - connection->inputPosition);
        const int produced = room - static_cast<int>(inflater.avail_out);
        connection->inputPosition = inflater.next_in;
        delivered += produced;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            // The peer's deflate stream never ends, so its end is as wrong as an error.
            return CorruptInput(connection);
        }
        connection->inflatePending = inflater.avail_out == 0;
        if (used == 0 && produced == 0 && connection->inputPosition != connection->inputEnd) {
            return CorruptInput(connection);
        }
    }
    return delivered > 0 ? delivered : last;
}

bool LbxStreamInputCorrupt(void *stream) {
    return Stream(stream)->corruptInput;
}

bool LbxStreamInputPending(void *stream) {
    LbxStreamConnection *connection = Stream(stream);
    if (connection->inflatePending || connection->inputPosition != connection->inputEnd) {
        return true;
    }
    if (connection->packetBytes > 0) {
        ReleasePacket(connection);
    }
    return HoldsWholePacket(connection->receive);
}

int LbxSelectZlibStream(LbxOptions *options, std::span<const std::uint8_t> parameters) {
    if (parameters.size() < 2 || parameters[0] != 1 || parameters[1] < 1 || parameters[1] > 9) {
        return -1;
    }
    options->streamOps = LbxStreamOps{
        .open = LbxStreamOpen,
        .level = parameters[1],
        .preload = LbxStreamPreload,
        .inputPending = LbxStreamInputPending,
        .flush = LbxStreamFlush,
        .read = LbxStreamRead,
        .writev = LbxStreamWritev,
        .compressionOn = LbxStreamCompressOn,
        .compressionOff = LbxStreamCompressOff,
        .close = LbxStreamFree,
    };
    return 0;
}
