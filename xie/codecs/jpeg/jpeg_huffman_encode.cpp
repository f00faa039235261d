// Huffman coding of quantised MCUs into the output buffer, with 0xFF stuffing. An MCU that
// does not fit is undone completely so that it can be encoded again after the buffer is
// drained.
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"

namespace {

bool EmitByte(JpegCompressInfo *cinfo, int value) {
    if (cinfo->outputCount >= cinfo->outputBufferSize) {
        return false;
    }
    cinfo->outputBuffer[cinfo->outputCount++] = static_cast<std::uint8_t>(value);
    return true;
}

int EmitSymbol(JpegCompressInfo *cinfo, const JpegHuffTable *table, int symbol) {
    return EmitBits(cinfo, table->encodeCode[symbol], table->encodeLength[symbol]);
}

// Number of bits of |value| (0 for 0).
int Category(int value) {
    unsigned magnitude = value < 0 ? static_cast<unsigned>(-value) : static_cast<unsigned>(value);
    int bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// The low `bits` bits of a coefficient as T.81 codes them: value, or value - 1 when negative.
std::uint32_t ValueBits(int value) {
    return static_cast<std::uint32_t>(value < 0 ? value - 1 : value);
}

int EmitRestart(JpegCompressInfo *cinfo) {
    int result = EmitBits(cinfo, 0x7F, 7);
    if (result != 0) {
        return result;
    }
    cinfo->putBuffer = 0;
    cinfo->putBits = 0;
    if (!EmitByte(cinfo, 0xFF) || !EmitByte(cinfo, 0xD0 + cinfo->nextRestartNum)) {
        return kJpegSuspendMcu;
    }
    for (int &dc : cinfo->lastDcVal) {
        dc = 0;
    }
    cinfo->restartsToGo = cinfo->restartInterval;
    cinfo->nextRestartNum = (cinfo->nextRestartNum + 1) & 7;
    return 0;
}

int EncodeBlock(JpegCompressInfo *cinfo, const JpegCoef *block, int scanComponent) {
    const JpegComponentInfo *comp = cinfo->curCompInfo[scanComponent];
    const JpegHuffTable *dcTable = cinfo->dcHuffTables[comp->dcTableNo];
    const JpegHuffTable *acTable = cinfo->acHuffTables[comp->acTableNo];

    int diff = block[0] - cinfo->lastDcVal[scanComponent];
    cinfo->lastDcVal[scanComponent] = block[0];
    int bits = Category(diff);
    int result = EmitSymbol(cinfo, dcTable, bits);
    if (result == 0 && bits != 0) {
        result = EmitBits(cinfo, ValueBits(diff), bits);
    }
    int run = 0;
    for (int k = 1; k < kDctSize2 && result == 0; ++k) {
        int value = block[k];
        if (value == 0) {
            ++run;
            continue;
        }
        while (run > 15 && result == 0) {
            result = EmitSymbol(cinfo, acTable, 0xF0);
            run -= 16;
        }
        bits = Category(value);
        if (bits > 15) {
            return kJpegFailure; // no AC symbol exists for it
        }
        if (result == 0) {
            result = EmitSymbol(cinfo, acTable, (run << 4) + bits);
        }
        if (result == 0) {
            result = EmitBits(cinfo, ValueBits(value), bits);
        }
        run = 0;
    }
    if (result == 0 && run > 0) {
        result = EmitSymbol(cinfo, acTable, 0x00);
    }
    return result;
}

int HuffmanEncodeTerm(JpegCompressInfo *cinfo) {
    return HuffmanEncodeFlush(cinfo);
}

} // namespace

int BuildEncodeTable(JpegHuffTable *table) {
    std::uint8_t huffsize[257];
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table->bits[length]; ++i) {
            if (count >= 256) {
                return kJpegFailure;
            }
            huffsize[count++] = static_cast<std::uint8_t>(length);
        }
    }
    huffsize[count] = 0;
    std::memset(table->encodeLength, 0, sizeof(table->encodeLength));
    std::uint32_t code = 0;
    int size = huffsize[0];
    for (int p = 0; p < count;) {
        while (p < count && huffsize[p] == size) {
            int symbol = table->huffval[p];
            table->encodeCode[symbol] = static_cast<std::uint16_t>(code);
            table->encodeLength[symbol] = huffsize[p];
            ++code;
            ++p;
        }
        code <<= 1;
        ++size;
    }
    return 0;
}

int EmitBits(JpegCompressInfo *cinfo, std::uint32_t code, int length) {
    if (length <= 0 || length > 16) {
        return kJpegFailure;
    }
    int bits = cinfo->putBits + length;
    std::uint32_t buffer = (code & ((1u << length) - 1)) << (24 - bits);
    buffer |= cinfo->putBuffer;
    while (bits >= 8) {
        int byte = static_cast<int>((buffer >> 16) & 0xFF);
        if (!EmitByte(cinfo, byte)) {
            return kJpegSuspendMcu;
        }
        if (byte == 0xFF && !EmitByte(cinfo, 0)) {
            return kJpegSuspendMcu;
        }
        buffer <<= 8;
        bits -= 8;
    }
    cinfo->putBuffer = buffer & 0xFFFFFF;
    cinfo->putBits = bits;
    return 0;
}

int HuffmanEncodeInit(JpegCompressInfo *cinfo) {
    for (int ci = 0; ci < cinfo->compsInScan; ++ci) {
        const JpegComponentInfo *comp = cinfo->curCompInfo[ci];
        if (comp->dcTableNo < 0 || comp->dcTableNo >= kJpegNumHuffTables || comp->acTableNo < 0 ||
            comp->acTableNo >= kJpegNumHuffTables) {
            return kJpegFailure;
        }
        JpegHuffTable *dc = cinfo->dcHuffTables[comp->dcTableNo];
        JpegHuffTable *ac = cinfo->acHuffTables[comp->acTableNo];
        if (dc == nullptr || ac == nullptr || BuildEncodeTable(dc) != 0 ||
            BuildEncodeTable(ac) != 0) {
            return kJpegFailure;
        }
        if (cinfo->quantTables[comp->quantTableNo] == nullptr) {
            return kJpegFailure;
        }
    }
    cinfo->putBuffer = 0;
    cinfo->putBits = 0;
    cinfo->outputCount = 0;
    for (int &dc : cinfo->lastDcVal) {
        dc = 0;
    }
    cinfo->restartsToGo = cinfo->restartInterval;
    cinfo->nextRestartNum = 0;
    return 0;
}

int HuffmanEncodeMcu(JpegCompressInfo *cinfo, const JpegBlock *mcu) {
    // Everything an MCU changes is put back when it does not fit.
    int savedDc[kJpegMaxComponents];
    std::memcpy(savedDc, cinfo->lastDcVal, sizeof(savedDc));
    std::uint32_t savedBuffer = cinfo->putBuffer;
    int savedBits = cinfo->putBits;
    std::uint32_t savedRestartsToGo = cinfo->restartsToGo;
    int savedRestartNum = cinfo->nextRestartNum;

    int result = 0;
    if (cinfo->restartInterval != 0) {
        if (cinfo->restartsToGo == 0) {
            result = EmitRestart(cinfo);
        }
        if (result == 0) {
            --cinfo->restartsToGo;
        }
    }
    for (int b = 0; b < cinfo->blocksInMcu && result == 0; ++b) {
        result = EncodeBlock(cinfo, mcu[b], cinfo->mcuMembership[b]);
    }
    if (result != 0) {
        std::memcpy(cinfo->lastDcVal, savedDc, sizeof(savedDc));
        cinfo->putBuffer = savedBuffer;
        cinfo->putBits = savedBits;
        cinfo->restartsToGo = savedRestartsToGo;
        cinfo->nextRestartNum = savedRestartNum;
    }
    return result;
}

int HuffmanEncodeFlush(JpegCompressInfo *cinfo) {
    int countAtStart = cinfo->outputCount;
    std::uint32_t savedBuffer = cinfo->putBuffer;
    int savedBits = cinfo->putBits;
    int result = EmitBits(cinfo, 0x7F, 7);
    if (result != 0) {
        cinfo->outputCount = countAtStart;
        cinfo->putBuffer = savedBuffer;
        cinfo->putBits = savedBits;
        return result;
    }
    cinfo->putBuffer = 0;
    cinfo->putBits = 0;
    return 0;
}

void SelectHuffmanEncoder(JpegCompressInfo *cinfo) {
    cinfo->methods->entropyEncodeInit = HuffmanEncodeInit;
    cinfo->methods->entropyEncodeMcu = HuffmanEncodeMcu;
    cinfo->methods->entropyEncodeTerm = HuffmanEncodeTerm;
}
