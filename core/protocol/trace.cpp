#include "core/protocol/trace.h"

#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"

int traceMode = 0;
RequestProc TraceVector[256];
RequestProc TraceSavedVector[256];
int ReplyHeaderSize = 0;

namespace {

// Without a trace file a traced vector is never installed; were it, the real handler runs.
int RunSavedHandler(ClientPtr client) {
    if (client->req_len == 0) {
        return BadLength;
    }
    return TraceSavedVector[RequestMajorOpcode(client)](client);
}

} // namespace

constinit TraceHooks traceHooks = {
    [](ClientPtr) {},
    [](ClientPtr, int, const void *, int) {},
    [](ClientPtr, int, const void *) {},
    RunSavedHandler,
    RunSavedHandler,
};

int TraceRequest(ClientPtr client) {
    return traceHooks.request(client);
}

int TraceUnknownRequest(ClientPtr client) {
    return traceHooks.unknownRequest(client);
}

void TraceNewClient(ClientPtr client) {
    traceHooks.newClient(client);
}

void TraceRecord(ClientPtr client, int count, const void *data, int type) {
    traceHooks.record(client, count, data, type);
}

void TraceReplyData(ClientPtr client, int count, const void *data) {
    // Every reply passes here: while the trace is off it costs one test.
    if (traceMode != 0 && count > 0 && data != nullptr) {
        traceHooks.replyData(client, count, data);
    }
}

int WriteUntracedOutput(ClientPtr client, int count, const void *data) {
    return WriteClientOutput(client, count, data);
}

int TraceWriteClientOutput(ClientPtr client, int count, const void *data) {
    TraceReplyData(client, count, data);
    return WriteClientOutput(client, count, data);
}

int TraceWriteSwappedOutput(ClientPtr client, int count, void *data) {
    TraceReplyData(client, count, data);
    if (client->swapped && client->pSwapReplyFunc != nullptr) {
        client->pSwapReplyFunc(client, count, data);
        return count;
    }
    return WriteClientOutput(client, count, data);
}
