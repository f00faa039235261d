// Byte swapping of the connection set-up for clients of the other byte order: the prefix a
// swapped client sends first, and the answer the server sends back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/client.h"
#include "core/protocol/connection_setup.h"

// Swaps in place the four 16-bit fields of the 12-byte connection prefix a client sends:
// major version (bytes 2-3), minor version (4-5), authorization name length (6-7) and data
// length (8-9). The byte-order byte and the pads are left alone.
void SwapConnectionPrefix(std::uint8_t *prefix);

// to := from in the other byte order (success and reason length copied).
void SwapConnSetupPrefix(const xConnSetupPrefix *from, xConnSetupPrefix *to);
// Writes the prefix in the other byte order.
void WriteSwappedConnSetupPrefix(ClientPtr client, const xConnSetupPrefix *prefix);

// The block's parts; bytes the protocol leaves unused are not written.
void SwapConnSetup(const xConnSetup *from, xConnSetup *to);
void SwapWinRoot(const xWindowRoot *from, xWindowRoot *to);
void SwapVisual(const xVisualType *from, xVisualType *to);

// Copies a set-up block of size bytes into the other byte order. The walk takes its counts of
// formats, screens, depths and visuals from the server's own lists (ScreenInfo), which the
// block was built from; it never reads or writes past size bytes.
void SwapConnSetupInfo(const std::uint8_t *block, std::uint8_t *copy, std::size_t size);
// Writes the block in the other byte order through a copy; when the copy cannot be allocated
// the client is marked for closing and nothing is written.
void WriteSwappedConnSetupInfo(ClientPtr client, int size, const std::uint8_t *block);
