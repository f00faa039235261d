// Setting up and releasing the fax and PackBits encoder cores: the technique's encoder, its
// parameters and its working record.
#include <cstdint>
#include <cstdlib>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

constexpr std::int32_t kLargestWidth = 65535;

std::int32_t *NewArray(std::int32_t entries) {
    return static_cast<std::int32_t *>(
        std::calloc(static_cast<std::size_t>(entries), sizeof(std::int32_t)));
}

bool AllocateCoding(FaxEncodeState &s, const FaxEncodeParams &params) {
    auto *r = static_cast<FaxCodingRecord *>(std::calloc(1, sizeof(FaxCodingRecord)));
    if (r == nullptr) {
        return false;
    }
    s.coding = r;
    r->runs = NewArray(s.lineWidth + 1);
    r->coding = NewArray(s.lineWidth + 1);
    r->reference = NewArray(s.lineWidth + 1);
    if (r->runs == nullptr || r->coding == nullptr || r->reference == nullptr) {
        return false;
    }
    // The line before the first is white: one run of the whole width.
    r->coding[0] = s.lineWidth;
    r->codingCount = 1;
    r->alignEol = params.alignEol != 0 ? 1 : 0;
    r->uncompressed = params.uncompressed != 0 ? 1 : 0;
    // A K factor of 0 codes every line one-dimensionally (it is never divided by).
    r->kFactor = params.kFactor > 0x7FFFFFFFu ? 0x7FFFFFFF
                                              : static_cast<std::int32_t>(params.kFactor);
    return true;
}

bool AllocatePackBits(FaxEncodeState &s) {
    auto *r = static_cast<PackBitsRuns *>(std::calloc(1, sizeof(PackBitsRuns)));
    if (r == nullptr) {
        return false;
    }
    s.packBits = r;
    r->values = static_cast<std::uint8_t *>(std::calloc(static_cast<std::size_t>(s.lineWidth), 1));
    r->counts = NewArray(s.lineWidth);
    return r->values != nullptr && r->counts != nullptr;
}

} // namespace

bool PrepareFaxEncoder(FaxEncodeState &state, std::uint16_t technique, std::int32_t width,
                       std::int32_t height, const FaxEncodeParams &params) {
    ReleaseFaxEncoder(state);
    state = FaxEncodeState{};
    if (width < 1 || width > kLargestWidth || height < 0) {
        return false;
    }
    switch (technique) {
    case kTechniqueG31D:
        state.encoder = EncodeG31D;
        break;
    case kTechniqueG32D:
    case kTechniqueG42D:
        state.encoder = EncodeG32DG42D;
        break;
    case kTechniqueTIFF2:
        state.encoder = EncodeTIFF2;
        break;
    case kTechniquePackBits:
        state.encoder = EncodePackBits;
        break;
    default:
        return false;
    }
    state.technique = technique;
    state.state = 1;
    state.height = height;
    state.encodedOrder = params.encodedOrder;
    state.radiometric = technique == kTechniquePackBits ? 0 : params.radiometric;
    state.lineWidth = technique == kTechniquePackBits ? (width + 7) / 8 * 8 : width;
    bool allocated =
        technique == kTechniquePackBits ? AllocatePackBits(state) : AllocateCoding(state, params);
    if (!allocated) {
        ReleaseFaxEncoder(state);
        return false;
    }
    return true;
}

void ReleaseFaxEncoder(FaxEncodeState &state) {
    if (state.coding != nullptr) {
        std::free(state.coding->runs);
        std::free(state.coding->coding);
        std::free(state.coding->reference);
        std::free(state.coding);
        state.coding = nullptr;
    }
    if (state.packBits != nullptr) {
        std::free(state.packBits->values);
        std::free(state.packBits->counts);
        std::free(state.packBits);
        state.packBits = nullptr;
    }
}
