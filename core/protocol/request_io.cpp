#include "core/protocol/request_io.h"

#include "core/protocol/trace.h"

void WriteReplyData(ClientPtr client, int size, const void *data, ReplySwapProc swapper) {
    if (swapper != nullptr && client->swapped) {
        client->pSwapReplyFunc = swapper;
        (void)TraceWriteSwappedOutput(client, size, const_cast<void *>(data));
    } else {
        (void)TraceWriteClientOutput(client, size, data);
    }
}
