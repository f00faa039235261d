// Setting up and releasing the fax and PackBits decoder cores: the technique's decoder and
// initial state, the parameters, and the two transition arrays.
#include <cstdint>
#include <cstdlib>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"

namespace {

// Room for a change at every pixel, plus the end of the line and a margin.
constexpr std::int32_t kTransitionMargin = 4;
constexpr std::int32_t kLargestWidth = 65535;

} // namespace

bool PrepareFaxDecoder(FaxDecodeState &state, std::uint16_t technique, std::int32_t width,
                       std::int32_t height, std::uint8_t encodedOrder, std::uint8_t normal,
                       std::uint8_t radiometric) {
    ReleaseFaxDecoder(state);
    state = FaxDecodeState{};
    if (width < 1 || width > kLargestWidth || height < 0) {
        return false;
    }
    switch (technique) {
    case kTechniqueG31D:
        state.decoder = DecodeG31D;
        state.state = 25;
        break;
    case kTechniqueG32D:
        state.decoder = DecodeG32D;
        state.state = 19;
        break;
    case kTechniqueG42D:
        state.decoder = DecodeG42D;
        state.state = 12;
        break;
    case kTechniqueTIFF2:
        state.decoder = DecodeTIFF2;
        state.state = 12;
        break;
    case kTechniquePackBits:
        state.decoder = DecodePackBits;
        state.state = 0;
        break;
    default:
        return false;
    }
    state.technique = technique;
    state.width = width;
    state.height = height;
    state.lineWidth = width;
    state.encodedOrder = encodedOrder;
    state.normal = normal;
    state.radiometric = technique == kTechniquePackBits ? 0 : radiometric;
    state.a0 = -1;
    state.transitionCapacity = width + kTransitionMargin;
    auto bytes = static_cast<std::size_t>(state.transitionCapacity) * sizeof(std::int32_t);
    state.referenceLine = static_cast<std::int32_t *>(std::malloc(bytes));
    state.codingLine = static_cast<std::int32_t *>(std::malloc(bytes));
    if (state.referenceLine == nullptr || state.codingLine == nullptr) {
        ReleaseFaxDecoder(state);
        return false;
    }
    return true;
}

void ReleaseFaxDecoder(FaxDecodeState &state) {
    std::free(state.referenceLine);
    std::free(state.codingLine);
    state.referenceLine = nullptr;
    state.codingLine = nullptr;
    state.transitionCapacity = 0;
}
