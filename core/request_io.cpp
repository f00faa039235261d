#include "core/request_io.h"

#include "core/reply_swap.h"
#include "os/io.h"

void WriteReplyToClient(ClientPtr client, int size, void *reply) {
    if (TraceIsOn()) {
        TraceRecord(client, size, reply, 1);
    }
    if (client->swapped) {
        ReplySwapVector[client->requestBuffer[0]](client, size, reply);
    } else {
        WriteUntracedOutput(client, size, reply);
    }
}

void WriteReplyData(ClientPtr client, int size, const void *data, ReplySwapProc swapper) {
    if (swapper != nullptr && client->swapped) {
        client->pSwapReplyFunc = swapper;
        TraceWriteSwappedOutput(client, size, data);
    } else {
        TraceWriteClientOutput(client, size, data);
    }
}

// Least forms of the protocol trace until the Windows side's trace file replaces them: the
// trace is off and every writer writes straight to the client.
extern int traceMode;

[[gnu::weak]] bool TraceIsOn() {
    return traceMode != 0;
}

[[gnu::weak]] void TraceRecord(ClientPtr, int, const void *, int) {
}

[[gnu::weak]] int WriteUntracedOutput(ClientPtr client, int count, const void *data) {
    return WriteClientOutput(client, count, data);
}

[[gnu::weak]] int TraceWriteClientOutput(ClientPtr client, int count, const void *data) {
    return WriteClientOutput(client, count, data);
}

[[gnu::weak]] int TraceWriteSwappedOutput(ClientPtr client, int count, const void *data) {
    if (client->swapped && client->pSwapReplyFunc != nullptr) {
        // The list writers swap in place or through a copy as they need; the data they get
        // is the sender's temporary or a block they only read.
        client->pSwapReplyFunc(client, count, const_cast<void *>(data));
        return count;
    }
    return WriteClientOutput(client, count, data);
}
