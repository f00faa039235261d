// The protocol trace as the core sees it: the state its checks read inline, the request
// vectors it swaps in, and the writers every reply, event and set-up goes through. The trace
// file itself is the Windows side's: it registers traceHooks at start-up. Until it does (or
// while the trace is off) nothing is recorded and the writers only write.
#pragma once

#include "core/client.h"

// Record types of the trace file.
constexpr int TraceReplyRecord = 1;
constexpr int TraceRequestRecord = 2;
constexpr int TraceRefusedSetupRecord = 3;
constexpr int TraceEventRecord = 4;
constexpr int TraceAcceptedSetupRecord = 5;
constexpr int TraceUnknownRequestRecord = 6;
constexpr int TraceMarkerRecord = 7;
constexpr int TraceSetupRequestRecord = 8;

// 0 not tracing, 1 requests and fixed reply parts, 2 also reply data.
extern int traceMode;
// TraceRequest at every opcode with a handler, TraceUnknownRequest elsewhere; and the real
// handlers, which both call (kept by InitProcVectors and the extension registry).
extern RequestProc TraceVector[256];
extern RequestProc TraceSavedVector[256];
// Bytes of the current reply its type-1 record already holds; the next reply-data write
// skips them once.
extern int ReplyHeaderSize;

// What the trace file does at each point; every entry is set (the defaults record nothing).
struct TraceHooks {
    void (*newClient)(ClientPtr client);
    void (*record)(ClientPtr client, int count, const void *data, int type);
    // Reached only while traceMode is not 0, with count > 0 and data.
    void (*replyData)(ClientPtr client, int count, const void *data);
    int (*request)(ClientPtr client);
    int (*unknownRequest)(ClientPtr client);
};
extern TraceHooks traceHooks;

// ProcVector entries while tracing: BadLength for a request of length 0, else the saved
// handler (after recording the request for a traced client).
int TraceRequest(ClientPtr client);
int TraceUnknownRequest(ClientPtr client);
// Decides whether a new client is traced.
void TraceNewClient(ClientPtr client);
// One record for a traced client; nothing for the others or while not tracing.
void TraceRecord(ClientPtr client, int count, const void *data, int type);
void TraceReplyData(ClientPtr client, int count, const void *data);
// Writers: WriteUntracedOutput for data whose record the caller wrote itself; the others append
// the data to the trace first (the swapped one writes through the client's reply swapper).
int WriteUntracedOutput(ClientPtr client, int count, const void *data);
int TraceWriteClientOutput(ClientPtr client, int count, const void *data);
int TraceWriteSwappedOutput(ClientPtr client, int count, void *data);
