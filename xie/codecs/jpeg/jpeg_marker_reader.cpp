// Reading the marker segments of an interchange stream from the input window. A segment is
// read whole or not at all: when the window runs dry the reader returns -1 and is started
// again, after a reload, from the last marker it began (the resume point it saves).
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"
#include "xie/codecs/jpeg/jpeg_internal.h"

namespace {

constexpr int kEmpty = kJpegSuspendMcu;

// Reads count bytes into out. -1 when the window runs dry.
int ReadBytes(JpegDecompressInfo *dinfo, std::uint8_t *out, int count) {
    for (int i = 0; i < count; ++i) {
        int c = JpegReadByte(dinfo);
        if (c < 0) {
            return kEmpty;
        }
        out[i] = static_cast<std::uint8_t>(c);
    }
    return 0;
}

// A big-endian 16-bit value, or -1.
int ReadWord(JpegDecompressInfo *dinfo) {
    int high = JpegReadByte(dinfo);
    if (high < 0) {
        return kEmpty;
    }
    int low = JpegReadByte(dinfo);
    if (low < 0) {
        return kEmpty;
    }
    return (high << 8) | low;
}

// The length field of a segment: the data length after it, or -1 / -999. A segment that
// cannot fit the window together with its marker could never be read: it fails now instead
// of waiting for input forever.
int ReadSegmentLength(JpegDecompressInfo *dinfo) {
    int length = ReadWord(dinfo);
    if (length < 0) {
        return length;
    }
    if (length < 2 || length + 2 > kJpegBufferSize) {
        return kJpegFailure;
    }
    return length - 2;
}

int ReadDht(JpegDecompressInfo *dinfo) {
    int remaining = ReadSegmentLength(dinfo);
    if (remaining < 0) {
        return remaining;
    }
    while (remaining > 0) {
        std::uint8_t head[17];
        if (remaining < 17) {
            return kJpegFailure;
        }
        if (ReadBytes(dinfo, head, 17) != 0) {
            return kEmpty;
        }
        remaining -= 17;
        int count = 0;
        for (int length = 1; length <= 16; ++length) {
            count += head[length];
        }
        if (count > 256 || count > remaining) {
            return kJpegFailure;
        }
        std::uint8_t values[256];
        if (ReadBytes(dinfo, values, count) != 0) {
            return kEmpty;
        }
        remaining -= count;
        int index = head[0];
        bool ac = index >= 16;
        if (ac) {
            index -= 16;
        }
        if (index >= kJpegNumHuffTables) {
            return kJpegFailure;
        }
        JpegHuffTable *&table = ac ? dinfo->acHuffTables[index] : dinfo->dcHuffTables[index];
        if (table == nullptr) {
            table = static_cast<JpegHuffTable *>(
                dinfo->memoryMethods->allocSmall(&dinfo->memory, sizeof(JpegHuffTable)));
            if (table == nullptr) {
                return kJpegFailure;
            }
        }
        std::memset(table, 0, sizeof(*table));
        std::memcpy(table->bits + 1, head + 1, 16);
        std::memcpy(table->huffval, values, std::size_t(count));
    }
    return 0;
}

int ReadDqt(JpegDecompressInfo *dinfo) {
    int remaining = ReadSegmentLength(dinfo);
    if (remaining < 0) {
        return remaining;
    }
    while (remaining > 0) {
        int head = JpegReadByte(dinfo);
        if (head < 0) {
            return kEmpty;
        }
        --remaining;
        int index = head & 0x0F;
        bool wide = (head >> 4) != 0;
        int size = wide ? 2 * kDctSize2 : kDctSize2;
        if (index >= kJpegNumQuantTables || size > remaining) {
            return kJpegFailure;
        }
        std::uint8_t raw[2 * kDctSize2];
        if (ReadBytes(dinfo, raw, size) != 0) {
            return kEmpty;
        }
        remaining -= size;
        std::uint16_t *&table = dinfo->quantTables[index];
        if (table == nullptr) {
            table = static_cast<std::uint16_t *>(dinfo->memoryMethods->allocSmall(
                &dinfo->memory, sizeof(std::uint16_t) * kDctSize2));
            if (table == nullptr) {
                return kJpegFailure;
            }
        }
        for (int k = 0; k < kDctSize2; ++k) {
            table[k] =
                static_cast<std::uint16_t>(wide ? (raw[2 * k] << 8) | raw[2 * k + 1] : raw[k]);
        }
    }
    return 0;
}

int ReadDac(JpegDecompressInfo *dinfo) {
    int remaining = ReadSegmentLength(dinfo);
    if (remaining < 0) {
        return remaining;
    }
    if (remaining % 2 != 0) {
        return kJpegFailure;
    }
    for (; remaining > 0; remaining -= 2) {
        std::uint8_t pair[2];
        if (ReadBytes(dinfo, pair, 2) != 0) {
            return kEmpty;
        }
        int index = pair[0];
        int value = pair[1];
        if (index >= 2 * kJpegNumArithTables) {
            return kJpegFailure;
        }
        if (index < kJpegNumArithTables) {
            int low = value & 0x0F;
            int high = value >> 4;
            if (high < low) {
                return kJpegFailure;
            }
            dinfo->arithDcL[index] = static_cast<std::uint8_t>(low);
            dinfo->arithDcU[index] = static_cast<std::uint8_t>(high);
        } else {
            dinfo->arithAcK[index - kJpegNumArithTables] = static_cast<std::uint8_t>(value);
        }
    }
    return 0;
}

int ReadDri(JpegDecompressInfo *dinfo) {
    int remaining = ReadSegmentLength(dinfo);
    if (remaining < 0) {
        return remaining;
    }
    if (remaining != 2) {
        return kJpegFailure;
    }
    int interval = ReadWord(dinfo);
    if (interval < 0) {
        return kEmpty;
    }
    dinfo->restartInterval = static_cast<std::uint32_t>(interval);
    return 0;
}

int ReadApp0(JpegDecompressInfo *dinfo) {
    int remaining = ReadSegmentLength(dinfo);
    if (remaining < 0) {
        return remaining;
    }
    if (remaining >= 14) {
        std::uint8_t data[14];
        if (ReadBytes(dinfo, data, 14) != 0) {
            return kEmpty;
        }
        remaining -= 14;
        if (std::memcmp(data, "JFIF", 5) == 0) {
            if (data[5] != 1) {
                return kJpegFailure;
            }
            dinfo->densityUnit = data[7];
            dinfo->xDensity = static_cast<std::uint16_t>((data[8] << 8) | data[9]);
            dinfo->yDensity = static_cast<std::uint16_t>((data[10] << 8) | data[11]);
            if (dinfo->jpegColorSpace == kJpegCsUnknown) {
                dinfo->jpegColorSpace = kJpegCsYCbCr;
            }
        }
    }
    return dinfo->methods->skipInputBytes(dinfo, remaining);
}

int SkipSegment(JpegDecompressInfo *dinfo) {
    int remaining = ReadSegmentLength(dinfo);
    if (remaining < 0) {
        return remaining;
    }
    return dinfo->methods->skipInputBytes(dinfo, remaining);
}

int ReadSof(JpegDecompressInfo *dinfo, int code) {
    std::uint8_t head[8];
    if (ReadBytes(dinfo, head, 8) != 0) {
        return kEmpty;
    }
    int length = (head[0] << 8) | head[1];
    int precision = head[2];
    int height = (head[3] << 8) | head[4];
    int width = (head[5] << 8) | head[6];
    int count = head[7];
    // The count is checked before anything is stored in the 4-entry component array.
    if (count < 1 || count > kJpegMaxComponents || length != 8 + 3 * count || precision != 8 ||
        height == 0 || width == 0) {
        return kJpegFailure;
    }
    std::uint8_t components[3 * kJpegMaxComponents];
    if (ReadBytes(dinfo, components, 3 * count) != 0) {
        return kEmpty;
    }
    for (int ci = 0; ci < count; ++ci) {
        if (components[3 * ci + 2] >= kJpegNumQuantTables) {
            return kJpegFailure;
        }
    }
    dinfo->arithCode = code == kMarkerSof9;
    dinfo->dataPrecision = precision;
    dinfo->imageHeight = static_cast<std::uint32_t>(height);
    dinfo->imageWidth = static_cast<std::uint32_t>(width);
    dinfo->numComponents = count;
    for (int ci = 0; ci < count; ++ci) {
        JpegComponentInfo &comp = dinfo->compInfo[ci];
        comp = JpegComponentInfo{};
        comp.componentIndex = ci;
        comp.componentId = components[3 * ci];
        comp.hSampFactor = components[3 * ci + 1] >> 4;
        comp.vSampFactor = components[3 * ci + 1] & 0x0F;
        comp.quantTableNo = components[3 * ci + 2];
    }
    if (dinfo->jpegColorSpace == kJpegCsUnknown) {
        switch (count) {
        case 1:
            dinfo->jpegColorSpace = kJpegCsGrayscale;
            break;
        case 3: {
            const JpegComponentInfo *c = dinfo->compInfo;
            bool yiq = c[0].componentId == 1 && c[1].componentId == 4 && c[2].componentId == 5;
            dinfo->jpegColorSpace = yiq ? kJpegCsYiq : kJpegCsYCbCr;
            break;
        }
        case 4:
            dinfo->jpegColorSpace = kJpegCsCmyk;
            break;
        default:
            break;
        }
    }
    return 0;
}

// Reads the table and parameter segments up to the next frame, scan, SOI or EOI marker and
// returns its code (or -1 / -999). Each marker begun becomes the resume point.
int NextMarker(JpegDecompressInfo *dinfo) {
    for (;;) {
        dinfo->savedInputByte = dinfo->nextInputByte;
        dinfo->savedBytesInBuffer = dinfo->bytesInBuffer;
        int code = JpegFindMarker(dinfo);
        if (code < 0) {
            return code;
        }
        int result = 0;
        switch (code) {
        case kMarkerTem:
            break;
        case kMarkerDht:
            result = ReadDht(dinfo);
            break;
        case kMarkerDac:
            result = ReadDac(dinfo);
            break;
        case kMarkerDqt:
            result = ReadDqt(dinfo);
            break;
        case kMarkerDri:
            result = ReadDri(dinfo);
            break;
        case kMarkerApp0:
            result = ReadApp0(dinfo);
            break;
        case kMarkerCom:
            result = SkipSegment(dinfo);
            break;
        case kMarkerSoi:
        case kMarkerEoi:
        case kMarkerSos:
            return code;
        default:
            if (code >= kMarkerRst0 && code <= kMarkerRst7) {
                break;
            }
            if (code >= kMarkerSof0 && code <= 0xCF) {
                return code; // every frame type, and JPG
            }
            result = SkipSegment(dinfo);
            break;
        }
        if (result != 0) {
            return result;
        }
    }
}

} // namespace

int ReadFileHeader(JpegDecompressInfo *dinfo) {
    if (!dinfo->headerStarted) {
        int first = JpegReadByte(dinfo);
        if (first < 0) {
            return kEmpty;
        }
        int second = JpegReadByte(dinfo);
        if (second < 0) {
            return kEmpty;
        }
        if (first != 0xFF || second != kMarkerSoi) {
            return kJpegFailure;
        }
        for (int i = 0; i < kJpegNumArithTables; ++i) {
            dinfo->arithDcL[i] = 0;
            dinfo->arithDcU[i] = 1;
            dinfo->arithAcK[i] = 5;
        }
        dinfo->restartInterval = 0;
        dinfo->densityUnit = 0;
        dinfo->xDensity = 1;
        dinfo->yDensity = 1;
        // A resumed call starts after the SOI, and keeps what the segments read so far set.
        dinfo->headerStarted = true;
        dinfo->savedInputByte = dinfo->nextInputByte;
        dinfo->savedBytesInBuffer = dinfo->bytesInBuffer;
    }
    int code = NextMarker(dinfo);
    if (code < 0) {
        return code;
    }
    if (code != kMarkerSof0 && code != kMarkerSof1 && code != kMarkerSof9) {
        return kJpegFailure;
    }
    return ReadSof(dinfo, code);
}

int ReadScanHeader(JpegDecompressInfo *dinfo) {
    int code = NextMarker(dinfo);
    if (code < 0) {
        return code;
    }
    if (code == kMarkerEoi) {
        dinfo->compsInScan = 0;
        return 0;
    }
    if (code != kMarkerSos) {
        return kJpegFailure;
    }
    std::uint8_t head[3];
    if (ReadBytes(dinfo, head, 3) != 0) {
        return kEmpty;
    }
    int length = (head[0] << 8) | head[1];
    int count = head[2];
    if (count < 1 || count > kJpegMaxComponents || length != 6 + 2 * count) {
        return kJpegFailure;
    }
    std::uint8_t selectors[2 * kJpegMaxComponents + 3];
    if (ReadBytes(dinfo, selectors, 2 * count + 3) != 0) {
        return kEmpty;
    }
    JpegComponentInfo *scan[kJpegMaxComponents];
    for (int i = 0; i < count; ++i) {
        int id = selectors[2 * i];
        int tables = selectors[2 * i + 1];
        JpegComponentInfo *comp = nullptr;
        for (int ci = 0; ci < dinfo->numComponents && comp == nullptr; ++ci) {
            if (dinfo->compInfo[ci].componentId == id) {
                comp = &dinfo->compInfo[ci];
            }
        }
        if (comp == nullptr || (tables >> 4) >= kJpegNumHuffTables ||
            (tables & 0x0F) >= kJpegNumHuffTables) {
            return kJpegFailure;
        }
        comp->dcTableNo = tables >> 4;
        comp->acTableNo = tables & 0x0F;
        scan[i] = comp;
    }
    dinfo->compsInScan = count;
    for (int i = 0; i < count; ++i) {
        dinfo->curCompInfo[i] = scan[i];
    }
    return 0;
}

int ResyncToRestart(JpegDecompressInfo *dinfo, int marker) {
    int desired = dinfo->nextRestartNum;
    for (;;) {
        bool restart = marker >= kMarkerRst0 && marker <= kMarkerRst7;
        int ahead = restart ? (marker - kMarkerRst0 - desired) & 7 : 0;
        if (marker < kMarkerSof0 || !restart || ahead == 1 || ahead == 2) {
            // Not ours yet: leave it for later and let the decoder carry on.
            JpegUnreadBytes(dinfo, 2);
            return 0;
        }
        if (ahead == 7 || ahead == 6) {
            // An earlier restart marker: look for the next one.
            marker = JpegFindMarker(dinfo);
            if (marker < 0) {
                return kEmpty;
            }
            continue;
        }
        return 0;
    }
}

int SkipInputBytes(JpegDecompressInfo *dinfo, long count) {
    if (count > dinfo->bytesInBuffer) {
        return kEmpty;
    }
    dinfo->nextInputByte += count;
    dinfo->bytesInBuffer -= count;
    return 0;
}

void SelectMarkerReader(JpegDecompressInfo *dinfo) {
    dinfo->methods->readFileHeader = ReadFileHeader;
    dinfo->methods->readScanHeader = ReadScanHeader;
    dinfo->methods->resyncToRestart = ResyncToRestart;
}
