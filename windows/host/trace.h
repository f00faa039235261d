// The protocol trace file, switched on and off by the configuration panel: a binary record of
// one client's or every client's X traffic. Requests are caught by installing TraceVector as
// ProcVector; replies, events and the connection set-up reach the trace through the core's
// writers (core/protocol/trace.h), which call the hooks below.
#pragma once

#include "core/client.h"
#include "core/protocol/trace.h"

// Starts tracing into the configured trace file; true when tracing.
[[nodiscard]] bool OpenTraceFile();
// Stops tracing and closes the file; true.
bool StopTrace();
// 0 stops tracing (the real handlers back in ProcVector, the file closed); another mode
// installs TraceVector when needed and writes a marker record. True while tracing.
bool SetTraceMode(int mode);
// Closes the trace file when the device layer ends (normally or after a fatal error).
void CloseTraceFile();

// The host's side of the core's trace hooks (registered by RegisterHostHooks).
namespace host {
int TraceRequest(ClientPtr client);
int TraceUnknownRequest(ClientPtr client);
void TraceNewClient(ClientPtr client);
void TraceRecord(ClientPtr client, int count, const void *data, int type);
void TraceReplyData(ClientPtr client, int count, const void *data);
} // namespace host
