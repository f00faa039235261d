// A writer of reply data into a buffer sized beforehand: every write is bounded by the buffer,
// and one that would pass its end is not made and marks the writer as overrun, so that a reply
// whose sizing and writing disagree is caught before anything is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xkb_io {

class WireWriter {
  public:
    // The buffer must hold size bytes, zeroed (padding is skipped, not written).
    WireWriter(std::uint8_t *buffer, std::size_t size) : at_(buffer), left_(size) {}

    template <typename T> void Put(const T &value) { Bytes(&value, sizeof value); }

    void Bytes(const void *data, std::size_t n) {
        if (n > left_) {
            overrun_ = true;
            left_ = 0;
            return;
        }
        if (n > 0) {
            std::memcpy(at_, data, n);
        }
        at_ += n;
        left_ -= n;
        written_ += n;
    }

    // Skips n zero bytes.
    void Pad(std::size_t n) {
        if (n > left_) {
            overrun_ = true;
            left_ = 0;
            return;
        }
        at_ += n;
        left_ -= n;
        written_ += n;
    }

    [[nodiscard]] bool Overrun() const { return overrun_; }
    [[nodiscard]] std::size_t Written() const { return written_; }

  private:
    std::uint8_t *at_;
    std::size_t left_;
    std::size_t written_ = 0;
    bool overrun_ = false;
};

} // namespace xkb_io
