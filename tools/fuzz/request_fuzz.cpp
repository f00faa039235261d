// Fuzz target of the request path: the input is what one client sends after its set-up. Its
// first byte picks the byte order ('B' most significant first, anything else least); the rest
// is cut into requests by their own length fields, as the connection's reader does, and each
// runs through the dispatch tables against a small screen with a root window, an XKB keyboard
// and XKEYBOARD's requests at major 129 (after the image extension's 128). Replies and
// events go nowhere (the client has no connection); the server must not crash, leak or read
// outside a request whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/client.h"
#include "core/protocol/dispatch.h"
#include "tools/fuzz/fuzz_server.h"
#include "windows/host/hooks.h"
#include "xkb/protocol/extension.h"
#include "xkb/init.h"
#include "xkb/protocol/requests.h"

using namespace fuzz_server;

namespace {

std::uint32_t Load16(const std::uint8_t *p, bool mostSignificantFirst) {
    return mostSignificantFirst ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    RegisterHostHooks();
    InitProcVectors();
    // The keyboard the server sets up is then an XKB keyboard.
    XkbEnabled = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || !SetUpServer()) {
        TearDownServer();
        return 0;
    }
    ClientPtr client = clients[1];
    bool swapped = data[0] == 'B';
    client->swapped = swapped;
    client->requestVector = swapped ? SwappedProcVector : ProcVector;
    std::size_t offset = 1;
    // Whole requests only, each in a buffer of exactly its length so that a read past its
    // end is caught.
    while (size - offset >= 4) {
        std::size_t units = Load16(data + offset + 2, swapped);
        // A length of 0 (no big requests) is read as its 4-byte header.
        std::size_t bytes = units == 0 ? 4 : units * 4;
        if (bytes > size - offset) {
            break;
        }
        std::vector<std::uint8_t> request(data + offset, data + offset + bytes);
        offset += bytes;
        client->requestBuffer = request.data();
        client->req_len = static_cast<std::uint32_t>(units);
        client->sequence++;
        (void)DispatchOneRequest(client, static_cast<long>(bytes));
        if (clients[1] == nullptr || clients[1]->clientGone) {
            break;
        }
    }
    TearDownServer();
    return 0;
}
