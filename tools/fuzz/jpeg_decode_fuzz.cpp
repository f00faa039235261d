// libFuzzer target: the JPEG decompressor core on arbitrary bytes, fed as the image element
// feeds it (a 4096-byte window refilled as it drains), once with upsampling and the whole
// window, once without upsampling in small strips so that every suspension path is taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"

namespace {

// Images larger than this are refused before their rows are decoded: after the data ends
// the decoder fills the rest of a huge frame from zero bits, which only costs time.
constexpr std::uint64_t kMaxSamples = 1u << 22;

class FuzzDecoder {
  public:
    FuzzDecoder(const std::uint8_t *data, std::size_t size, bool upsample, std::size_t chunk)
        : data_(data), size_(size), chunk_(chunk) {
        info_.methods = &methods_;
        info_.memoryMethods = &memoryMethods_;
        info_.doUpsample = upsample;
        info_.inputWindow = window_ + kJpegWindowLeadIn;
        info_.nextInputByte = info_.inputWindow;
        info_.savedInputByte = info_.inputWindow;
    }
    ~FuzzDecoder() {
        if (memoryMethods_.freeAll != nullptr) {
            memoryMethods_.freeAll(&info_.memory);
        }
    }
    FuzzDecoder(const FuzzDecoder &) = delete;
    FuzzDecoder &operator=(const FuzzDecoder &) = delete;

    void Run() {
        JpegDecompressInfo &d = info_;
        (void)Fill();
        int status;
        while ((status = DecompressInit(&d)) == kJpegNeedInput) {
            if (!Fill()) {
                return;
            }
        }
        if (status != 0 ||
            std::uint64_t{d.imageWidth} * d.imageHeight * std::uint64_t(d.numComponents) >
                kMaxSamples) {
            return;
        }
        for (int ci = 0; ci < d.numComponents; ++ci) {
            d.outputRows[ci] = memoryMethods_.allocSampleArray(&d.memory, d.imageWidth,
                                                               std::uint64_t(d.rowsInGroup));
            if (d.outputRows[ci] == nullptr) {
                return;
            }
        }
        for (;;) {
            status = DecompressRowGroup(&d);
            if (status == kJpegNeedInput) {
                if (!Fill()) {
                    return;
                }
                continue;
            }
            if (status == kJpegRowGroupReady || status == kJpegFinished) {
                Touch();
            }
            if (status != kJpegRowsNone && status != kJpegRowGroupReady) {
                return;
            }
        }
    }

  private:
    bool Fill() {
        auto *window = const_cast<std::uint8_t *>(info_.inputWindow);
        auto unread = static_cast<std::size_t>(info_.bytesInBuffer);
        std::memmove(window, info_.nextInputByte, unread);
        std::size_t count = std::min({chunk_, kJpegBufferSize - unread, size_ - position_});
        std::memcpy(window + unread, data_ + position_, count);
        position_ += count;
        info_.nextInputByte = window;
        info_.bytesInBuffer = static_cast<long>(unread + count);
        info_.savedInputByte = window;
        info_.savedBytesInBuffer = info_.bytesInBuffer;
        return count > 0;
    }

    // Reads every delivered sample, so that a row group delivered outside its buffers
    // shows up in the sanitizers.
    void Touch() {
        unsigned sum = 0;
        for (int ci = 0; ci < info_.numComponents; ++ci) {
            const JpegComponentInfo &comp = info_.compInfo[ci];
            int rows = info_.doUpsample ? info_.rowsInGroup : kDctSize * comp.vSampFactor;
            std::uint32_t width = info_.doUpsample ? info_.imageWidth : comp.trueCompWidth;
            for (int row = 0; row < rows; ++row) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    sum += info_.outputRows[ci][row][x];
                }
            }
        }
        sink_ += sum;
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t chunk_;
    std::size_t position_ = 0;
    unsigned sink_ = 0;
    JpegMethods methods_{};
    JpegMemoryMethods memoryMethods_{};
    JpegDecompressInfo info_{};
    std::uint8_t window_[kJpegWindowLeadIn + kJpegBufferSize];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    {
        FuzzDecoder whole(data, size, true, kJpegBufferSize);
        whole.Run();
    }
    {
        FuzzDecoder strips(data, size, false, 1 + size % 7);
        strips.Run();
    }
    return 0;
}
