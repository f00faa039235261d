// The JPEG baseline codec of the image extension: records, method tables and the named
// routines of the compressor, the Huffman encoder and stream writer, the decompressor and the
// Huffman decoder and marker reader.
//
// Result convention of every routine that returns int: 0 success, a suspension (-1 from the
// MCU coders, 2 from the header and trailer writers, 1 from the decompressor's drivers when the
// input window ran dry) or kJpegFailure (-999) for a hard failure. A suspended routine keeps its
// whole state in its record and continues exactly where it stopped on the next call.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kJpegFailure = -999;
// MCU encoder: the output buffer is full. Entropy decoder and marker reader: the input window
// is empty.
constexpr int kJpegSuspendMcu = -1;
// CompressRow only: the call was still finishing the row group of an earlier suspension and
// suspended again before it could take its row; the driver hands the same row again.
constexpr int kJpegSuspendRowNotTaken = -2;
// Header, scan-header and trailer writers: the segment did not fit the output buffer.
constexpr int kJpegSuspendWriter = 2;

// Size of the compressor's output buffer and of the decompressor's input window (bytes).
constexpr int kJpegBufferSize = 4096;
// Bytes in front of the input window that its owner reserves; the codec never reads them.
constexpr int kJpegWindowLeadIn = 4;

constexpr int kDctSize = 8;
constexpr int kDctSize2 = 64;
constexpr int kJpegMaxComponents = 4;
constexpr int kJpegMaxBlocksInMcu = 10;
constexpr int kJpegNumQuantTables = 4;
constexpr int kJpegNumHuffTables = 4;
constexpr int kJpegNumArithTables = 16;
constexpr int kJpegMaxSampFactor = 4;

// Colour spaces of the input, of the stream and of the output.
constexpr int kJpegCsUnknown = 0;
constexpr int kJpegCsGrayscale = 1;
constexpr int kJpegCsRgb = 2;
constexpr int kJpegCsYCbCr = 3;
constexpr int kJpegCsYiq = 4;
constexpr int kJpegCsCmyk = 5;

// Suspension states of a compression record.
constexpr int kJpegRunning = 0;
constexpr int kJpegSuspendedInMcus = 3;
constexpr int kJpegSuspendedInWriter = 4;
constexpr int kJpegSuspendedInFileHeader = 5;
constexpr int kJpegSuspendedInScanHeader = 6;
constexpr int kJpegSuspendedInTrailer = 7;

// Resume states of a decompression record's initialisation and MCU decoding.
constexpr int kJpegInitFresh = 0;
constexpr int kJpegInitAtFileHeader = 1;
constexpr int kJpegInitAtScanHeader = 2;
constexpr int kJpegMcuSuspended = 3;

// Results of DecompressInit and DecompressRowGroup.
constexpr int kJpegRowsNone = 0;
constexpr int kJpegNeedInput = 1;
constexpr int kJpegRowGroupReady = 2;
constexpr int kJpegFinished = 3;

using JpegSample = std::uint8_t;
using JpegSampleRow = JpegSample *;
using JpegSampleArray = JpegSampleRow *;
using JpegCoef = std::int16_t;
using JpegBlock = JpegCoef[kDctSize2];
using JpegBlockRow = JpegBlock *;
using JpegBlockArray = JpegBlockRow *;

// JpegZigzagToNatural[k]: the natural (row-major) index of zigzag position k, k < 64.
extern const int JpegZigzagToNatural[kDctSize2];
// The T.81 Annex K example tables: quantisation in natural order, Huffman counts (entry 0
// unused) and values.
extern const std::uint8_t JpegStdLuminanceQuant[kDctSize2];
extern const std::uint8_t JpegStdChrominanceQuant[kDctSize2];
extern const std::uint8_t JpegStdDcLuminanceBits[17];
extern const std::uint8_t JpegStdDcLuminanceValues[12];
extern const std::uint8_t JpegStdDcChrominanceBits[17];
extern const std::uint8_t JpegStdDcChrominanceValues[12];
extern const std::uint8_t JpegStdAcLuminanceBits[17];
extern const std::uint8_t JpegStdAcLuminanceValues[162];
extern const std::uint8_t JpegStdAcChrominanceBits[17];
extern const std::uint8_t JpegStdAcChrominanceValues[162];

constexpr int kJpegLookBits = 10;

// One Huffman table with the derived tables of the direction it is used in.
struct JpegHuffTable {
    std::uint8_t bits[17];     // bits[l]: number of codes of length l (1-16); bits[0] is 0
    std::uint8_t huffval[256]; // symbols in code order
    bool sentTable;            // already written to the stream being encoded
    // Encoder (BuildEncodeTable): code and length per symbol; length 0 = the symbol has no code.
    std::uint16_t encodeCode[256];
    std::uint8_t encodeLength[256];
    // Decoder (BuildDecodeTable), per code length: smallest code, largest code (-1 for none;
    // length 17 is the sentinel 0xFFFFF) and the index in huffval of its first symbol.
    std::int32_t smallestCode[17];
    std::int32_t largestCode[18];
    std::int32_t firstValueIndex[17];
    // The decoder's lookahead: for each value of the next kJpegLookBits bits, the length of the
    // code they start with and its symbol; length 0 when the code is longer.
    std::uint8_t lookLength[1 << kJpegLookBits];
    std::uint8_t lookSymbol[1 << kJpegLookBits];
    // For AC tables: when those bits also hold all bits of a non-zero value, the value (bits
    // 16-31), the zero run before it (bits 8-15) and the bits code and value take (bits 0-7);
    // else 0.
    std::int32_t lookAc[1 << kJpegLookBits];
};

struct JpegComponentInfo {
    int componentId;
    int componentIndex;
    int hSampFactor;                // 1-4
    int vSampFactor;                // 1-4
    int quantTableNo;               // 0-3
    int dcTableNo;                  // 0-3
    int acTableNo;                  // 0-3
    std::uint32_t trueCompWidth;    // ceil(h x image width / max h), samples
    std::uint32_t trueCompHeight;   // ceil(v x image height / max v), rows
    int mcuWidth;                   // blocks
    int mcuHeight;                  // blocks
    int mcuBlocks;                  // mcuWidth x mcuHeight
    std::uint32_t paddedCompWidth;  // samples, rounded up to whole MCUs
    std::uint32_t paddedCompHeight; // rows, rounded up to whole MCUs
};

// Everything a record has allocated: freed object by object or all at once.
struct JpegSmallObject;
struct JpegArrayHeader;
struct JpegMemoryPool {
    JpegSmallObject *smallObjects;
    JpegArrayHeader *sampleArrays;
    JpegArrayHeader *blockArrays;
};

// The codec's memory methods (installed by JpegSelectMemoryMethods). Every allocation is
// counted against the pool of the record it belongs to; null means the allocation failed (the
// caller fails with -999). The free-one methods return 0, or -999 when the object is not in the
// pool.
struct JpegMemoryMethods {
    void *(*allocSmall)(JpegMemoryPool *pool, std::size_t size);
    int (*freeSmall)(JpegMemoryPool *pool, void *object);
    JpegSampleArray (*allocSampleArray)(JpegMemoryPool *pool, std::uint64_t samplesPerRow,
                                        std::uint64_t rows);
    int (*freeSampleArray)(JpegMemoryPool *pool, JpegSampleArray array);
    // Decompressor only (null in a compressor's table).
    JpegBlockArray (*allocBlockArray)(JpegMemoryPool *pool, std::uint64_t blocksPerRow,
                                      std::uint64_t rows);
    int (*freeBlockArray)(JpegMemoryPool *pool, JpegBlockArray array);
    // Every array, then every small object. The pool is empty (and reusable) afterwards.
    void (*freeAll)(JpegMemoryPool *pool);
};

struct JpegCompressInfo;
struct JpegDecompressInfo;

// Downsample one sub-group (max v rows of the full-size buffer) of one component into v rows
// at outRow of its downsampled buffer. input[-1] is the row above the sub-group and
// input[max v] the row below (context rows; no downsampler reads them).
using JpegDownsampleMethod = void (*)(JpegCompressInfo *cinfo, int component,
                                      const JpegSampleRow *input, JpegSampleArray output,
                                      int outRow);
// Upsample one sub-group (v rows of a component's group buffer) into max v rows at outRow of
// its upsampled buffer. input[-1] is the row above and input[v] the row below.
using JpegUpsampleMethod = void (*)(JpegDecompressInfo *dinfo, int component,
                                    const JpegSampleRow *input, JpegSampleArray output, int outRow);

// The method table of one direction; slots of the other direction stay null.
struct JpegMethods {
    // Compression.
    void (*compressUiSelect)(JpegCompressInfo *cinfo);
    int (*compressInit)(JpegCompressInfo *cinfo);
    int (*compressFinish)(JpegCompressInfo *cinfo);
    void (*expandEdges)(JpegCompressInfo *cinfo);
    void (*downsampleInit)(JpegCompressInfo *cinfo);
    JpegDownsampleMethod downsample[kJpegMaxComponents];
    void (*downsampleTerm)(JpegCompressInfo *cinfo);
    void (*extractInit)(JpegCompressInfo *cinfo);
    int (*extractMcus)(JpegCompressInfo *cinfo, std::uint32_t mcuRows);
    void (*extractTerm)(JpegCompressInfo *cinfo);
    int (*entropyEncodeInit)(JpegCompressInfo *cinfo);
    // mcu: blocksInMcu quantised blocks in zigzag order.
    int (*entropyEncodeMcu)(JpegCompressInfo *cinfo, const JpegBlock *mcu);
    int (*entropyEncodeTerm)(JpegCompressInfo *cinfo);
    int (*writeFileHeader)(JpegCompressInfo *cinfo);
    int (*writeScanHeader)(JpegCompressInfo *cinfo);
    int (*writeData)(JpegCompressInfo *cinfo);
    int (*writeFileTrailer)(JpegCompressInfo *cinfo);
    void (*compressScanSelect)(JpegCompressInfo *cinfo);

    // Decompression.
    void (*decompressUiSelect)(JpegDecompressInfo *dinfo);
    int (*skipInputBytes)(JpegDecompressInfo *dinfo, long count);
    int (*readFileHeader)(JpegDecompressInfo *dinfo);
    int (*readScanHeader)(JpegDecompressInfo *dinfo);
    int (*resyncToRestart)(JpegDecompressInfo *dinfo, int marker);
    int (*entropyDecodeInit)(JpegDecompressInfo *dinfo);
    // blocks: blocksInMcu zeroed blocks that receive dequantised coefficients in natural order.
    int (*entropyDecodeMcu)(JpegDecompressInfo *dinfo, JpegBlock *const *blocks);
    int (*decodeMcuRow)(JpegDecompressInfo *dinfo);
    void (*reverseDct)(JpegDecompressInfo *dinfo, int mcuRowInGroup);
    JpegUpsampleMethod upsample[kJpegMaxComponents];
    int (*decompressScanSelect)(JpegDecompressInfo *dinfo);
};

// One stream being encoded. The driver zeroes it, sets methods, memoryMethods, the output
// buffer and its size, calls SelectCompressMethods, sets the image fields below and then runs
// compressInit once.
struct JpegCompressInfo {
    JpegMethods *methods;
    JpegMemoryMethods *memoryMethods;
    JpegMemoryPool memory;

    // Image, set by the driver.
    std::uint32_t imageWidth;
    std::uint32_t imageHeight;
    int inputComponents; // 1 or 3
    int inputColorSpace; // kJpegCsGrayscale or kJpegCsRgb (three components)
    int dataPrecision;   // 8
    double inputGamma;

    int jpegColorSpace;
    bool writeJfifHeader;
    int densityUnit;
    std::uint16_t xDensity;
    std::uint16_t yDensity;

    // The client's sampling factors per component (set by the driver).
    std::uint16_t hSamples[3];
    std::uint16_t vSamples[3];

    std::uint16_t *quantTables[kJpegNumQuantTables]; // 64 entries each, zigzag order
    JpegHuffTable *dcHuffTables[kJpegNumHuffTables];
    JpegHuffTable *acHuffTables[kJpegNumHuffTables];
    std::uint8_t arithDcL[kJpegNumArithTables];
    std::uint8_t arithDcU[kJpegNumArithTables];
    std::uint8_t arithAcK[kJpegNumArithTables];

    int numComponents;
    JpegComponentInfo compInfo[kJpegMaxComponents];

    std::uint32_t restartInterval; // MCUs between restart markers; 0 = none
    std::uint32_t restartInRows;
    bool arithCode;
    bool optimizeCoding;

    int maxHSampFactor;
    int maxVSampFactor;
    int compsInScan;
    JpegComponentInfo *curCompInfo[kJpegMaxComponents];
    std::uint32_t mcusPerRow;
    std::uint32_t mcuRowsInScan;
    int blocksInMcu;
    int mcuMembership[kJpegMaxBlocksInMcu]; // index into curCompInfo per block of an MCU
    int rowsInGroup;                        // 8 x max v
    std::uint32_t paddedWidth;              // image width rounded up to 8 x max h
    int mcuRowsPerGroup;

    // Row-group pipeline: per component a full-size sample array of paddedWidth x 10 max v
    // rows, its two views (10 max v row pointers each; view 1 has the sub-groups 6-7 and 8-9
    // exchanged) and the downsampled buffer (paddedCompWidth x 8 v rows).
    JpegSampleArray fullsizeData[kJpegMaxComponents];
    JpegSampleRow *rowGroupViews[2][kJpegMaxComponents];
    JpegSampleArray sampledData[kJpegMaxComponents];
    int whichView;
    int rowsInCurrentGroup;
    int rowsExpectedInGroup; // set by the driver on the first row of each group
    std::uint32_t mcuRowsDone;
    bool firstGroup;

    // Entropy encoder state.
    std::uint32_t putBuffer; // bits waiting, aligned below bit 24
    int putBits;
    int lastDcVal[kJpegMaxComponents];
    std::uint32_t restartsToGo;
    int nextRestartNum; // 0-7

    // Output: the driver's buffer, the bytes it may hold (at most kJpegBufferSize) and the
    // bytes written since the driver last drained it.
    std::uint8_t *outputBuffer;
    int outputBufferSize;
    int outputCount;

    // Suspension.
    int suspensionState;        // kJpegRunning or kJpegSuspended...
    std::uint32_t resumeMcuRow; // within the group being extracted
    std::uint32_t resumeMcuColumn;
    int writerPhase;      // phase or segment to resume a header writer at; 0 = none pending
    int writerPhaseCount; // output count at the start of that phase
    bool rowGroupPending; // the extraction of a row group suspended inside CompressRow
    int finishPhase;      // progress of CompressFinish (0 = not started)
};

// One stream being decoded. The driver zeroes it, sets methods, memoryMethods, doUpsample and
// the input window (inputWindow with nextInputByte, bytesInBuffer and the resume point
// savedInputByte, savedBytesInBuffer, which every reload also sets), runs DecompressInit until
// it returns 0, allocates outputRows, then runs DecompressRowGroup.
struct JpegDecompressInfo {
    JpegMethods *methods;
    JpegMemoryMethods *memoryMethods;
    JpegMemoryPool memory;

    int outColorSpace;
    double outputGamma;
    int desiredNumberOfColors;

    // Input window (kJpegBufferSize bytes owned by the driver).
    const std::uint8_t *inputWindow;
    const std::uint8_t *nextInputByte;
    long bytesInBuffer;
    const std::uint8_t *savedInputByte;
    long savedBytesInBuffer;

    // Frame.
    std::uint32_t imageWidth;
    std::uint32_t imageHeight;
    int dataPrecision;
    int jpegColorSpace;
    int densityUnit;
    std::uint16_t xDensity;
    std::uint16_t yDensity;
    bool arithCode;
    int numComponents;
    JpegComponentInfo compInfo[kJpegMaxComponents];
    std::uint16_t *quantTables[kJpegNumQuantTables]; // zigzag order
    JpegHuffTable *dcHuffTables[kJpegNumHuffTables];
    JpegHuffTable *acHuffTables[kJpegNumHuffTables];
    std::uint8_t arithDcL[kJpegNumArithTables];
    std::uint8_t arithDcU[kJpegNumArithTables];
    std::uint8_t arithAcK[kJpegNumArithTables];
    std::uint32_t restartInterval;

    // Scan.
    int compsInScan; // 0 after an EOI where a scan was expected
    JpegComponentInfo *curCompInfo[kJpegMaxComponents];
    std::uint32_t mcusPerRow;
    std::uint32_t mcuRowsInScan;
    int blocksInMcu;
    int mcuMembership[kJpegMaxBlocksInMcu];
    int maxHSampFactor;
    int maxVSampFactor;
    int rowsInGroup; // 8 x max v
    std::uint32_t paddedWidth;
    int mcuRowsPerGroup;

    // Buffers: one MCU row of coefficients per component (paddedCompWidth / 8 blocks by v
    // block rows); the group buffer of each component (paddedCompWidth x 10 v rows) with its
    // two views; the driver's output rows (rowsInGroup rows of image width per component);
    // the upsampled rows (paddedWidth x rowsInGroup per component) when upsampling.
    JpegBlockArray coefRows[kJpegMaxComponents];
    JpegSampleArray groupData[kJpegMaxComponents];
    JpegSampleRow *groupViews[2][kJpegMaxComponents];
    JpegSampleArray outputRows[kJpegMaxComponents];
    JpegSampleArray upsampledData[kJpegMaxComponents];
    int whichView;
    bool doUpsample;
    std::uint32_t mcuRowsDone;
    std::uint32_t rowsDelivered;
    bool firstGroup;

    // Entropy decoder state.
    std::uint64_t getBuffer; // bits held, the next one at bit bitsLeft - 1
    int bitsLeft;
    int lastDcVal[kJpegMaxComponents];
    std::uint32_t restartsToGo;
    int nextRestartNum;

    // Suspension.
    int initResumeState;     // kJpegInitFresh, ...AtFileHeader, ...AtScanHeader
    int mcuState;            // kJpegMcuSuspended while an MCU row is suspended
    std::uint32_t resumeMcu; // MCU of the suspended row to continue with
    int resumeMcuRowInGroup; // MCU row within the group to continue with
    bool headerStarted;      // SOI has been read
};

// Allocation for every record of the codec.
[[nodiscard]] void *JpegAlloc(std::size_t size);
void JpegFree(void *block);
void JpegSelectMemoryMethods(JpegMemoryMethods *memoryMethods, bool withBlockArrays);

// Compressor core.
void SelectCompressMethods(JpegCompressInfo *cinfo);
[[nodiscard]] int CompressInit(JpegCompressInfo *cinfo);
[[nodiscard]] int CompressFinish(JpegCompressInfo *cinfo);
// One image row: rows[c] holds imageWidth samples of component c. The driver sets
// rowsExpectedInGroup on the first row of each group (min(rowsInGroup, rows left)). Returns 0,
// -999, kJpegSuspendMcu (the row was taken; the next call finishes the suspended group before
// it takes its own row) or kJpegSuspendRowNotTaken (finishing that group suspended again; hand
// the same row again).
[[nodiscard]] int CompressRow(JpegCompressInfo *cinfo, const JpegSample *const *rows);
[[nodiscard]] int JpegDefaults(JpegCompressInfo *cinfo, int quality, bool forceBaseline);
// values: 64 entries in zigzag order.
[[nodiscard]] int AddQuantTable(JpegCompressInfo *cinfo, int tableNo, const std::uint16_t *values,
                                int scalePercent, bool forceBaseline);
// slot: DC tables 0-3, AC tables 4-7 (AC index + 4).
[[nodiscard]] int AddHuffmanTable(JpegCompressInfo *cinfo, int slot, const std::uint8_t *bits,
                                  const std::uint8_t *values);
[[nodiscard]] int JpegQualityScaling(int quality);
void ForwardDct8x8(const JpegSample *const *rows, std::uint32_t column, std::int32_t *out);
void SelectDownsamplers(JpegCompressInfo *cinfo);
[[nodiscard]] bool DownsamplingSupported(const JpegComponentInfo &comp, int maxH, int maxV);

// Huffman encoder and stream writer.
void SelectHuffmanEncoder(JpegCompressInfo *cinfo);
void SelectStreamWriter(JpegCompressInfo *cinfo);
[[nodiscard]] int BuildEncodeTable(JpegHuffTable *table);
[[nodiscard]] int EmitBits(JpegCompressInfo *cinfo, std::uint32_t code, int length);
[[nodiscard]] int HuffmanEncodeInit(JpegCompressInfo *cinfo);
[[nodiscard]] int HuffmanEncodeMcu(JpegCompressInfo *cinfo, const JpegBlock *mcu);
[[nodiscard]] int HuffmanEncodeFlush(JpegCompressInfo *cinfo);
[[nodiscard]] int WriteFileHeader(JpegCompressInfo *cinfo);
[[nodiscard]] int WriteScanHeader(JpegCompressInfo *cinfo);
[[nodiscard]] int WriteFileTrailer(JpegCompressInfo *cinfo);

// Decompressor core.
[[nodiscard]] int DecompressInit(JpegDecompressInfo *dinfo);
[[nodiscard]] int DecompressRowGroup(JpegDecompressInfo *dinfo);
void DecompressDefaults(JpegDecompressInfo *dinfo);
void InverseDct8x8(const JpegCoef *coefficients, JpegSampleRow *output, std::uint32_t column);
[[nodiscard]] bool UpsamplingSupported(const JpegComponentInfo &comp, int maxH, int maxV);
void SelectUpsamplers(JpegDecompressInfo *dinfo);

// Huffman decoder and marker reader.
void SelectMarkerReader(JpegDecompressInfo *dinfo);
void SelectHuffmanDecoder(JpegDecompressInfo *dinfo);
[[nodiscard]] int ReadFileHeader(JpegDecompressInfo *dinfo);
[[nodiscard]] int ReadScanHeader(JpegDecompressInfo *dinfo);
[[nodiscard]] int ResyncToRestart(JpegDecompressInfo *dinfo, int marker);
[[nodiscard]] int SkipInputBytes(JpegDecompressInfo *dinfo, long count);
[[nodiscard]] int BuildDecodeTable(JpegHuffTable *table);
[[nodiscard]] int HuffmanDecodeInit(JpegDecompressInfo *dinfo);
[[nodiscard]] int HuffmanDecodeMcu(JpegDecompressInfo *dinfo, JpegBlock *const *blocks);
