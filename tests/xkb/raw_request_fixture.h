// XKEYBOARD requests with variable parts, built byte by byte in either byte order and run
// through the dispatcher as client 1 of the XKB input fixture; client 2 watches every XKB
// event. Replies are read back from client 1's output.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "tests/xkb/input_fixture.h"
#include "wire/xkb.h"
#include "xkb/protocol/requests.h"

namespace xkb_test {

// A request in the client's byte order: a fixed part, then fields appended one by one.
class WireRequest {
  public:
    explicit WireRequest(bool msb) : msb_(msb) {}

    // The fixed part: a request layout whose 16- and 32-bit fields the caller gave through
    // S16 and S32.
    template <typename Req> WireRequest &Fixed(const Req &req) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(&req);
        bytes_.insert(bytes_.end(), p, p + sizeof req);
        return *this;
    }
    WireRequest &Card8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    WireRequest &Card16(std::uint16_t v) {
        v = S16(v);
        return Raw(&v, 2);
    }
    WireRequest &Card32(std::uint32_t v) {
        v = S32(v);
        return Raw(&v, 4);
    }
    WireRequest &Raw(const void *p, std::size_t n) {
        const auto *b = static_cast<const std::uint8_t *>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    WireRequest &Pad() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
        return *this;
    }
    [[nodiscard]] std::uint16_t S16(std::uint16_t v) const { return msb_ ? ByteSwap16(v) : v; }
    [[nodiscard]] std::uint32_t S32(std::uint32_t v) const { return msb_ ? ByteSwap32(v) : v; }
    [[nodiscard]] bool Msb() const { return msb_; }
    [[nodiscard]] const std::vector<std::uint8_t> &Bytes() const { return bytes_; }

  private:
    bool msb_;
    std::vector<std::uint8_t> bytes_;
};

class XkbRawRequestTest : public XkbDispatchTest {
  protected:

    // Runs the request as client 1 (accepted by UseExtension unless told otherwise), with the
    // length field giving units (default: the request's own size).
    int Run(const WireRequest &req, long units = -1) {
        buffer = req.Bytes();
        const std::size_t size = buffer.size();
        std::uint16_t length = units >= 0 ? static_cast<std::uint16_t>(units)
                                          : static_cast<std::uint16_t>((size + 3) / 4);
        buffer.resize(std::max<std::size_t>(size, std::size_t{length} * 4) + 8, 0);
        buffer[0] = static_cast<std::uint8_t>(XkbReqCode);
        const std::uint16_t wire = req.S16(length);
        std::memcpy(buffer.data() + 2, &wire, 2);
        ClientPtr client = clients[1];
        client->requestBuffer = buffer.data();
        client->req_len = length;
        client->swapped = req.Msb();
        client->errorValue = 0;
        client->xkbClientFlags = accepted ? XKB_CLIENT_INITIALIZED : 0;
        return req.Msb() ? SProcXkbDispatch(client) : ProcXkbDispatch(client);
    }

    std::vector<std::uint8_t> Output() {
        const OutputBuffer *b = outputs[1].connection.output;
        return {b->data, b->data + b->byteCount};
    }

    Atom Name(const char *text) { return MakeAtom(text, std::strlen(text), true); }

    bool accepted = true;
    std::vector<std::uint8_t> buffer;
};

// Both byte orders, for TEST_P.
class XkbRawRequestBothOrders : public XkbRawRequestTest, public testing::WithParamInterface<bool> {
  protected:
    [[nodiscard]] bool Msb() const { return GetParam(); }
    WireRequest Request() const { return WireRequest(GetParam()); }
    unsigned C16(const std::vector<std::uint8_t> &b, int at) const { return Card16(b, at, Msb()); }
    unsigned C32(const std::vector<std::uint8_t> &b, int at) const { return Card32(b, at, Msb()); }
};

inline std::string OrderName(const testing::TestParamInfo<bool> &info) {
    return info.param ? "MsbFirst" : "LsbFirst";
}

} // namespace xkb_test
