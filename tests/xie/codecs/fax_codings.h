// The fax techniques the codec tests run, each with the encoder parameters that code as libtiff
// does (it codes G3 two-dimensionally with K = 2 at our unset resolution) and libtiff's
// compression and Group 3 options for the same data.
#pragma once

#include <cstdint>

#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace faxtest {

struct Coding {
    const char *name;
    std::uint16_t technique;
    FaxEncodeParams params;
    int compression;
    std::uint32_t g3Options;
};

inline const Coding kCodings[] = {
    {"g3:1d", kTechniqueG31D, {2, 0, 0, 0, 0}, COMPRESSION_CCITTFAX3, 0},
    {"g3:1d:fill", kTechniqueG31D, {2, 1, 0, 0, 0}, COMPRESSION_CCITTFAX3, tifftest::kG3FillBits},
    {"g3:2d", kTechniqueG32D, {2, 0, 0, 0, 2}, COMPRESSION_CCITTFAX3,
     tifftest::kG3TwoDimensional},
    {"g3:2d:fill", kTechniqueG32D, {2, 1, 0, 0, 2}, COMPRESSION_CCITTFAX3,
     tifftest::kG3TwoDimensional | tifftest::kG3FillBits},
    {"g4", kTechniqueG42D, {2, 0, 0, 0, 0}, COMPRESSION_CCITTFAX4, 0},
    {"tiff-2", kTechniqueTIFF2, {2, 0, 0, 0, 0}, COMPRESSION_CCITTRLE, 0},
};

} // namespace faxtest
