// XKEYBOARD requests run through the dispatcher as client 1 (accepted by UseExtension), in either
// byte order, with the request's bytes built field by field in the client's order and its
// output read back.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "tests/xkb/input_fixture.h"
#include "xkb/protocol/requests.h"

namespace xkb_test {

// A request's bytes in one byte order; the header's length is set by Finish.
class Bytes {
  public:
    explicit Bytes(bool msbFirst) : msb_(msbFirst) {}
    Bytes &U8(unsigned v) {
        data.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes &U16(unsigned v) { return msb_ ? U8(v >> 8).U8(v) : U8(v).U8(v >> 8); }
    Bytes &U32(std::uint32_t v) {
        return msb_ ? U16(v >> 16).U16(v & 0xffff) : U16(v & 0xffff).U16(v >> 16);
    }
    Bytes &Text(const std::string &s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &Pad(std::size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    Bytes &Align4() { return Pad((4 - data.size() % 4) % 4); }
    // A counted string: 16-bit length, the bytes, padding to 4.
    Bytes &Counted(const std::string &s) {
        return U16(static_cast<unsigned>(s.size())).Text(s).Align4();
    }
    Bytes &KeyName(const char *name) {
        char four[4] = {};
        // Key names fill their four bytes with no terminating zero.
        std::memcpy(four, name, std::min<std::size_t>(std::strlen(name), sizeof four));
        data.insert(data.end(), four, four + 4);
        return *this;
    }
    // The request header: major (patched when run), minor, length (patched).
    Bytes &Header(std::uint8_t minor) { return U8(0).U8(minor).U16(0); }

    std::vector<std::uint8_t> data;

  private:
    bool msb_;
};

class XkbRequestFixture : public XkbDispatchTest {
  protected:
    // Client 1's output buffer grows to hold whatever a request answers.
    static int GrowingFlush(ClientPtr, ClientConnection *connection, const void *extra, int count) {
        OutputBuffer *b = connection->output;
        const long pad = (4 - count % 4) % 4;
        const long need = b->byteCount + count + pad;
        if (need > b->size) {
            auto *grown = static_cast<std::uint8_t *>(ServerRealloc(b->data, need * 2));
            if (grown == nullptr) {
                ADD_FAILURE() << "no memory for a test client's output";
                return -1;
            }
            b->data = grown;
            b->size = need * 2;
        }
        std::memcpy(b->data + b->byteCount, extra, static_cast<std::size_t>(count));
        std::memset(b->data + b->byteCount + count, 0, static_cast<std::size_t>(pad));
        b->byteCount = need;
        return count;
    }

    void SetUp() override {
        XkbDispatchTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        outputs[1].connection.flushRoutine = GrowingFlush;
        clients[2]->newKeyboardNotifyMask = 0xffff;
        clients[1]->xkbClientFlags = XKB_CLIENT_INITIALIZED;
    }

    void TearDown() override {
        clients[2]->newKeyboardNotifyMask = 0;
        XkbDispatchTest::TearDown();
    }

    // Runs the request as client 1; units overrides the length field (and the bytes are cut or
    // padded with zeros to it).
    int Send(std::vector<std::uint8_t> request, bool swapped, long units = -1) {
        while (request.size() % 4 != 0) {
            request.push_back(0);
        }
        const std::size_t length =
            units >= 0 ? static_cast<std::size_t>(units) : request.size() / 4;
        request.resize(length * 4 < 4 ? 4 : length * 4, 0);
        request[0] = static_cast<std::uint8_t>(XkbReqCode);
        request[2] = static_cast<std::uint8_t>(swapped ? length >> 8 : length);
        request[3] = static_cast<std::uint8_t>(swapped ? length : length >> 8);
        buffer = request;
        ClientPtr client = clients[1];
        client->requestBuffer = buffer.data();
        client->req_len = static_cast<std::uint32_t>(length);
        client->swapped = swapped;
        client->errorValue = 0;
        outputs[1].connection.output->byteCount = 0;
        return swapped ? SProcXkbDispatch(client) : ProcXkbDispatch(client);
    }

    std::vector<std::uint8_t> Output(int client = 1) {
        const OutputBuffer *b = outputs[client].connection.output;
        return {b->data, b->data + b->byteCount};
    }

    std::vector<std::uint8_t> buffer;
};

} // namespace xkb_test
