// The techniques this server implements, grouped, with the group defaults, and the
// QueryTechniques request that lists them.
#include <cstddef>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

// Flag a: listed as needing no parameters; b: the parameters may be omitted; c: the length is
// exact. Each entry names its parameter copy and prep routines (xie/elements): one name for
// both (Copy<name>, Prep<name>), or the copy's and the prep's.
#define TECHNIQUE_COPY_PREP(name, a, b, c, length, number, copy, prep)                             \
    TechniqueEntry {                                                                               \
        128, 0, 0, name, a, b, c, 0, length, number, Copy##copy, Prep##prep                        \
    }
#define TECHNIQUE(name, a, b, c, length, number, routines)                                         \
    TECHNIQUE_COPY_PREP(name, a, b, c, length, number, routines, routines)

TechniqueEntry ColorAllocTechniques[] = {TECHNIQUE("ALLOC-ALL", 0, 0, 1, 1, 2, ColorAllocAllocAll)};
TechniqueEntry ConstrainTechniques[] = {
    TECHNIQUE("CLIP-SCALE", 1, 1, 1, 12, 2, ConstrainClipScale),
    TECHNIQUE_COPY_PREP("HARD-CLIP", 1, 1, 1, 0, 4, NoParams, Nothing)};
TechniqueEntry ConvertFromRGBTechniques[] = {TECHNIQUE("CIELAB", 0, 0, 0, 10, 2, ConvertFromRGBCie),
                                             TECHNIQUE("CIEXYZ", 0, 0, 0, 10, 4, ConvertFromRGBCie),
                                             TECHNIQUE("YCbCr", 0, 0, 1, 9, 6, ConvertFromRGBYCbCr),
                                             TECHNIQUE("YCC", 0, 0, 1, 7, 8, ConvertFromRGBYCC)};
TechniqueEntry ConvertToRGBTechniques[] = {TECHNIQUE("CIELAB", 0, 0, 0, 11, 2, ConvertToRGBCie),
                                           TECHNIQUE("CIEXYZ", 0, 0, 0, 11, 4, ConvertToRGBCie),
                                           TECHNIQUE("YCbCr", 0, 0, 1, 10, 6, ConvertToRGBYCbCr),
                                           TECHNIQUE("YCC", 0, 0, 1, 8, 8, ConvertToRGBYCC)};
TechniqueEntry ConvolveTechniques[] = {
    TECHNIQUE_COPY_PREP("CONSTANT", 0, 1, 1, 3, 2, ConvolveConstant, Nothing)};
TechniqueEntry DecodeTechniques[] = {
    TECHNIQUE("UNCOMPRESSED-SINGLE", 0, 0, 1, 2, 2, DecodeUncompressedSingle),
    TECHNIQUE("UNCOMPRESSED-TRIPLE", 0, 0, 1, 4, 3, DecodeUncompressedTriple),
    TECHNIQUE("CCITT-G31D", 0, 0, 1, 1, 4, DecodeG31D),
    TECHNIQUE("CCITT-G32D", 0, 0, 1, 1, 6, DecodeG32D),
    TECHNIQUE("CCITT-G42D", 0, 0, 1, 1, 8, DecodeG42D),
    TECHNIQUE("JPEG-BASELINE", 0, 0, 0, 1, 10, DecodeJpegBaseline),
    TECHNIQUE("TIFF-2", 0, 0, 1, 1, 14, DecodeTiff2),
    TECHNIQUE("TIFF-PACKBITS", 0, 0, 1, 1, 16, DecodeTiffPackBits)};
TechniqueEntry DitherTechniques[] = {
    TECHNIQUE_COPY_PREP("ERROR-DIFFUSION", 1, 1, 1, 1, 2, NoParams, Nothing),
    TECHNIQUE_COPY_PREP("ORDERED", 0, 1, 1, 1, 4, DitherOrdered, Nothing)};
TechniqueEntry EncodeTechniques[] = {
    TECHNIQUE("UNCOMPRESSED-SINGLE", 0, 0, 1, 1, 2, EncodeUncompressedSingle),
    TECHNIQUE("UNCOMPRESSED-TRIPLE", 0, 0, 1, 3, 3, EncodeUncompressedTriple),
    TECHNIQUE("CCITT-G31D", 0, 0, 1, 1, 4, EncodeG31D),
    TECHNIQUE("CCITT-G32D", 0, 0, 1, 2, 6, EncodeG32D),
    TECHNIQUE("CCITT-G42D", 0, 0, 1, 1, 8, EncodeG42D),
    TECHNIQUE("JPEG-BASELINE", 0, 0, 0, 4, 10, EncodeJpegBaseline),
    TECHNIQUE("TIFF-2", 0, 0, 1, 1, 14, EncodeTiff2),
    TECHNIQUE("TIFF-PACKBITS", 0, 0, 1, 1, 16, EncodeTiffPackBits)};
TechniqueEntry GamutTechniques[] = {
    TECHNIQUE_COPY_PREP("NONE", 1, 1, 1, 0, 1, NoParams, Nothing),
    TECHNIQUE_COPY_PREP("CLIP-RGB", 1, 1, 1, 0, 2, NoParams, Nothing)};
TechniqueEntry GeometryTechniques[] = {
    TECHNIQUE_COPY_PREP("ANTIALIAS", 1, 1, 1, 0, 2, NoParams, Nothing),
    TECHNIQUE_COPY_PREP("BILINEAR-INTERPOLATION", 1, 1, 1, 0, 8, NoParams, Nothing),
    TECHNIQUE_COPY_PREP("GAUSSIAN", 0, 0, 1, 3, 10, GeometryGaussian, Nothing),
    TECHNIQUE_COPY_PREP("NEAREST-NEIGHBOR", 0, 1, 1, 1, 12, GeometryNearestNeighbor, Nothing)};
TechniqueEntry HistogramTechniques[] = {
    TECHNIQUE_COPY_PREP("FLAT", 1, 1, 1, 0, 2, NoParams, Nothing),
    TECHNIQUE("GAUSSIAN", 0, 0, 1, 2, 4, HistogramGaussian),
    TECHNIQUE("HYPERBOLIC", 0, 0, 1, 2, 6, HistogramHyperbolic)};
TechniqueEntry WhiteAdjustTechniques[] = {
    TECHNIQUE_COPY_PREP("NONE", 1, 1, 1, 0, 1, NoParams, Nothing),
    TECHNIQUE_COPY_PREP("CIELAB-SHIFT", 0, 0, 1, 3, 2, WhiteAdjustCieLabShift, Nothing)};
#undef TECHNIQUE
#undef TECHNIQUE_COPY_PREP

#define GROUP(number, entries, defaultNumber)                                                      \
    TechniqueGroup {                                                                               \
        number, 0, static_cast<std::uint16_t>(sizeof entries / sizeof entries[0]), defaultNumber,  \
            0, 0, entries                                                                          \
    }
TechniqueGroup Groups[] = {
    GROUP(2, ColorAllocTechniques, 2),     GROUP(4, ConstrainTechniques, 0),
    GROUP(6, ConvertFromRGBTechniques, 0), GROUP(8, ConvertToRGBTechniques, 0),
    GROUP(10, ConvolveTechniques, 2),      GROUP(12, DecodeTechniques, 0),
    GROUP(14, DitherTechniques, 2),        GROUP(16, EncodeTechniques, 0),
    GROUP(18, GamutTechniques, 1),         GROUP(20, GeometryTechniques, 12),
    GROUP(22, HistogramTechniques, 0),     GROUP(24, WhiteAdjustTechniques, 1),
};
#undef GROUP

std::uint16_t defaultCount;
std::uint32_t defaultLength;
std::uint16_t techniqueCount;
std::uint32_t techniqueLength;

const TechniqueGroup *FindGroup(std::uint8_t group) {
    for (const TechniqueGroup &entry : Groups) {
        if (entry.group == group) {
            return &entry;
        }
    }
    return nullptr;
}

// Appends one technique record at out; returns its size in bytes.
std::size_t PutRecord(std::uint8_t *out, const TechniqueGroup &group, const TechniqueEntry &entry,
                      bool swapped) {
    wire::xie::TechniqueRec record{};
    record.needsParam = entry.flagA == 0 && entry.flagB == 0 ? 1 : 0;
    record.group = group.group;
    record.number = entry.number;
    record.speed = entry.speed;
    record.nameLength = entry.nameLength;
    std::memcpy(out, &record, sizeof record);
    if (swapped) {
        SwapCard16At(out, offsetof(wire::xie::TechniqueRec, number));
    }
    const std::size_t size = static_cast<std::size_t>(entry.recordLength) * 4;
    std::memset(out + sizeof record, 0, size - sizeof record);
    std::memcpy(out + sizeof record, entry.name, entry.nameLength);
    return size;
}

} // namespace

bool InitTechniques() {
    defaultCount = 0;
    defaultLength = 0;
    techniqueCount = 0;
    techniqueLength = 0;
    for (TechniqueGroup &group : Groups) {
        group.totalLength = 0;
        bool foundDefault = group.defaultNumber == 0;
        for (std::uint16_t i = 0; i < group.count; ++i) {
            TechniqueEntry &entry = group.first[i];
            entry.nameLength = static_cast<std::uint8_t>(std::strlen(entry.name));
            entry.recordLength = static_cast<std::uint16_t>((entry.nameLength + 11) / 4);
            group.totalLength += entry.recordLength;
            if (!foundDefault && entry.number == group.defaultNumber) {
                foundDefault = true;
                group.defaultIndex = i;
                ++defaultCount;
                defaultLength += entry.recordLength;
            }
        }
        if (!foundDefault) {
            return false;
        }
        techniqueCount = static_cast<std::uint16_t>(techniqueCount + group.count);
        techniqueLength += group.totalLength;
    }
    return true;
}

const TechniqueEntry *FindTechnique(std::uint8_t groupNumber, std::uint16_t number) {
    const TechniqueGroup *group = FindGroup(groupNumber);
    if (group == nullptr) {
        return nullptr;
    }
    if (number == 0) {
        return group->defaultNumber == 0 ? nullptr : &group->first[group->defaultIndex];
    }
    for (std::uint16_t i = 0; i < group->count; ++i) {
        if (group->first[i].number == number) {
            return &group->first[i];
        }
    }
    return nullptr;
}

int ProcQueryTechniques(ClientPtr client) {
    wire::xie::QueryTechniquesRequest request;
    if (client->req_len != 2 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    std::uint16_t count = 0;
    std::uint32_t length = 0;
    const TechniqueGroup *only = nullptr;
    if (request.techniqueGroup == 0) {
        count = defaultCount;
        length = defaultLength;
    } else if (request.techniqueGroup == 1) {
        count = techniqueCount;
        length = techniqueLength;
    } else {
        only = FindGroup(request.techniqueGroup);
        if (only == nullptr) {
            client->errorValue = request.techniqueGroup;
            return BadValue;
        }
        count = only->count;
        length = only->totalLength;
    }
    const std::size_t size = sizeof(wire::xie::QueryTechniquesReply) + std::size_t{length} * 4;
    auto *bytes = static_cast<std::uint8_t *>(XieCalloc(size));
    if (bytes == nullptr) {
        return BadAlloc;
    }
    wire::xie::QueryTechniquesReply reply{};
    reply.response_type = 1;
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = length;
    reply.numTechniques = count;
    std::memcpy(bytes, &reply, sizeof reply);
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(wire::xie::QueryTechniquesReply, sequence));
        SwapCard32At(bytes, offsetof(wire::xie::QueryTechniquesReply, length));
        SwapCard16At(bytes, offsetof(wire::xie::QueryTechniquesReply, numTechniques));
    }
    std::uint8_t *out = bytes + sizeof reply;
    for (const TechniqueGroup &group : Groups) {
        if (only != nullptr && &group != only) {
            continue;
        }
        if (request.techniqueGroup == 0) {
            if (group.defaultNumber != 0) {
                out += PutRecord(out, group, group.first[group.defaultIndex], client->swapped);
            }
            continue;
        }
        for (std::uint16_t i = 0; i < group.count; ++i) {
            out += PutRecord(out, group, group.first[i], client->swapped);
        }
    }
    (void)WriteClientOutput(client, static_cast<int>(size), bytes);
    (void)XieFree(bytes);
    return client->noClientException;
}

int SProcQueryTechniques(ClientPtr client) {
    SwapCard16At(client->requestBuffer, offsetof(wire::xie::QueryTechniquesRequest, length));
    return ProcQueryTechniques(client);
}
