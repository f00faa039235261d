// The "XC-ZLIB" packet layer on a loopback socket pair: the peer end packs and unpacks with
// zlib directly, as a proxy does.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include <windows.h>
#include <winsock.h>

#include "lbx/stream_compression.h"
#include "tests/lbx/link_sockets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
    bool compressed;
    Bytes payload;
};

Bytes Pattern(std::size_t count) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    }
    return data;
}

class LbxStreamPair : public LinkSockets {
  protected:
    void SetUp() override {
        LinkSockets::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        u_long nonBlocking = 1;
        ASSERT_EQ(ioctlsocket(end, static_cast<LONG>(FIONBIO), &nonBlocking), 0);
        // Small socket buffers: a peer that reads nothing stops the writes soon.
        int small = 16384;
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&small),
                   sizeof small);
        setsockopt(peer, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&small),
                   sizeof small);
        stream = LbxStreamOpen(end, 6);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(inflateInit(&peerInflater), Z_OK);
        ASSERT_EQ(deflateInit(&peerDeflater, 6), Z_OK);
    }
    void TearDown() override {
        LbxStreamFree(stream);
        inflateEnd(&peerInflater);
        deflateEnd(&peerDeflater);
        LinkSockets::TearDown();
    }

    Packet ReceivePacket() {
        const Bytes header = Received(2);
        if (header.size() != 2) {
            ADD_FAILURE() << "the link ended inside a packet header";
            return {};
        }
        EXPECT_EQ(header[0] & 0x70, 0) << "bits 12-14 are written as 0";
        const int length = ((header[0] & 0x0F) << 8) | header[1];
        return {(header[0] & 0x80) != 0, Received(static_cast<std::size_t>(length))};
    }
    // Inflates one compressed packet on its own, as the proxy does.
    Bytes Inflate(const Bytes &payload) {
        Bytes out(65536);
        peerInflater.next_in = const_cast<Bytef *>(payload.data());
        peerInflater.avail_in = static_cast<uInt>(payload.size());
        peerInflater.next_out = out.data();
        peerInflater.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&peerInflater, Z_SYNC_FLUSH);
        EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
        EXPECT_EQ(peerInflater.avail_in, 0u) << "a packet decompresses completely on its own";
        out.resize(out.size() - peerInflater.avail_out);
        return out;
    }
    // A compressed packet of data, as the proxy sends it.
    Bytes Deflated(const Bytes &data) {
        Bytes out(4095);
        peerDeflater.next_in = const_cast<Bytef *>(data.data());
        peerDeflater.avail_in = static_cast<uInt>(data.size());
        peerDeflater.next_out = out.data() + 2;
        peerDeflater.avail_out = static_cast<uInt>(out.size() - 2);
        EXPECT_EQ(deflate(&peerDeflater, Z_PARTIAL_FLUSH), Z_OK);
        EXPECT_EQ(peerDeflater.avail_in, 0u);
        const std::size_t payload = out.size() - 2 - peerDeflater.avail_out;
        out[0] = static_cast<std::uint8_t>(0x80 | (payload >> 8));
        out[1] = static_cast<std::uint8_t>(payload & 0xFF);
        out.resize(payload + 2);
        return out;
    }
    void PeerSend(const Bytes &bytes) {
        ASSERT_EQ(send(peer, reinterpret_cast<const char *>(bytes.data()),
                       static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }
    // Reads from the stream until count bytes came or the read stops with an error; the
    // result of the last read is kept in last.
    Bytes ReadStream(int count, int *last) {
        Bytes out(static_cast<std::size_t>(count));
        int got = 0;
        for (int tries = 0; got < count && tries < 1000; ++tries) {
            *last = LbxStreamRead(stream, out.data() + got, count - got);
            if (*last > 0) {
                got += *last;
                continue;
            }
            if (*last == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                break;
            }
            WaitReadable();
        }
        out.resize(static_cast<std::size_t>(got));
        return out;
    }
    // Waits for the peer's bytes to arrive rather than for a time.
    void WaitReadable() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(end, &readable);
        timeval limit{5, 0};
        ASSERT_EQ(select(0, &readable, nullptr, nullptr, &limit), 1);
    }

    void *stream = nullptr;
    z_stream peerInflater{};
    z_stream peerDeflater{};
};

TEST_F(LbxStreamPair, CompressedWriteGoesOutIn270BytePacketsAndTheRestAtTheFlush) {
    const Bytes data = Pattern(1000);
    ASSERT_EQ(LbxStreamWrite(stream, data.data(), 1000), 1000);
    // The full packets wait in the send buffer with the open one: the flush sends them all,
    // the open one closed last.
    ASSERT_EQ(LbxStreamFlush(stream), 0);
    Bytes inflated;
    for (int expected : {270, 270, 270}) {
        const Packet packet = ReceivePacket();
        EXPECT_TRUE(packet.compressed);
        EXPECT_LE(packet.payload.size(), 540u);
        const Bytes part = Inflate(packet.payload);
        EXPECT_EQ(static_cast<int>(part.size()), expected);
        inflated.insert(inflated.end(), part.begin(), part.end());
    }
    const Packet last = ReceivePacket();
    EXPECT_TRUE(last.compressed);
    const Bytes part = Inflate(last.payload);
    EXPECT_EQ(part.size(), 190u);
    inflated.insert(inflated.end(), part.begin(), part.end());
    EXPECT_EQ(inflated, data);
}

TEST_F(LbxStreamPair, RawWriteGoesOutIn4095BytePackets) {
    const Bytes data = Pattern(5000);
    LbxStreamCompressOff(stream);
    ASSERT_EQ(LbxStreamWritev(stream, data.data(), 5000), 5000);
    const Packet first = ReceivePacket();
    const Packet second = ReceivePacket();
    EXPECT_FALSE(first.compressed);
    EXPECT_FALSE(second.compressed);
    ASSERT_EQ(first.payload.size(), 4095u);
    ASSERT_EQ(second.payload.size(), 905u);
    Bytes joined = first.payload;
    joined.insert(joined.end(), second.payload.begin(), second.payload.end());
    EXPECT_EQ(joined, data);
}

TEST_F(LbxStreamPair, RawWriteFirstClosesTheOpenCompressedPacket) {
    const Bytes data = Pattern(300);
    ASSERT_EQ(LbxStreamWrite(stream, data.data(), 100), 100);
    LbxStreamCompressOff(stream);
    ASSERT_EQ(LbxStreamWrite(stream, data.data() + 100, 200), 200);
    LbxStreamCompressOn(stream);
    const Packet compressed = ReceivePacket();
    ASSERT_TRUE(compressed.compressed);
    EXPECT_EQ(Inflate(compressed.payload), Bytes(data.begin(), data.begin() + 100));
    const Packet raw = ReceivePacket();
    EXPECT_FALSE(raw.compressed);
    EXPECT_EQ(raw.payload, Bytes(data.begin() + 100, data.end()));
}

TEST_F(LbxStreamPair, SplitHeaderReadsWouldBlockThenTheWholePacket) {
    const Bytes data = Pattern(400);
    const Bytes packet = Deflated(data);
    PeerSend({packet.begin(), packet.begin() + 2});
    WaitReadable();
    // Only the header is there: the read delivers nothing and asks to try again.
    Bytes first(400);
    EXPECT_EQ(LbxStreamRead(stream, first.data(), 400), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_FALSE(LbxStreamInputPending(stream));
    PeerSend({packet.begin() + 2, packet.end()});
    int last = 0;
    EXPECT_EQ(ReadStream(400, &last), data);
}

TEST_F(LbxStreamPair, PendingInflateOutputKeepsInputPending) {
    const Bytes data = Pattern(1000);
    PeerSend(Deflated(data));
    int last = 0;
    const Bytes head = ReadStream(100, &last);
    ASSERT_EQ(head.size(), 100u);
    EXPECT_TRUE(LbxStreamInputPending(stream));
    Bytes rest(900);
    ASSERT_EQ(LbxStreamRead(stream, rest.data(), 900), 900);
    Bytes joined = head;
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, data);
    // The output space ended exactly with the data: one more read finds nothing and settles.
    EXPECT_EQ(LbxStreamRead(stream, rest.data(), 900), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_FALSE(LbxStreamInputPending(stream));
}

TEST_F(LbxStreamPair, RawAndCompressedPacketsReadInOrder) {
    const Bytes data = Pattern(600);
    Bytes wire = {0x00, 0x64};
    wire.insert(wire.end(), data.begin(), data.begin() + 100);
    const Bytes compressed = Deflated({data.begin() + 100, data.end()});
    wire.insert(wire.end(), compressed.begin(), compressed.end());
    PeerSend(wire);
    int last = 0;
    EXPECT_EQ(ReadStream(600, &last), data);
}

// A proxy sends a large request as a run of packets of a few bytes each; held together they
// are inflated as one. A raw packet in the run, a packet not yet whole at its end and reads of
// any size must still give the bytes in order. (The rounds follow one another on one link.)
TEST_F(LbxStreamPair, RunsOfSmallPacketsReadWholeWithAnyReadSize) {
    for (const int readSize : {1, 37, 4096}) {
        SCOPED_TRACE(readSize);
        const Bytes data = Pattern(3000);
        Bytes wire;
        std::size_t at = 0;
        auto addCompressed = [&](std::size_t count) {
            const Bytes packet = Deflated({data.begin() + at, data.begin() + at + count});
            wire.insert(wire.end(), packet.begin(), packet.end());
            at += count;
        };
        for (int i = 0; i < 40; ++i) {
            addCompressed(25);
        }
        wire.push_back(0x00);
        wire.push_back(0x32);
        wire.insert(wire.end(), data.begin() + at, data.begin() + at + 50);
        at += 50;
        while (at < 2900) {
            addCompressed(30);
        }
        const std::size_t whole = at;
        const Bytes last = Deflated({data.begin() + at, data.end()});
        wire.insert(wire.end(), last.begin(), last.end() - 1);
        PeerSend(wire);
        WaitReadable();
        Bytes got;
        Bytes piece(static_cast<std::size_t>(readSize));
        for (int result; (result = LbxStreamRead(stream, piece.data(), readSize)) > 0;) {
            got.insert(got.end(), piece.begin(), piece.begin() + result);
        }
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        ASSERT_EQ(got.size(), whole);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
        PeerSend({last.end() - 1, last.end()});
        int lastResult = 0;
        const Bytes rest = ReadStream(static_cast<int>(data.size() - whole), &lastResult);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + whole));
        EXPECT_EQ(rest.size(), data.size() - whole);
    }
}

TEST_F(LbxStreamPair, CorruptPacketEndsTheLink) {
    PeerSend({0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF});
    int last = 0;
    EXPECT_TRUE(ReadStream(100, &last).empty());
    EXPECT_EQ(last, -1);
    EXPECT_EQ(WSAGetLastError(), WSAECONNABORTED);
    EXPECT_TRUE(LbxStreamInputCorrupt(stream));
}

TEST_F(LbxStreamPair, EndOfConnectionReadsZero) {
    closesocket(peer);
    peer = INVALID_SOCKET;
    int last = -1;
    EXPECT_TRUE(ReadStream(10, &last).empty());
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(LbxStreamInputCorrupt(stream));
}

TEST_F(LbxStreamPair, PreloadedPacketIsDeliveredWithoutTheSocket) {
    const Bytes data = Pattern(50);
    const Bytes packet = Deflated(data);
    ASSERT_TRUE(LbxStreamPreload(stream, packet.data(), static_cast<int>(packet.size())));
    EXPECT_TRUE(LbxStreamInputPending(stream));
    Bytes out(50);
    EXPECT_EQ(LbxStreamRead(stream, out.data(), 50), 50);
    EXPECT_EQ(out, data);
}

TEST_F(LbxStreamPair, OverflowingPreloadIsRefused) {
    const Bytes data(LbxStreamReceiveBytes + 1, 0);
    EXPECT_FALSE(LbxStreamPreload(stream, data.data(), static_cast<int>(data.size())));
    EXPECT_FALSE(LbxStreamInputPending(stream));
    EXPECT_FALSE(LbxStreamPreload(stream, data.data(), -1));
}

TEST_F(LbxStreamPair, FullSendBufferTakesNothingUntilTheSocketDrains) {
    // Incompressible data into a peer that reads nothing: once the socket and the send buffer
    // are full the write reports would-block, and everything taken arrives once read.
    Bytes data(4096);
    std::uint32_t seed = 12345;
    for (std::uint8_t &byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    std::size_t taken = 0;
    int result = 0;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        result = LbxStreamWrite(stream, data.data(), static_cast<int>(data.size()));
        if (result < 0) {
            break;
        }
        taken += static_cast<std::size_t>(result);
    }
    ASSERT_EQ(result, -1);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    Bytes inflated;
    while (inflated.size() < taken) {
        int unsent = LbxStreamFlush(stream);
        ASSERT_GE(unsent, 0);
        const Packet packet = ReceivePacket();
        ASSERT_TRUE(packet.compressed);
        ASSERT_LE(packet.payload.size(), 540u);
        const Bytes part = Inflate(packet.payload);
        ASSERT_FALSE(part.empty());
        inflated.insert(inflated.end(), part.begin(), part.end());
    }
    ASSERT_EQ(inflated.size(), taken);
    for (std::size_t i = 0; i < taken; ++i) {
        ASSERT_EQ(inflated[i], data[i % data.size()]) << i;
    }
}

} // namespace
