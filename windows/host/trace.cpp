#include "windows/host/trace.h"

#include "core/protocol/x_errors.h"
#include "os/io.h"

// FIXME: the protocol trace comes with the trace file writer; until then tracing never
// starts, so there is nothing to stop or close.
bool OpenTraceFile() {
    return false;
}

bool StopTrace() {
    return true;
}

void CloseTraceFile() {
}

int traceMode = 0;
RequestProc TraceVector[256];
RequestProc TraceSavedVector[256];
int ReplyHeaderSize = 0;

int TraceRequest(ClientPtr client) {
    if (client->req_len == 0) {
        return BadLength;
    }
    return TraceSavedVector[client->requestBuffer[0]](client);
}

int TraceUnknownRequest(ClientPtr client) {
    if (client->req_len == 0) {
        return BadLength;
    }
    return TraceSavedVector[client->requestBuffer[0]](client);
}

void TraceNewClient(ClientPtr client) {
}

void TraceRecord(ClientPtr client, int count, const void *data, int type) {
}

void TraceReplyData(ClientPtr client, int count, const void *data) {
}

int WriteUntracedOutput(ClientPtr client, int count, const void *data) {
    return WriteClientOutput(client, count, data);
}

int TraceWriteClientOutput(ClientPtr client, int count, const void *data) {
    return WriteClientOutput(client, count, data);
}

int TraceWriteSwappedOutput(ClientPtr client, int count, void *data) {
    if (client->swapped && client->pSwapReplyFunc != nullptr) {
        client->pSwapReplyFunc(client, count, data);
        return count;
    }
    return WriteClientOutput(client, count, data);
}
