// The compact drawing and image requests of a proxy: each is rebuilt into the ordinary core
// request and run through the core handler, and LbxGetImage answers the core image with the
// data compressed by the proxy's bitmap method when it can be.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/client.h"

struct LbxClient;

// A bounded reader over the variable part of a compact request. Reading past the end yields 0
// and clears ok; the handler then answers BadLength.
struct LbxCompactReader {
    const std::uint8_t *data;
    std::size_t left;
    bool ok = true;

    std::uint8_t Byte();
    std::uint32_t Card32(); // in host order
    // position: one byte 0-239, or a 2-byte form giving 240..3823 or -512..-1.
    int Position();
    // size: one byte 0-239, or a 2-byte form giving 240..4335.
    int Size();
    // delta: one signed byte -112..127, or a 2-byte form (first byte 0x80-0x8F) giving
    // -2160..-113 or 128..2175.
    int Delta();
    // angle in 1/64 degree: the one-byte 5- and 15-degree steps, or a signed 16-bit value.
    int Angle();
};

// The drawable and GC of a cache byte (ids from reader when their index is 15, entered at the
// front of their cache; otherwise the cached id moved to the front). False when the reader
// ran short.
[[nodiscard]] bool LbxCompactDecodeCache(LbxClient *lbxClient, std::uint8_t cacheByte,
                                         LbxCompactReader &reader, XID *drawable, XID *gc);

// Element decoders of the poly requests: read compact elements until the reader is empty,
// writing core elements (host order) at out, at most capacity bytes. Returns the bytes
// written, or -1 when an element is cut short.
using LbxElementDecoder = long (*)(LbxCompactReader &reader, std::uint8_t *out,
                                   std::size_t capacity);
long LbxExpandPoints(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity);
long LbxExpandSegments(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity);
long LbxExpandRectangles(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity);
long LbxExpandArcs(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity);

// Whether minor is one of the compact drawing and image requests the two functions below serve.
bool LbxIsCompactRequest(std::uint8_t minor);

// The handlers (client's fields in host order: the swapped dispatcher ran first).
int LbxDispatchCompactRequest(ClientPtr client);
// Brings the explicit ids and fixed fields of a compact request of the other byte order into
// host order. False when the request is too short to hold them (BadLength).
[[nodiscard]] bool LbxSwapCompactRequest(ClientPtr client);
