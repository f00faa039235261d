// The "XC-ZLIB" stream layer of a proxy link: after LbxStartProxy every byte of the link
// travels in packets of a 2-byte header (top bit: deflated; low 12 bits: payload length) and a
// payload, deflated (at most 270 input bytes, ended by a partial flush) or raw (up to 4095).
#pragma once

#include <cstdint>
#include <span>

#include <winsock.h>

#include "lbx/options.h"

// Header bits and sizes of a packet.
constexpr int LbxStreamHeaderBytes = 2;
constexpr int LbxStreamCompressedFlag = 0x80; // in the header's first byte
constexpr int LbxStreamMaximumPayload = 4095;
constexpr int LbxStreamPacketInput = 270;  // input bytes of a full compressed packet
constexpr int LbxStreamPacketOutput = 540; // room for its deflate output
constexpr int LbxStreamReceiveBytes = 8192;
constexpr int LbxStreamSendBytes = 4096;

// Opens the layer on a socket with a zlib level (1-9): the record, or null when memory or zlib
// failed (nothing is left behind).
[[nodiscard]] void *LbxStreamOpen(SOCKET socket, int level);
// Frees the record, its buffers and both zlib streams.
void LbxStreamFree(void *stream);
// Takes bytes already read from the socket before the link changed mode: false when they do
// not fit in the receive buffer (the link must end; nothing was taken).
[[nodiscard]] bool LbxStreamPreload(void *stream, const std::uint8_t *data, int count);
void LbxStreamCompressOn(void *stream);
void LbxStreamCompressOff(void *stream);
// Writes count bytes: the bytes taken, or -1 with the Winsock error number set
// (WSAEWOULDBLOCK: try again later).
int LbxStreamWrite(void *stream, const std::uint8_t *data, int count);
// The writev entry of the link code: one vector.
int LbxStreamWritev(void *stream, const void *data, int count);
// Closes the open compressed packet and sends the send buffer: the bytes still unsent (0: all
// out), or -1 with the error number set.
int LbxStreamFlush(void *stream);
// Delivers up to count bytes: the bytes delivered, 0 at the end of the connection, or -1 with
// the error number set (WSAEWOULDBLOCK: nothing yet; WSAECONNABORTED: a corrupt packet).
int LbxStreamRead(void *stream, std::uint8_t *buffer, int count);
// True once a received packet did not inflate (LbxStreamRead failed with WSAECONNABORTED for
// it, not for the socket).
[[nodiscard]] bool LbxStreamInputCorrupt(void *stream);
// True when bytes can be delivered without reading the socket.
bool LbxStreamInputPending(void *stream);

// Selects "XC-ZLIB" from the method's parameter block: byte 0 is 1, byte 1 the level 1-9;
// installs the entry set and the level. 0, or -1 for a block the server refuses.
int LbxSelectZlibStream(LbxOptions *options, std::span<const std::uint8_t> parameters);
