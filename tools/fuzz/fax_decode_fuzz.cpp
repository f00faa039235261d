// libFuzzer target: the fax and PackBits decoder cores on arbitrary bytes. The first six
// bytes pick the technique, width, height, strip size, lines per call and radiometric; the
// rest is the encoded stream, handed over in strips as the import element does. An image that
// decodes completely is encoded again with the same technique and must decode to the same
// lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/xie/codecs/fax_test_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

using faxtest::Bytes;
using faxtest::Lines;

constexpr std::uint16_t kTechniques[] = {kTechniqueG31D, kTechniqueG32D, kTechniqueG42D,
                                         kTechniqueTIFF2, kTechniquePackBits};
constexpr std::size_t kHeader = 6;

struct Setup {
    std::uint16_t technique;
    int width;
    int height;
    std::size_t stripSize;
    int linesPerCall;
    std::uint8_t radiometric;
};

// Decodes; false when the decoder stopped before the image was complete.
bool Decode(const Setup &setup, const std::uint8_t *data, std::size_t size, Lines &image) {
    FaxDecodeState s{};
    if (!PrepareFaxDecoder(s, setup.technique, setup.width, setup.height, 2, 1,
                           setup.radiometric)) {
        return false;
    }
    faxtest::DecodeOutcome outcome =
        faxtest::RunDecoder(s, faxtest::Split(Bytes(data, data + size), setup.stripSize),
                            setup.width, setup.height, setup.linesPerCall);
    if (outcome.stalled) {
        std::abort(); // the decoder neither progressed nor stopped
    }
    ReleaseFaxDecoder(s);
    image = std::move(outcome.lines);
    return image.size() == static_cast<std::size_t>(setup.height);
}

Bytes Encode(const Setup &setup, const Lines &image) {
    FaxEncodeState s{};
    FaxEncodeParams params{2, 0, setup.radiometric, 0, 3};
    Bytes stream;
    if (!PrepareFaxEncoder(s, setup.technique, setup.width, setup.height, params)) {
        std::abort();
    }
    Bytes buffer(61);
    auto give = [&]() {
        s.outputBuffer = buffer.data();
        s.outputLength = static_cast<std::uint32_t>(buffer.size());
        s.outputHandshake = kOutputGiven;
    };
    give();
    std::vector<const std::uint8_t *> pointers;
    for (const Bytes &line : image) {
        pointers.push_back(line.data());
    }
    std::uint32_t next = 0;
    for (;;) {
        s.lines = pointers.data() + next;
        s.lineCount = static_cast<std::uint32_t>(pointers.size()) - next;
        int result = s.encoder(s);
        if (result < 0) {
            std::abort(); // well-formed lines never fail
        }
        next += static_cast<std::uint32_t>(result);
        if (s.outputHandshake == kOutputFull) {
            stream.insert(stream.end(), buffer.begin(), buffer.end());
            give();
            continue;
        }
        if (next == pointers.size()) {
            break;
        }
    }
    while (!FinishFaxEncode(s)) {
        stream.insert(stream.end(), buffer.begin(), buffer.end());
        give();
    }
    stream.insert(stream.end(), buffer.data(), s.output);
    ReleaseFaxEncoder(s);
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    Setup setup{};
    setup.technique = kTechniques[data[0] % 5];
    setup.width = 1 + ((data[1] << 8) | data[2]) % 2600;
    setup.height = 1 + data[3] % 48;
    setup.stripSize = data[4] == 0 ? size : data[4];
    setup.linesPerCall = 1 + (data[5] & 7);
    setup.radiometric = static_cast<std::uint8_t>((data[5] >> 3) & 1);
    Lines image;
    if (!Decode(setup, data + kHeader, size - kHeader, image)) {
        return 0;
    }
    Bytes again = Encode(setup, image);
    Lines second;
    setup.stripSize = 7;
    if (!Decode(setup, again.data(), again.size(), second) || second != image) {
        std::abort();
    }
    return 0;
}
