// Small drivers for the JPEG codec cores, doing what the element glue does: feed rows and
// drain the 4096-byte output buffer, or fill the input window and collect row groups. They
// can drain or fill one byte at a time so that every suspension point is exercised. Shared by
// the unit tests, the fuzz target and the benchmark; no test framework needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "xie/codecs/jpeg/jpeg.h"

namespace jpegtest {

// Planar 8-bit image; planes[c] holds width x height samples (full size for the encoder;
// for the decoder without upsampling, each plane has its component's own size).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> planeWidth;
    std::vector<std::uint32_t> planeHeight;
    std::vector<std::vector<std::uint8_t>> planes;

    static Image Make(std::uint32_t width, std::uint32_t height, int components) {
        Image image;
        image.width = width;
        image.height = height;
        image.planeWidth.assign(std::size_t(components), width);
        image.planeHeight.assign(std::size_t(components), height);
        image.planes.assign(std::size_t(components),
                            std::vector<std::uint8_t>(std::size_t(width) * height));
        return image;
    }
    int Components() const { return static_cast<int>(planes.size()); }
    std::uint8_t &At(int c, std::uint32_t x, std::uint32_t y) {
        return planes[std::size_t(c)][std::size_t(y) * planeWidth[std::size_t(c)] + x];
    }
    std::uint8_t At(int c, std::uint32_t x, std::uint32_t y) const {
        return planes[std::size_t(c)][std::size_t(y) * planeWidth[std::size_t(c)] + x];
    }
};

struct EncodeOptions {
    int h[3] = {1, 1, 1};
    int v[3] = {1, 1, 1};
    // Bytes the output buffer may hold before it is drained: the element's 4096, or more to
    // get a stream written without any suspension.
    int bufferSize = kJpegBufferSize;
    // Instead of draining at each suspension, allow one more byte each time (the buffer is
    // drained only when it has reached kJpegBufferSize), so that every segment and every MCU
    // is cut at every possible byte.
    bool dribble = false;
    // Set after initialisation (the core's defaults never turn restarts on).
    std::uint32_t restartInterval = 0;
};

struct EncodeResult {
    int status = 0; // 0, or the failing routine's result
    std::vector<std::uint8_t> stream;
    int suspensions = 0;
    int rowsHandedAgain = 0; // CompressRow calls that did not take their row
};

class Encoder {
  public:
    Encoder(const EncodeOptions &options, EncodeResult *result)
        : options_(options), result_(result),
          buffer_(std::size_t(std::max(options.bufferSize, kJpegBufferSize))) {
        info_.methods = &methods_;
        info_.memoryMethods = &memoryMethods_;
        info_.outputBuffer = buffer_.data();
        info_.outputBufferSize = options.dribble ? 1 : options.bufferSize;
    }
    ~Encoder() {
        if (memoryMethods_.freeAll != nullptr) {
            memoryMethods_.freeAll(&info_.memory);
        }
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    JpegCompressInfo &Info() { return info_; }

    // Makes room after a suspension; false when no progress is possible.
    bool MakeRoom() {
        ++result_->suspensions;
        if (options_.dribble && info_.outputBufferSize < kJpegBufferSize) {
            ++info_.outputBufferSize;
            return true;
        }
        if (info_.outputCount == 0) {
            return false;
        }
        Drain();
        if (options_.dribble) {
            info_.outputBufferSize = 1;
        }
        return true;
    }

    void Drain() {
        result_->stream.insert(result_->stream.end(), buffer_.begin(),
                               buffer_.begin() + info_.outputCount);
        info_.outputCount = 0;
    }

    // Runs a header or trailer writer until it completes.
    template <typename Step> int RunWriter(Step step) {
        for (;;) {
            int status = step();
            if (status != kJpegSuspendWriter) {
                return status;
            }
            if (!MakeRoom()) {
                return status;
            }
        }
    }

    int Run(const jpegtest::Image &image) {
        JpegCompressInfo &c = info_;
        SelectCompressMethods(&c);
        c.imageWidth = image.width;
        c.imageHeight = image.height;
        c.inputComponents = image.Components();
        c.inputColorSpace = image.Components() == 1 ? kJpegCsGrayscale : kJpegCsRgb;
        for (int i = 0; i < 3; ++i) {
            c.hSamples[i] = static_cast<std::uint16_t>(options_.h[i]);
            c.vSamples[i] = static_cast<std::uint16_t>(options_.v[i]);
        }
        int status = methods_.compressInit(&c);
        if (status != 0) {
            return status;
        }
        c.restartInterval = options_.restartInterval;
        c.restartsToGo = options_.restartInterval;
        status = RunWriter([&] { return methods_.writeFileHeader(&c); });
        if (status != 0) {
            return status;
        }
        status = RunWriter([&] { return methods_.writeScanHeader(&c); });
        if (status != 0) {
            return status;
        }
        const JpegSample *rows[3];
        for (std::uint32_t y = 0; y < image.height;) {
            if (y % std::uint32_t(c.rowsInGroup) == 0) {
                c.rowsExpectedInGroup = static_cast<int>(
                    std::min<std::uint32_t>(std::uint32_t(c.rowsInGroup), image.height - y));
            }
            for (int ci = 0; ci < image.Components(); ++ci) {
                rows[ci] = image.planes[std::size_t(ci)].data() + std::size_t(y) * image.width;
            }
            status = CompressRow(&c, rows);
            if (status == kJpegSuspendMcu || status == kJpegSuspendRowNotTaken) {
                c.suspensionState = kJpegSuspendedInMcus;
                if (!MakeRoom()) {
                    return status;
                }
                if (status == kJpegSuspendMcu) {
                    ++y;
                } else {
                    ++result_->rowsHandedAgain;
                }
                continue;
            }
            if (status != 0) {
                return status;
            }
            ++y;
        }
        for (;;) {
            status = methods_.compressFinish(&c);
            if (status == 0) {
                break;
            }
            if (status != kJpegSuspendMcu || !MakeRoom()) {
                return status;
            }
        }
        status = methods_.writeData(&c);
        if (status != 0) {
            return status;
        }
        status = RunWriter([&] { return methods_.writeFileTrailer(&c); });
        if (status != 0) {
            return status;
        }
        Drain();
        return 0;
    }

  private:
    EncodeOptions options_;
    EncodeResult *result_;
    JpegMethods methods_{};
    JpegMemoryMethods memoryMethods_{};
    JpegCompressInfo info_{};
    std::vector<std::uint8_t> buffer_;
};

inline EncodeResult Encode(const Image &image, const EncodeOptions &options = {}) {
    EncodeResult result;
    Encoder encoder(options, &result);
    result.status = encoder.Run(image);
    return result;
}

struct DecodeOptions {
    bool upsample = true;
    // Bytes appended to the window before each call (the window is decoded as soon as it has
    // any new data, so 1 exercises every byte boundary).
    std::size_t chunk = kJpegBufferSize;
};

// Decode status: 0 complete, kJpegFailure, or kJpegNeedInput when the stream ended first.
struct DecodeResult {
    int status = 0;
    Image image;
    int colorSpace = 0;
};

class Decoder {
  public:
    Decoder(const std::uint8_t *data, std::size_t size, const DecodeOptions &options)
        : data_(data), size_(size), options_(options) {
        info_.methods = &methods_;
        info_.memoryMethods = &memoryMethods_;
        info_.doUpsample = options.upsample;
        info_.inputWindow = window_ + kJpegWindowLeadIn;
        info_.nextInputByte = info_.inputWindow;
        info_.savedInputByte = info_.inputWindow;
    }
    ~Decoder() {
        if (memoryMethods_.freeAll != nullptr) {
            memoryMethods_.freeAll(&info_.memory);
        }
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    JpegDecompressInfo &Info() { return info_; }

    // Moves the unread bytes to the window's start and appends the next chunk. False when
    // nothing could be added (no input left, or the window is full).
    bool Fill() {
        auto *window = const_cast<std::uint8_t *>(info_.inputWindow);
        long unread = info_.bytesInBuffer;
        std::memmove(window, info_.nextInputByte, std::size_t(unread));
        std::size_t room = std::size_t(kJpegBufferSize - unread);
        std::size_t count = std::min({options_.chunk, room, size_ - position_});
        std::memcpy(window + unread, data_ + position_, count);
        position_ += count;
        info_.nextInputByte = window;
        info_.bytesInBuffer = unread + static_cast<long>(count);
        info_.savedInputByte = window;
        info_.savedBytesInBuffer = info_.bytesInBuffer;
        return count > 0;
    }

    int Run(DecodeResult *result) {
        JpegDecompressInfo &d = info_;
        (void)Fill();
        int status;
        while ((status = DecompressInit(&d)) == kJpegNeedInput) {
            if (!Fill()) {
                return kJpegNeedInput;
            }
        }
        if (status != 0) {
            return status;
        }
        result->colorSpace = d.outColorSpace;
        Image &image = result->image;
        image.width = d.imageWidth;
        image.height = d.imageHeight;
        for (int ci = 0; ci < d.numComponents; ++ci) {
            const JpegComponentInfo &comp = d.compInfo[ci];
            std::uint32_t w = options_.upsample ? d.imageWidth : comp.trueCompWidth;
            std::uint32_t h = options_.upsample ? d.imageHeight : comp.trueCompHeight;
            image.planeWidth.push_back(w);
            image.planeHeight.push_back(h);
            image.planes.emplace_back();
            image.planes.back().reserve(std::size_t(w) * h);
            d.outputRows[ci] =
                memoryMethods_.allocSampleArray(&d.memory, d.imageWidth, d.rowsInGroup);
            if (d.outputRows[ci] == nullptr) {
                return kJpegFailure;
            }
        }
        for (;;) {
            status = DecompressRowGroup(&d);
            if (status == kJpegNeedInput) {
                if (!Fill()) {
                    return kJpegNeedInput;
                }
                continue;
            }
            if (status == kJpegRowGroupReady || status == kJpegFinished) {
                Collect(&image);
            }
            if (status == kJpegFinished) {
                return 0;
            }
            if (status != kJpegRowsNone && status != kJpegRowGroupReady) {
                return status;
            }
        }
    }

  private:
    void Collect(Image *image) {
        JpegDecompressInfo &d = info_;
        for (int ci = 0; ci < d.numComponents; ++ci) {
            auto &plane = image->planes[std::size_t(ci)];
            std::uint32_t w = image->planeWidth[std::size_t(ci)];
            std::uint32_t h = image->planeHeight[std::size_t(ci)];
            std::uint32_t have = static_cast<std::uint32_t>(plane.size() / w);
            std::uint32_t rows = options_.upsample
                                     ? std::uint32_t(d.rowsInGroup)
                                     : std::uint32_t(kDctSize * d.compInfo[ci].vSampFactor);
            for (std::uint32_t r = 0; r < rows && have < h; ++r, ++have) {
                plane.insert(plane.end(), d.outputRows[ci][r], d.outputRows[ci][r] + w);
            }
        }
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
    DecodeOptions options_;
    JpegMethods methods_{};
    JpegMemoryMethods memoryMethods_{};
    JpegDecompressInfo info_{};
    std::uint8_t window_[kJpegWindowLeadIn + kJpegBufferSize];
};

inline DecodeResult Decode(const std::vector<std::uint8_t> &stream,
                           const DecodeOptions &options = {}) {
    DecodeResult result;
    Decoder decoder(stream.data(), stream.size(), options);
    result.status = decoder.Run(&result);
    return result;
}

// A compression record initialised for an image, with its tables and buffers.
struct Compressor {
    JpegMethods methods{};
    JpegMemoryMethods memoryMethods{};
    JpegCompressInfo info{};
    std::uint8_t buffer[kJpegBufferSize] = {};

    Compressor(std::uint32_t width, std::uint32_t height, int components,
               std::vector<int> factors = {1, 1, 1, 1, 1, 1}) {
        info.methods = &methods;
        info.memoryMethods = &memoryMethods;
        info.outputBuffer = buffer;
        info.outputBufferSize = kJpegBufferSize;
        SelectCompressMethods(&info);
        info.imageWidth = width;
        info.imageHeight = height;
        info.inputComponents = components;
        info.inputColorSpace = components == 1 ? kJpegCsGrayscale : kJpegCsRgb;
        for (int i = 0; i < 3; ++i) {
            info.hSamples[i] = static_cast<std::uint16_t>(factors[std::size_t(2 * i)]);
            info.vSamples[i] = static_cast<std::uint16_t>(factors[std::size_t(2 * i + 1)]);
        }
    }
    ~Compressor() {
        if (memoryMethods.freeAll != nullptr) {
            memoryMethods.freeAll(&info.memory);
        }
    }
    int Init() { return methods.compressInit(&info); }
};

} // namespace jpegtest
