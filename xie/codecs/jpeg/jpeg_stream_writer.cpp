// The marker segments of a baseline interchange stream. Each header phase or segment is
// written whole or not at all: when it does not fit, the buffer count goes back to its start
// and the writer reports a suspension; the next call starts again at that phase or segment.
#include <initializer_list>

#include "xie/codecs/jpeg/jpeg.h"
#include "xie/codecs/jpeg/jpeg_internal.h"

namespace {

// Result of one phase: written, out of room, or a hard failure.
constexpr int kWritten = 0;
constexpr int kNoRoom = 1;

struct Writer {
    JpegCompressInfo *cinfo;
    bool full = false;

    void Byte(int value) {
        if (cinfo->outputCount >= cinfo->outputBufferSize) {
            full = true;
            return;
        }
        cinfo->outputBuffer[cinfo->outputCount++] = static_cast<std::uint8_t>(value);
    }
    void Word(unsigned value) {
        Byte(static_cast<int>((value >> 8) & 0xFF));
        Byte(static_cast<int>(value & 0xFF));
    }
    void Marker(int code) {
        Byte(0xFF);
        Byte(code);
    }
    [[nodiscard]] int Result() const { return full ? kNoRoom : kWritten; }
};

bool QuantTableIs16Bit(const std::uint16_t *table) {
    for (int k = 0; k < kDctSize2; ++k) {
        if (table[k] > 255) {
            return true;
        }
    }
    return false;
}

bool QuantTableUsed(const JpegCompressInfo *cinfo, int tableNo) {
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        if (cinfo->compInfo[ci].quantTableNo == tableNo) {
            return true;
        }
    }
    return false;
}

int WriteSoiAndApp0(JpegCompressInfo *cinfo) {
    Writer out{cinfo};
    out.Marker(kMarkerSoi);
    if (cinfo->writeJfifHeader) {
        out.Marker(kMarkerApp0);
        out.Word(16);
        for (int c : {int{'J'}, int{'F'}, int{'I'}, int{'F'}, 0}) {
            out.Byte(c);
        }
        out.Byte(1); // version 1.01
        out.Byte(1);
        out.Byte(cinfo->densityUnit);
        out.Word(cinfo->xDensity);
        out.Word(cinfo->yDensity);
        out.Byte(0); // no thumbnail
        out.Byte(0);
    }
    return out.Result();
}

int WriteQuantTables(JpegCompressInfo *cinfo) {
    Writer out{cinfo};
    for (int tableNo = 0; tableNo < kJpegNumQuantTables; ++tableNo) {
        if (!QuantTableUsed(cinfo, tableNo)) {
            continue;
        }
        const std::uint16_t *table = cinfo->quantTables[tableNo];
        if (table == nullptr) {
            return kJpegFailure;
        }
        bool wide = QuantTableIs16Bit(table);
        out.Marker(kMarkerDqt);
        out.Word(wide ? 131 : 67);
        out.Byte((wide ? 0x10 : 0) + tableNo);
        for (int k = 0; k < kDctSize2; ++k) {
            if (wide) {
                out.Word(table[k]);
            } else {
                out.Byte(table[k]);
            }
        }
    }
    return out.Result();
}

int WriteFrameHeader(JpegCompressInfo *cinfo) {
    if (cinfo->imageWidth > 65535 || cinfo->imageHeight > 65535 || cinfo->arithCode) {
        return kJpegFailure;
    }
    bool baseline = cinfo->dataPrecision == 8;
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        const JpegComponentInfo &comp = cinfo->compInfo[ci];
        const std::uint16_t *table = cinfo->quantTables[comp.quantTableNo];
        if (comp.dcTableNo > 1 || comp.acTableNo > 1 || table == nullptr ||
            QuantTableIs16Bit(table)) {
            baseline = false;
        }
    }
    Writer out{cinfo};
    out.Marker(baseline ? kMarkerSof0 : kMarkerSof1);
    out.Word(static_cast<unsigned>(8 + 3 * cinfo->numComponents));
    out.Byte(cinfo->dataPrecision);
    out.Word(cinfo->imageHeight);
    out.Word(cinfo->imageWidth);
    out.Byte(cinfo->numComponents);
    for (int ci = 0; ci < cinfo->numComponents; ++ci) {
        const JpegComponentInfo &comp = cinfo->compInfo[ci];
        out.Byte(comp.componentId);
        out.Byte((comp.hSampFactor << 4) + comp.vSampFactor);
        out.Byte(comp.quantTableNo);
    }
    return out.Result();
}

int WriteHuffmanTable(JpegCompressInfo *cinfo, JpegHuffTable *table, int classAndIndex) {
    if (table == nullptr) {
        return kJpegFailure;
    }
    if (table->sentTable) {
        return kWritten;
    }
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
        count += table->bits[length];
    }
    Writer out{cinfo};
    out.Marker(kMarkerDht);
    out.Word(static_cast<unsigned>(19 + count));
    out.Byte(classAndIndex);
    for (int length = 1; length <= 16; ++length) {
        out.Byte(table->bits[length]);
    }
    for (int i = 0; i < count; ++i) {
        out.Byte(table->huffval[i]);
    }
    if (out.Result() == kWritten) {
        table->sentTable = true;
    }
    return out.Result();
}

int WriteRestartInterval(JpegCompressInfo *cinfo) {
    if (cinfo->restartInterval == 0) {
        return kWritten;
    }
    if (cinfo->restartInterval > 65535) {
        return kJpegFailure;
    }
    Writer out{cinfo};
    out.Marker(kMarkerDri);
    out.Word(4);
    out.Word(cinfo->restartInterval);
    return out.Result();
}

int WriteScanSegment(JpegCompressInfo *cinfo) {
    Writer out{cinfo};
    out.Marker(kMarkerSos);
    out.Word(static_cast<unsigned>(6 + 2 * cinfo->compsInScan));
    out.Byte(cinfo->compsInScan);
    for (int ci = 0; ci < cinfo->compsInScan; ++ci) {
        const JpegComponentInfo *comp = cinfo->curCompInfo[ci];
        out.Byte(comp->componentId);
        out.Byte((comp->dcTableNo << 4) + comp->acTableNo);
    }
    out.Byte(0); // spectral selection 0-63, no successive approximation
    out.Byte(63);
    out.Byte(0);
    return out.Result();
}

// Scan-header segments: 2 per scan component (its DC, then its AC table), the restart
// interval, the scan header itself; numbered from 1.
int WriteScanHeaderSegment(JpegCompressInfo *cinfo, int segment) {
    int tableSegments = 2 * cinfo->compsInScan;
    if (segment <= tableSegments) {
        const JpegComponentInfo *comp = cinfo->curCompInfo[(segment - 1) / 2];
        if (segment % 2 == 1) {
            return WriteHuffmanTable(cinfo, cinfo->dcHuffTables[comp->dcTableNo], comp->dcTableNo);
        }
        return WriteHuffmanTable(cinfo, cinfo->acHuffTables[comp->acTableNo],
                                 0x10 + comp->acTableNo);
    }
    if (segment == tableSegments + 1) {
        return WriteRestartInterval(cinfo);
    }
    return WriteScanSegment(cinfo);
}

int WriteFileHeaderPhase(JpegCompressInfo *cinfo, int phase) {
    switch (phase) {
    case 1:
        return WriteSoiAndApp0(cinfo);
    case 2:
        return WriteQuantTables(cinfo);
    default:
        return WriteFrameHeader(cinfo);
    }
}

// Runs the numbered parts from the saved one on; a part that does not fit suspends the writer.
int WriteParts(JpegCompressInfo *cinfo, int lastPart, int (*writePart)(JpegCompressInfo *, int)) {
    int part = cinfo->writerPhase != 0 ? cinfo->writerPhase : 1;
    for (; part <= lastPart; ++part) {
        int countAtStart = cinfo->outputCount;
        int result = writePart(cinfo, part);
        if (result == kJpegFailure) {
            return kJpegFailure;
        }
        if (result == kNoRoom) {
            cinfo->outputCount = countAtStart;
            cinfo->writerPhase = part;
            cinfo->writerPhaseCount = countAtStart;
            cinfo->suspensionState = kJpegSuspendedInWriter;
            return kJpegSuspendWriter;
        }
    }
    cinfo->writerPhase = 0;
    cinfo->suspensionState = kJpegRunning;
    return 0;
}

int WriteData(JpegCompressInfo *) {
    return 0;
}

int WriteTrailerPart(JpegCompressInfo *cinfo, int) {
    Writer out{cinfo};
    out.Marker(kMarkerEoi);
    return out.Result();
}

} // namespace

int WriteFileHeader(JpegCompressInfo *cinfo) {
    return WriteParts(cinfo, 3, WriteFileHeaderPhase);
}

int WriteScanHeader(JpegCompressInfo *cinfo) {
    return WriteParts(cinfo, 2 * cinfo->compsInScan + 2, WriteScanHeaderSegment);
}

int WriteFileTrailer(JpegCompressInfo *cinfo) {
    return WriteParts(cinfo, 1, WriteTrailerPart);
}

void SelectStreamWriter(JpegCompressInfo *cinfo) {
    cinfo->methods->writeFileHeader = WriteFileHeader;
    cinfo->methods->writeScanHeader = WriteScanHeader;
    cinfo->methods->writeData = WriteData;
    cinfo->methods->writeFileTrailer = WriteFileTrailer;
}
