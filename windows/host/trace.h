// The protocol trace file, switched on and off by the configuration panel: a binary record of
// one client's or every client's X traffic. Requests are caught by installing TraceVector as
// ProcVector; replies, events and the connection set-up reach the trace through the writers
// below.
#pragma once

#include "core/client.h"

// Starts tracing into the configured trace file; true when tracing.
[[nodiscard]] bool OpenTraceFile();
// Stops tracing and closes the file; true.
bool StopTrace();
// 0 stops tracing (the real handlers back in ProcVector, the file closed); another mode
// installs TraceVector when needed and writes a marker record. True while tracing.
bool SetTraceMode(int mode);
// Closes the trace file when the device layer ends (normally or after a fatal error).
void CloseTraceFile();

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

// ProcVector entries while tracing: BadLength for a request of length 0, else the saved
// handler (after recording the request for a traced client).
int TraceRequest(ClientPtr client);
int TraceUnknownRequest(ClientPtr client);
// Decides whether a new client is traced.
void TraceNewClient(ClientPtr client);
// One record for a traced client; nothing for the others or while not tracing.
void TraceRecord(ClientPtr client, int count, const void *data, int type);
void TraceReplyData(ClientPtr client, int count, const void *data);
// Writers: WriteClientOutput for data whose record the caller wrote itself; the others append
// the data to the trace first (the swapped one writes through the client's reply swapper).
int WriteUntracedOutput(ClientPtr client, int count, const void *data);
int TraceWriteClientOutput(ClientPtr client, int count, const void *data);
int TraceWriteSwappedOutput(ClientPtr client, int count, void *data);
