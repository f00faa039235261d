// The line steps every element takes its input and output lines through: the band's data
// pointer while the line stays inside the mapped strip, the strip manager otherwise.
#pragma once

#include "xie/protocol/xie_flo.h"

inline std::uint8_t *CurrentSourceLine(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    if (band->data != nullptr) {
        return band->data;
    }
    if (band->current >= band->minGlobal && band->current < band->maxGlobal) {
        return flo->stripVec->mapAvailableUnits(flo, rt, band, 1, false);
    }
    return nullptr;
}

inline std::uint8_t *NextSourceLine(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    ++band->current;
    if (band->data != nullptr && band->current < band->maxLocal) {
        band->data += band->pitch;
        return band->data;
    }
    if (band->current >= band->minGlobal && band->current < band->maxGlobal) {
        return flo->stripVec->mapAvailableUnits(flo, rt, band, 1, true);
    }
    band->data = nullptr;
    return nullptr;
}

// Rewinds an input band to unit 0 (a whole LUT or histogram array).
inline std::uint8_t *FirstSourceLine(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    band->current = 0;
    if (band->strip != nullptr && band->strip->start == 0 && band->strip->length != 0) {
        band->data = band->strip->data;
        return band->data;
    }
    if (band->minGlobal > 0 || band->maxGlobal == 0) {
        band->data = nullptr;
        return nullptr;
    }
    return flo->stripVec->mapAvailableUnits(flo, rt, band, 1, false);
}

inline std::uint8_t *CurrentOutputLine(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    return band->data != nullptr ? band->data : flo->stripVec->getOutputLine(flo, rt, band, false);
}

inline std::uint8_t *NextOutputLine(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    ++band->current;
    if (band->data != nullptr && band->current < band->maxLocal) {
        band->data += band->pitch;
        return band->data;
    }
    return flo->stripVec->getOutputLine(flo, rt, band, true);
}
