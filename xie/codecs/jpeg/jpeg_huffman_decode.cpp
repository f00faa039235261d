// Huffman decoding of MCUs from the input window into dequantised coefficient blocks. An MCU
// is decoded on a copy of the bit state; only a complete MCU changes the record, so a
// suspended one is simply decoded again from its start after a reload.
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"
#include "xie/codecs/jpeg/jpeg_internal.h"

namespace {

constexpr int kEmpty = kJpegSuspendMcu;

// The bit state of one MCU: bits held in the low bitsLeft bits of buffer, the next one
// highest, and the window bytes not yet taken into it (written back only when the MCU is
// complete).
struct BitReader {
    const std::uint8_t *next;
    long count;
    std::uint64_t buffer;
    int bitsLeft;

    // Reads whole bytes while at most 56 bits are held. A marker stays in the window; when it
    // is reached before `needed` bits are held, zero bits stand in for the missing data. False
    // when the window runs dry with fewer than `needed` bits held.
    bool Fill(int needed) {
        // Eight bytes without a 0xFF (neither a stuffed byte nor a marker) go in at once.
        if (count >= 8 && bitsLeft <= 56) {
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i) {
                word = (word << 8) | next[i];
            }
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            if (((~word - kOnes) & word & (kOnes << 7)) == 0) {
                const int bytes = (64 - bitsLeft) >> 3; // 1 to 8
                if (bytes == 8) {
                    buffer = word;
                } else {
                    buffer = (buffer << (8 * bytes)) | (word >> (64 - 8 * bytes));
                }
                bitsLeft += 8 * bytes;
                next += bytes;
                count -= bytes;
                return true;
            }
        }
        while (bitsLeft <= 56) {
            if (count <= 0) {
                return bitsLeft >= needed;
            }
            int c = next[0];
            if (c == 0xFF) {
                // Whether it is a stuffed data byte or a marker shows in the byte after it.
                if (count < 2) {
                    return bitsLeft >= needed;
                }
                if (next[1] != 0) {
                    if (bitsLeft >= needed) {
                        return true;
                    }
                    c = 0;
                } else {
                    next += 2;
                    count -= 2;
                }
            } else {
                ++next;
                --count;
            }
            buffer = (buffer << 8) | static_cast<std::uint64_t>(c);
            bitsLeft += 8;
        }
        return true;
    }

    // n (1-16) bits, or -1.
    int Get(int n) {
        if (bitsLeft < n && !Fill(n)) {
            return kEmpty;
        }
        bitsLeft -= n;
        return static_cast<int>((buffer >> bitsLeft) & ((1u << n) - 1));
    }

    // The next kJpegLookBits bits; at least 16 must be held.
    [[nodiscard]] unsigned Look() const {
        return static_cast<unsigned>(buffer >> (bitsLeft - kJpegLookBits)) &
               ((1u << kJpegLookBits) - 1);
    }

    // The next symbol of table, or -1. A code longer than 16 bits decodes as symbol 0.
    int Decode(const JpegHuffTable *table) {
        if (bitsLeft < 16) {
            (void)Fill(0);
        }
        if (bitsLeft >= 16) {
            // Fast path: most codes are short enough for the lookahead table; longer ones are
            // found from the next 16 bits. Only the code's length is consumed.
            const unsigned look = Look();
            const int shortLength = table->lookLength[look];
            if (shortLength != 0) {
                bitsLeft -= shortLength;
                return table->lookSymbol[look];
            }
            auto look16 = static_cast<std::int32_t>((buffer >> (bitsLeft - 16)) & 0xFFFF);
            for (int length = kJpegLookBits + 1; length <= 16; ++length) {
                std::int32_t code = look16 >> (16 - length);
                if (code <= table->largestCode[length]) {
                    bitsLeft -= length;
                    return Symbol(table, length, code);
                }
            }
        }
        int bit = Get(1);
        if (bit < 0) {
            return kEmpty;
        }
        std::int32_t code = bit;
        int length = 1;
        while (code > table->largestCode[length]) {
            bit = Get(1);
            if (bit < 0) {
                return kEmpty;
            }
            code = (code << 1) | bit;
            ++length;
        }
        return length > 16 ? 0 : Symbol(table, length, code);
    }

    static int Symbol(const JpegHuffTable *table, int length, std::int32_t code) {
        std::int32_t index = table->firstValueIndex[length] + code - table->smallestCode[length];
        return index >= 0 && index < 256 ? table->huffval[index] : 0;
    }
};

// The signed value of the s-bit field r.
int Extend(int r, int s) {
    return r < (1 << (s - 1)) ? r - (1 << s) + 1 : r;
}

} // namespace

int BuildDecodeTable(JpegHuffTable *table) {
    std::int32_t code = 0;
    std::int32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
        int count = table->bits[length];
        if (count == 0) {
            table->smallestCode[length] = 0;
            table->firstValueIndex[length] = 0;
            table->largestCode[length] = -1;
        } else {
            table->firstValueIndex[length] = index;
            table->smallestCode[length] = code;
            code += count;
            index += count;
            table->largestCode[length] = code - 1;
        }
        code <<= 1;
    }
    table->largestCode[17] = 0xFFFFF;
    if (index > 256) {
        return kJpegFailure;
    }
    // The lookahead gives, for every prefix, what the search by length below would.
    for (std::int32_t look = 0; look < (1 << kJpegLookBits); ++look) {
        table->lookLength[look] = 0;
        table->lookSymbol[look] = 0;
        for (int length = 1; length <= kJpegLookBits; ++length) {
            std::int32_t prefix = look >> (kJpegLookBits - length);
            if (prefix <= table->largestCode[length]) {
                table->lookLength[look] = static_cast<std::uint8_t>(length);
                table->lookSymbol[look] =
                    static_cast<std::uint8_t>(BitReader::Symbol(table, length, prefix));
                break;
            }
        }
    }
    // For the AC coefficients: where the lookahead holds a code of a non-zero value and all of
    // the value's bits, the value, the run before it and the bits both take.
    for (std::int32_t look = 0; look < (1 << kJpegLookBits); ++look) {
        table->lookAc[look] = 0;
        const int length = table->lookLength[look];
        const int symbol = table->lookSymbol[look];
        const int size = symbol & 15;
        if (length == 0 || size == 0 || length + size > kJpegLookBits) {
            continue;
        }
        const int field = (look >> (kJpegLookBits - length - size)) & ((1 << size) - 1);
        table->lookAc[look] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(Extend(field, size)) << 16 |
                                      static_cast<std::uint32_t>(symbol >> 4) << 8 |
                                      static_cast<std::uint32_t>(length + size));
    }
    return 0;
}

int HuffmanDecodeInit(JpegDecompressInfo *dinfo) {
    for (int ci = 0; ci < dinfo->compsInScan; ++ci) {
        const JpegComponentInfo *comp = dinfo->curCompInfo[ci];
        JpegHuffTable *dc = dinfo->dcHuffTables[comp->dcTableNo];
        JpegHuffTable *ac = dinfo->acHuffTables[comp->acTableNo];
        if (dc == nullptr || ac == nullptr || dinfo->quantTables[comp->quantTableNo] == nullptr) {
            return kJpegFailure;
        }
        if (BuildDecodeTable(dc) != 0 || BuildDecodeTable(ac) != 0) {
            return kJpegFailure;
        }
    }
    dinfo->getBuffer = 0;
    dinfo->bitsLeft = 0;
    for (int &dc : dinfo->lastDcVal) {
        dc = 0;
    }
    dinfo->restartsToGo = dinfo->restartInterval;
    dinfo->nextRestartNum = 0;
    return 0;
}

int HuffmanDecodeMcu(JpegDecompressInfo *dinfo, JpegBlock *const *blocks) {
    BitReader bits{dinfo->nextInputByte, dinfo->bytesInBuffer, dinfo->getBuffer, dinfo->bitsLeft};
    int lastDc[kJpegMaxComponents];
    std::memcpy(lastDc, dinfo->lastDcVal, sizeof(lastDc));
    std::uint32_t restartsToGo = dinfo->restartsToGo;
    int nextRestartNum = dinfo->nextRestartNum;

    if (dinfo->restartInterval != 0) {
        if (restartsToGo == 0) {
            // The bits left of the interval are padding.
            bits.buffer = 0;
            bits.bitsLeft = 0;
            int marker = JpegFindMarker(dinfo);
            if (marker < 0) {
                return kEmpty;
            }
            if (marker != kMarkerRst0 + nextRestartNum) {
                int result = dinfo->methods->resyncToRestart(dinfo, marker);
                if (result != 0) {
                    return result;
                }
            }
            bits.next = dinfo->nextInputByte;
            bits.count = dinfo->bytesInBuffer;
            restartsToGo = dinfo->restartInterval;
            nextRestartNum = (nextRestartNum + 1) & 7;
            for (int &dc : lastDc) {
                dc = 0;
            }
        }
        --restartsToGo;
    }

    for (int b = 0; b < dinfo->blocksInMcu; ++b) {
        int ci = dinfo->mcuMembership[b];
        const JpegComponentInfo *comp = dinfo->curCompInfo[ci];
        const JpegHuffTable *dcTable = dinfo->dcHuffTables[comp->dcTableNo];
        const JpegHuffTable *acTable = dinfo->acHuffTables[comp->acTableNo];
        const std::uint16_t *quant = dinfo->quantTables[comp->quantTableNo];
        JpegCoef *block = *blocks[b];

        int s = bits.Decode(dcTable);
        if (s < 0) {
            return kEmpty;
        }
        if (s > 16) {
            return kJpegFailure; // no DC difference has that many bits
        }
        int diff = 0;
        if (s != 0) {
            int r = bits.Get(s);
            if (r < 0) {
                return kEmpty;
            }
            diff = Extend(r, s);
        }
        // The predictor is a 16-bit value; sums beyond it wrap.
        lastDc[ci] = static_cast<JpegCoef>(lastDc[ci] + diff);
        block[0] = static_cast<JpegCoef>(lastDc[ci] * quant[0]);

        for (int k = 1; k < kDctSize2;) {
            if (bits.bitsLeft < 16) {
                (void)bits.Fill(0);
            }
            if (bits.bitsLeft >= 16) {
                const std::int32_t fast = acTable->lookAc[bits.Look()];
                if (fast != 0) {
                    bits.bitsLeft -= fast & 0xFF;
                    k += (fast >> 8) & 0xFF;
                    if (k >= kDctSize2) {
                        break; // a run past the block's end: the value has nowhere to go
                    }
                    block[JpegZigzagToNatural[k]] = static_cast<JpegCoef>((fast >> 16) * quant[k]);
                    ++k;
                    continue;
                }
            }
            int rs = bits.Decode(acTable);
            if (rs < 0) {
                return kEmpty;
            }
            int run = rs >> 4;
            s = rs & 15;
            if (s != 0) {
                k += run;
                int r = bits.Get(s);
                if (r < 0) {
                    return kEmpty;
                }
                if (k >= kDctSize2) {
                    break; // a run past the block's end: the value has nowhere to go
                }
                block[JpegZigzagToNatural[k]] = static_cast<JpegCoef>(Extend(r, s) * quant[k]);
                ++k;
            } else if (run == 15) {
                k += 16;
            } else {
                break;
            }
        }
    }

    dinfo->nextInputByte = bits.next;
    dinfo->bytesInBuffer = bits.count;
    dinfo->getBuffer = bits.buffer;
    dinfo->bitsLeft = bits.bitsLeft;
    std::memcpy(dinfo->lastDcVal, lastDc, sizeof(lastDc));
    dinfo->restartsToGo = restartsToGo;
    dinfo->nextRestartNum = nextRestartNum;
    return 0;
}

void SelectHuffmanDecoder(JpegDecompressInfo *dinfo) {
    dinfo->methods->entropyDecodeInit = HuffmanDecodeInit;
    dinfo->methods->entropyDecodeMcu = HuffmanDecodeMcu;
}
