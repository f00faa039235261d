// The raster operations that apply an X function through GDI, the pixel masks of each depth,
// and the translation of an X pixel into a GDI colour.
#pragma once

#include <array>
#include <cstdint>

#include <windows.h>

// Indexed by the X function (0 clear ... 15 set).
// ROP2 codes applying the function to (pen, destination).
extern const std::array<int, 16> AluToRop2;
// Raster operations applying it to (brush pattern, destination).
extern const std::array<DWORD, 16> AluToPatternRop3;
// Raster operations applying it to (source, destination).
extern const std::array<DWORD, 16> AluToSourceRop3;
// The function of source and destination where the brush bit is 1, the destination elsewhere.
extern const std::array<DWORD, 16> MaskedSourceRop3;
// The function of brush and destination where the source bit is 1, the destination elsewhere.
extern const std::array<DWORD, 16> MaskedPatternRop3;

// The significant pixel bits of each depth (0 to 32). A 32-bit screen keeps 24.
extern const std::array<std::uint32_t, 33> DepthMask;

// Raster operations named by the code that builds brush passes.
constexpr DWORD ROP3_PDa = 0xA000C9;       // pattern AND destination
constexpr DWORD ROP3_PATINVERT = 0x5A0049; // pattern XOR destination
constexpr DWORD ROP3_DPo = 0xFA0089;       // pattern OR destination
constexpr DWORD ROP3_DEST = 0xAA0029;      // destination unchanged

// The GDI colour of an X pixel at a depth: black or white below depth 2, a palette index on a
// palette display (256 colours or fewer), else the pixel read as a colour (red low).
[[nodiscard]] COLORREF PixelColorRef(std::uint32_t pixel, int depth);
