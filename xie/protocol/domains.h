// Process domains (the ROI or control plane that limits a process element to part of its
// image) and the bit-line and pass-through utilities the element kernels share.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_flo.h"

// Sets up the element's domain for one run: tag 0 for none, else the element's last input (an
// ROI of class RUN_LENGTH, or a control plane) offset by (x, y). 0 after a flo error.
int InitProcessDomain(PhotofloPtr flo, ElementPtr element, std::uint16_t tag, std::int32_t x,
                      std::int32_t y);
void ResetProcessDomain(ElementPtr element);

// Bit lines hold pixel x in bit x mod 32 of word x / 32.
void ExpandBitsToBytes(const std::uint32_t *bits, std::uint8_t *bytes, std::uint32_t count,
                       std::uint8_t clearValue, std::uint8_t setValue);
void ThresholdBytesToBits(const std::uint8_t *bytes, std::uint32_t *bits, std::uint32_t count,
                          std::uint8_t threshold);
void ClearBitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first);
void SetBitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first);
void InvertBitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first);
void CopyBitRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first);

// Copies pixels first .. first + count - 1 of a line; indexed [unconstrained, bit, byte, pair,
// quad].
using PassThroughProc = void (*)(void *destination, const void *source, std::uint32_t count,
                                 std::uint32_t first);
void CopyFloatRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first);
void CopyByteRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first);
void CopyPairRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first);
void CopyQuadRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first);
extern const PassThroughProc PassThroughCopyTable[5];
