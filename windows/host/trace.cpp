#include "windows/host/trace.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include <windows.h>

#include <qlmcfg.h>

#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"

namespace {

HANDLE traceFile = INVALID_HANDLE_VALUE;
std::uint8_t traceClient[MAXCLIENTS];
bool traceAllClients = false;
bool traceFirstPending = false;

bool Traced(ClientPtr client) {
    return traceMode != 0 && client != nullptr && client->index >= 0 &&
           client->index < MAXCLIENTS && traceClient[client->index] != 0;
}

// Appends bytes to the file; a failed write stops the trace.
bool WriteBytes(const void *data, std::size_t count) {
    if (traceFile == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    DWORD written = 0;
    if (count > 0xFFFFFFFFu || !WriteFile(traceFile, data, static_cast<DWORD>(count), &written,
                                          nullptr) ||
        written != count) {
        LogPrintf("Write to the Trace data file failed.\n");
        static_cast<void>(SetTraceMode(0));
        return false;
    }
    return true;
}

// count bytes of data, then zero bytes up to padded.
bool WritePadded(const void *data, std::size_t count, std::size_t padded) {
    static const std::uint8_t zeros[4] = {};
    if (!WriteBytes(data, count)) {
        return false;
    }
    return padded <= count || WriteBytes(zeros, padded - count);
}

bool WriteHead(ClientPtr client, int type) {
    std::uint8_t head[2] = {0, static_cast<std::uint8_t>(type)};
    if (client != nullptr) {
        head[0] = static_cast<std::uint8_t>(TraceClientSocket(client) & 0xFF);
    }
    return WriteBytes(head, sizeof head);
}

void WriteMarker() {
    std::uint8_t record[8] = {0, TraceMarkerRecord};
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    record[2] = static_cast<std::uint8_t>(traceMode);
    record[3] = static_cast<std::uint8_t>(traceMode >> 8);
    for (int i = 0; i < 4; ++i) {
        record[4 + i] = static_cast<std::uint8_t>(now >> (8 * i));
    }
    static_cast<void>(WriteBytes(record, sizeof record));
}

void CloseFile() {
    if (traceFile != INVALID_HANDLE_VALUE) {
        CloseHandle(traceFile);
        traceFile = INVALID_HANDLE_VALUE;
    }
}

std::size_t RoundUp4(std::size_t count) {
    return (count + 3) & ~std::size_t{3};
}

// The request record: sequence number, the header's length and the request as the handler
// sees it. A big request carries length 0 in its header and is recorded without its bytes.
void WriteRequestRecord(ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    std::uint16_t length;
    std::memcpy(&length, request + 2, sizeof length);
    if (length > client->req_len) {
        length = 0;
    }
    std::uint8_t fields[4] = {
        static_cast<std::uint8_t>(client->sequence), static_cast<std::uint8_t>(client->sequence >> 8),
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    if (WriteHead(client, TraceRequestRecord) && WriteBytes(fields, sizeof fields)) {
        static_cast<void>(WriteBytes(request, std::size_t{length} * 4));
    }
}

int TraceEntry(ClientPtr client, bool known) {
    if (client->req_len == 0) {
        return BadLength;
    }
    if (traceMode != 0 && ReplyHeaderSize != 0) {
        LogPrintf(known ? "ReplyHeaderSize(Req) %d\n" : "ReplyHeaderSize(Msg) %d\n",
                  ReplyHeaderSize);
    }
    if (Traced(client)) {
        if (known) {
            WriteRequestRecord(client);
        } else if (WriteHead(client, TraceUnknownRequestRecord)) {
            static_cast<void>(WriteBytes(client->requestBuffer, 4));
        }
    }
    return TraceSavedVector[RequestMajorOpcode(client)](client);
}

// Reply data after the fixed part: the part the type-1 record holds already is skipped.
void TraceData(ClientPtr client, std::size_t count, const void *data) {
    if (traceMode == 0) {
        return;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::size_t padded = RoundUp4(count);
    if (ReplyHeaderSize != 0) {
        const auto skip = static_cast<std::size_t>(ReplyHeaderSize);
        if (padded < skip) {
            LogPrintf("ReplyHeaderSize %d size %d\n", ReplyHeaderSize, static_cast<int>(padded));
            ReplyHeaderSize = 0;
            return;
        }
        ReplyHeaderSize = 0;
        const std::size_t dataSkip = skip < count ? skip : count;
        bytes += dataSkip;
        count -= dataSkip;
        padded -= skip;
    }
    if (traceMode == 2 && Traced(client)) {
        static_cast<void>(WritePadded(bytes, count, padded));
    }
}

} // namespace

bool OpenTraceFile() {
    char name[256];
    if (GetPondString(CFG_TRACE_FILE, name, sizeof name) <= 0 || name[0] == '\0') {
        return false;
    }
    CloseFile();
    // The trace holds every keystroke a client receives: it is private to the user, and a
    // symbolic link planted under its name is not followed.
    traceFile = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (traceFile == INVALID_HANDLE_VALUE) {
        LogPrintf("Cannot open the procotol trace file '%s'\n", name);
        if (traceMode != 0) {
            static_cast<void>(SetTraceMode(0));
        }
        return false;
    }
    const int mode = GetPondInt(CFG_TRACE_REPLY_DATA) != 0 ? 2 : 1;
    if (!SetTraceMode(mode)) {
        return false;
    }
    traceAllClients = GetPondInt(CFG_TRACE_ALL_CLIENTS) != 0;
    traceFirstPending = !traceAllClients;
    std::memset(traceClient, traceAllClients ? 1 : 0, sizeof traceClient);
    return traceMode != 0;
}

bool SetTraceMode(int mode) {
    if (mode == 0) {
        if (traceMode != 0) {
            std::memcpy(ProcVector, TraceSavedVector, sizeof ProcVector);
        }
        traceMode = 0;
        CloseFile();
        return false;
    }
    if (traceMode == 0) {
        std::memcpy(ProcVector, TraceVector, sizeof ProcVector);
    }
    traceMode = mode;
    WriteMarker();
    return traceMode != 0;
}

bool StopTrace() {
    static_cast<void>(SetTraceMode(0));
    return true;
}

void CloseTraceFile() {
    static_cast<void>(SetTraceMode(0));
}

int host::TraceRequest(ClientPtr client) {
    return TraceEntry(client, true);
}

int host::TraceUnknownRequest(ClientPtr client) {
    return TraceEntry(client, false);
}

void host::TraceNewClient(ClientPtr client) {
    if (client == nullptr || client->index < 0 || client->index >= MAXCLIENTS) {
        return;
    }
    std::uint8_t flag = 0;
    if (traceAllClients) {
        flag = 1;
    } else if (traceFirstPending) {
        flag = 1;
        traceFirstPending = false;
    }
    traceClient[client->index] = flag;
}

void host::TraceRecord(ClientPtr client, int count, const void *data, int type) {
    if (traceMode == 0) {
        return;
    }
    if (ReplyHeaderSize != 0 && type != TraceReplyRecord) {
        LogPrintf("ReplyHeaderSize(Msg) %d\n", ReplyHeaderSize);
    }
    if (!Traced(client) || count < 0 || (count > 0 && data == nullptr)) {
        return;
    }
    const auto size = static_cast<std::size_t>(count);
    if (WriteHead(client, type)) {
        static_cast<void>(WritePadded(data, size, type == TraceReplyRecord ? RoundUp4(size) : size));
    }
}

void host::TraceReplyData(ClientPtr client, int count, const void *data) {
    if (count > 0 && data != nullptr) {
        TraceData(client, static_cast<std::size_t>(count), data);
    }
}
