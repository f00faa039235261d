// Fuzz target of a proxy link: the input is a proxy's side of one link. Its first byte picks
// the byte order ('B' most significant first, anything else least), the second the length of
// the LbxStartProxy option list that follows; the rest is what the proxy sends once the link
// runs. The bytes are given to the link's input and served as the dispatch loop serves them:
// the link's read routine hands each request to the client LbxSwitch named, and it runs
// through that client's tables. The link's writes fail (its socket is no socket), so every
// failure path of the output queue runs too. Nothing may crash, leak or read outside a
// request.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/client.h"
#include "core/protocol/dispatch.h"
#include "core/work_queue.h"
#include "lbx/extension.h"
#include "lbx/proxy.h"
#include "os/connection.h"
#include "os/io.h"
#include "tools/fuzz/fuzz_server.h"
#include "windows/host/hooks.h"

using namespace fuzz_server;

namespace {

constexpr int MaximumTurns = 4096;

void StartProxy(ClientPtr link, const std::uint8_t *options, std::size_t count) {
    std::vector<std::uint8_t> request(4 + ((count + 3) & ~std::size_t{3}), 0);
    request[0] = static_cast<std::uint8_t>(LbxReqCode);
    request[1] = 1; // LbxStartProxy
    const auto units = static_cast<std::uint16_t>(request.size() / 4);
    request[2] = static_cast<std::uint8_t>(link->swapped ? units >> 8 : units);
    request[3] = static_cast<std::uint8_t>(link->swapped ? units : units >> 8);
    std::copy(options, options + count, request.begin() + 4);
    link->requestBuffer = request.data();
    link->req_len = units;
    link->sequence++;
    (void)DispatchOneRequest(link, static_cast<long>(request.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    RegisterHostHooks();
    InitProcVectors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || !SetUpServer()) {
        TearDownServer();
        return 0;
    }
    LbxExtensionInit();
    NextFreeClientIndex = 2;
    ClientPtr link = clients[1];
    link->swapped = data[0] == 'B';
    link->requestVector = link->swapped ? SwappedProcVector : ProcVector;
    const std::size_t optionBytes = std::min<std::size_t>(data[1], size - 2);
    StartProxy(link, data + 2, optionBytes);
    const std::size_t offset = 2 + optionBytes;
    if (LbxClientOf(link) != nullptr && size > offset &&
        LbxAppendClientInput(link, data + offset, static_cast<int>(size - offset)) != 0) {
        const SOCKET socket = link->osPrivate->socket;
        for (int turn = 0; turn < MaximumTurns && clients[1] == link && !link->clientGone; ++turn) {
            ProcessWorkQueue();
            ClientPtr client = clients[ClientForSocket(socket)];
            if (client == nullptr || client->clientGone) {
                break;
            }
            int length = client->readRequest(client);
            if (length < 0) {
                break;
            }
            if (length == 0) {
                if (!ClientInputHasWholeRequest(link) &&
                    !SocketSetContains(ClientsWithPendingInput, socket)) {
                    break;
                }
                continue;
            }
            client->sequence++;
            int result = DispatchOneRequest(client, length);
            if (result != Success && client->noClientException != Success) {
                if (client == link) {
                    break;
                }
                CloseDownClient(client);
            }
        }
    }
    // The link's close ends the proxy and every client on it.
    TearDownServer();
    ProcessWorkQueueZombies();
    return 0;
}
