// In-process flos of real XIE elements for the element tests: a writer that lays out elements
// in either byte order, and a fixture that builds a flo of them (as a client of that order
// would send it) and runs the preps.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "xie/elements/element_define.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace element_fixture {

// Writes fields in a client's byte order.
class Writer {
  public:
    explicit Writer(bool swapped) : swapped_(swapped) {}
    Writer &B(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Writer &Pad(int n) {
        bytes_.insert(bytes_.end(), static_cast<std::size_t>(n), 0);
        return *this;
    }
    Writer &H(std::uint16_t v) { return Put(&v, 2); }
    Writer &L(std::uint32_t v) { return Put(&v, 4); }
    Writer &F(float v) {
        std::uint32_t word;
        std::memcpy(&word, &v, 4);
        return L(word);
    }
    Writer &Bytes(const std::vector<std::uint8_t> &more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // The element: header (type, length in words) and the body written so far, padded.
    [[nodiscard]] std::vector<std::uint8_t> Element(std::uint16_t type) const {
        std::vector<std::uint8_t> body = bytes_;
        body.resize((body.size() + 3) / 4 * 4);
        Writer header(swapped_);
        header.H(type).H(static_cast<std::uint16_t>(1 + body.size() / 4));
        std::vector<std::uint8_t> out = header.bytes_;
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    [[nodiscard]] const std::vector<std::uint8_t> &bytes() const { return bytes_; }

  private:
    Writer &Put(const void *value, int size) {
        const auto *p = static_cast<const std::uint8_t *>(value);
        for (int i = 0; i < size; ++i) {
            bytes_.push_back(p[swapped_ ? size - 1 - i : i]);
        }
        return *this;
    }
    bool swapped_;
    std::vector<std::uint8_t> bytes_;
};

class ElementFlo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitTechniques());
        baseline_ = XieAllocCount();
    }
    void TearDown() override {
        Free();
        EXPECT_EQ(XieAllocCount(), baseline_) << "blocks left behind";
    }

    Writer W() const { return Writer(client_.swapped); }
    void SetSwapped(bool swapped) { client_.swapped = swapped; }

    // Builds the flo; with prep, runs the preps when construction succeeded.
    PhotofloPtr Build(std::initializer_list<std::vector<std::uint8_t>> elements, bool prep = true) {
        Free();
        bytes_.clear();
        for (const auto &element : elements) {
            bytes_.insert(bytes_.end(), element.begin(), element.end());
        }
        flo_ = BuildFlo(&client_, static_cast<std::uint16_t>(elements.size()), bytes_.data(),
                        bytes_.size());
        if (flo_ != nullptr && prep && !FloError(flo_)) {
            flo_->runClient = &client_;
            (void)PrepFlo(flo_);
        }
        return flo_;
    }
    void Free() {
        if (flo_ != nullptr) {
            // The debriefs give back what the preps took, as at the end of a run.
            for (std::uint32_t tag = 1; tag <= flo_->floSize; ++tag) {
                ElementDef *element = flo_->elements[tag];
                if (element != nullptr && element->prepOps.debrief != nullptr) {
                    (void)element->prepOps.debrief(flo_, element, 0);
                }
            }
            FreeFlo(flo_);
            flo_ = nullptr;
        }
    }
    [[nodiscard]] int Code() const { return flo_->error.floErrorCode; }
    [[nodiscard]] std::uint32_t Value() const {
        std::uint32_t value;
        std::memcpy(&value, flo_->error.detail, 4);
        return value;
    }
    // (group, number, length) of a FloTechnique.
    [[nodiscard]] std::vector<unsigned> Technique() const {
        std::uint16_t number;
        std::uint16_t length;
        std::memcpy(&number, flo_->error.detail, 2);
        std::memcpy(&length, flo_->error.detail + 2, 2);
        return {flo_->error.detail[4], number, length};
    }
    [[nodiscard]] ElementDef *Element(std::uint16_t tag) const { return flo_->elements[tag]; }

    // Element writers used by many tests (single band photo of UNCOMPRESSED-SINGLE, its
    // triple-band form of UNCOMPRESSED-TRIPLE by plane, a client export of the same).
    std::vector<std::uint8_t> Photo(std::uint32_t levels = 256, std::uint32_t width = 8,
                                    std::uint32_t height = 8) const {
        Writer w = W();
        w.B(0).B(1).Pad(2).L(width).L(0).L(0).L(height).L(0).L(0).L(levels).L(0).L(0);
        w.H(2).H(2).B(2).B(2).B(8).B(0).B(1).Pad(3);
        return w.Element(2);
    }
    std::vector<std::uint8_t> Photo3(std::uint32_t levels = 16, std::uint32_t width = 8) const {
        Writer w = W();
        w.B(0).B(2).Pad(2).L(width).L(width).L(width).L(8).L(8).L(8);
        w.L(levels).L(levels).L(levels).H(3).H(4);
        w.B(0).B(0).B(0).B(2).B(8).B(8).B(8).B(2).B(1).B(1).B(1).B(1).B(2).Pad(3);
        return w.Element(2);
    }
    std::vector<std::uint8_t> Export(std::uint16_t src) const {
        Writer w = W();
        w.H(src).B(1).Pad(1).H(2).H(1).B(2).B(2).B(8).B(1);
        return w.Element(31);
    }

    ClientRec client_{};
    PhotofloPtr flo_ = nullptr;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t baseline_ = 0;
};

} // namespace element_fixture
