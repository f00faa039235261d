// The fax techniques the codec tests run, each with the encoder parameters that code as libtiff
// does (it codes G3 two-dimensionally with K = 2 at our unset resolution) and libtiff's
// compression and Group 3 options for the same data.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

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

// Runs check(coding, width, page) for every coding, on pages of several widths, page 0 text and
// page 1 dithered, each traced; a fatal failure ends the run.
template <typename Check>
void ForEachCodingWidthAndPage(Check check) {
    for (const Coding &coding : kCodings) {
        for (int width : {1, 7, 8, 1728, 2600}) {
            for (int page = 0; page < 2; ++page) {
                SCOPED_TRACE(testing::Message() << coding.name << " width " << width
                                                << (page == 0 ? " text" : " dithered"));
                check(coding, width, page);
                if (testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

} // namespace faxtest
