#include "core/lbx_hooks.h"
#include "core/protocol/extension.h"

#include <cstring>

#include "core/assert.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "wire/xproto.h"

ExtensionEntry **ExtensionList = nullptr;
int ExtensionCount = 0;
int NextExtensionEvent = EXTENSION_EVENT_BASE;
int NextExtensionError = EXTENSION_ERROR_BASE;

namespace {

char *CopyName(const char *name) {
    std::size_t length = std::strlen(name);
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(length) + 1));
    if (copy != nullptr) {
        std::memcpy(copy, name, length + 1);
    }
    return copy;
}

void FreeEntry(ExtensionEntry *ext) {
    ServerFree(ext->name);
    for (int i = ext->aliasCount - 1; i >= 0; --i) {
        ServerFree(ext->aliases[i]);
    }
    ServerFree(ext->aliases);
    ServerFree(ext);
}

bool SameName(const char *known, const char *name, std::size_t length) {
    return std::strlen(known) == length && std::memcmp(known, name, length) == 0;
}

} // namespace

namespace {

void NoCloseDown(ExtensionEntry *) {
}

ExtensionEntry *NewEntry(const char *name, int numEvents, int numErrors, RequestProc mainProc,
                         RequestProc swappedMainProc, ExtensionCloseDownProc closeDownProc,
                         MinorOpcodeProc minorOpcodeProc, bool reserved) {
    // Names go out as counted strings of at most 255 bytes.
    TX_ASSERT(name != nullptr && std::strlen(name) <= 255);
    if (mainProc == nullptr || swappedMainProc == nullptr || closeDownProc == nullptr ||
        minorOpcodeProc == nullptr) {
        return nullptr;
    }
    if (numEvents < 0 || numErrors < 0 || NextExtensionEvent + numEvents > LAST_EVENT ||
        NextExtensionError + numErrors > LAST_ERROR || ExtensionCount >= MAXEXTENSIONS) {
        return nullptr;
    }
    auto *ext = static_cast<ExtensionEntry *>(ServerAllocZeroed(sizeof(ExtensionEntry)));
    if (ext == nullptr) {
        return nullptr;
    }
    ext->name = CopyName(name);
    if (ext->name == nullptr) {
        FreeEntry(ext);
        return nullptr;
    }
    auto **list = static_cast<ExtensionEntry **>(ServerRealloc(
        ExtensionList, static_cast<long>(sizeof(ExtensionEntry *)) * (ExtensionCount + 1)));
    if (list == nullptr) {
        FreeEntry(ext);
        return nullptr;
    }
    ExtensionList = list;
    ext->index = ExtensionCount;
    ExtensionList[ExtensionCount++] = ext;
    ext->majorOpcode = EXTENSION_BASE + ext->index;
    ext->closeDown = closeDownProc;
    ext->minorOpcode = minorOpcodeProc;
    ext->reserved = reserved;
    if (!reserved) {
        ProcVector[ext->majorOpcode] = mainProc;
        SwappedProcVector[ext->majorOpcode] = swappedMainProc;
    }
    if (numEvents > 0) {
        ext->firstEvent = NextExtensionEvent;
        ext->endEvent = NextExtensionEvent + numEvents;
        NextExtensionEvent += numEvents;
    }
    if (numErrors > 0) {
        ext->firstError = NextExtensionError;
        ext->endError = NextExtensionError + numErrors;
        NextExtensionError += numErrors;
    }
    if (!reserved) {
        (void)lbxCoreHooks.listExtension(ext->name, ext->majorOpcode, ext->firstEvent, ext->firstError);
    }
    return ext;
}

} // namespace

ExtensionEntry *CreateExtensionEntry(const char *name, int numEvents, int numErrors,
                                     RequestProc mainProc, RequestProc swappedMainProc,
                                     ExtensionCloseDownProc closeDownProc,
                                     MinorOpcodeProc minorOpcodeProc) {
    return NewEntry(name, numEvents, numErrors, mainProc, swappedMainProc, closeDownProc,
                    minorOpcodeProc, false);
}

ExtensionEntry *ReserveExtensionSlot(int numEvents, int numErrors) {
    return NewEntry("", numEvents, numErrors, ProcBadRequest, ProcBadRequest, NoCloseDown,
                    StandardMinorOpcode, true);
}

ExtensionEntry *AddExtensions(const char *name, int numEvents, int numErrors, RequestProc mainProc,
                              RequestProc swappedMainProc, ExtensionCloseDownProc closeDownProc,
                              MinorOpcodeProc minorOpcodeProc) {
    ExtensionEntry *ext = CreateExtensionEntry(name, numEvents, numErrors, mainProc,
                                               swappedMainProc, closeDownProc, minorOpcodeProc);
    if (ext == nullptr) {
        return nullptr;
    }
    // A trace started earlier covers the new major too.
    TraceSavedVector[ext->majorOpcode] = mainProc;
    TraceVector[ext->majorOpcode] = TraceRequest;
    if (traceMode != 0) {
        ProcVector[ext->majorOpcode] = TraceRequest;
    }
    return ext;
}

std::uint16_t StandardMinorOpcode(ClientPtr client) {
    return RequestMinorOpcode(client);
}

std::uint16_t MinorOpcodeOfRequest(ClientPtr client) {
    int major = RequestMajorOpcode(client);
    if (major < EXTENSION_BASE || major - EXTENSION_BASE >= ExtensionCount) {
        return 0;
    }
    ExtensionEntry *ext = ExtensionList[major - EXTENSION_BASE];
    if (ext->reserved) {
        return 0;
    }
    return ext->minorOpcode(client);
}

void DeclareExtensionFlag(const char *name, bool trusted) {
    lbxCoreHooks.noteExtensionTrust(name, trusted);
}

void CloseDownExtensions() {
    lbxCoreHooks.freeExtensionList();
    for (int i = ExtensionCount - 1; i >= 0; --i) {
        ExtensionEntry *ext = ExtensionList[i];
        ext->closeDown(ext);
        ExtensionCount = i;
        FreeEntry(ext);
    }
    ServerFree(ExtensionList);
    ExtensionList = nullptr;
    ExtensionCount = 0;
    NextExtensionEvent = EXTENSION_EVENT_BASE;
    NextExtensionError = EXTENSION_ERROR_BASE;
    // No dispatcher of a closed extension may stay reachable: a major that is not registered
    // again in the next generation must answer BadRequest.
    for (int major = EXTENSION_BASE; major < 256; ++major) {
        ProcVector[major] = traceMode != 0 ? TraceUnknownRequest : ProcBadRequest;
        SwappedProcVector[major] = ProcBadRequest;
        TraceSavedVector[major] = ProcBadRequest;
        TraceVector[major] = TraceUnknownRequest;
    }
}

ExtensionEntry *LookupExtension(const char *name, std::size_t length) {
    for (int i = 0; i < ExtensionCount; ++i) {
        ExtensionEntry *ext = ExtensionList[i];
        if (ext->reserved) {
            continue;
        }
        if (SameName(ext->name, name, length)) {
            return ext;
        }
        for (int j = 0; j < ext->aliasCount; ++j) {
            if (SameName(ext->aliases[j], name, length)) {
                return ext;
            }
        }
    }
    return nullptr;
}

int AnswerQueryExtension(ClientPtr client, QueryExtensionAnswer *answer) {
    using wire::xproto::QueryExtensionRequest;
    if (client->req_len < QueryExtensionRequest::kWords) {
        return BadLength;
    }
    const std::uint16_t nameLength = RequestFields<QueryExtensionRequest>(client).name_len;
    if (client->req_len != QueryExtensionRequest::kWords + (nameLength + 3u) / 4) {
        return BadLength;
    }
    const auto *name = reinterpret_cast<const char *>(RequestData<QueryExtensionRequest>(client));
    *answer = {};
    if (ExtensionEntry *ext = LookupExtension(name, nameLength)) {
        answer->present = true;
        answer->majorOpcode = static_cast<std::uint8_t>(ext->majorOpcode);
        answer->firstEvent = static_cast<std::uint8_t>(ext->firstEvent);
        answer->firstError = static_cast<std::uint8_t>(ext->firstError);
    }
    return Success;
}

std::size_t ExtensionNamesLength(int *count) {
    std::size_t length = 0;
    *count = 0;
    for (int i = 0; i < ExtensionCount; ++i) {
        ExtensionEntry *ext = ExtensionList[i];
        if (ext->reserved) {
            continue;
        }
        *count += 1 + ext->aliasCount;
        length += 1 + std::strlen(ext->name);
        for (int j = 0; j < ext->aliasCount; ++j) {
            length += 1 + std::strlen(ext->aliases[j]);
        }
    }
    return length;
}

void WriteExtensionNames(std::uint8_t *data) {
    auto put = [&data](const char *name) {
        std::size_t length = std::strlen(name);
        *data++ = static_cast<std::uint8_t>(length);
        std::memcpy(data, name, length);
        data += length;
    };
    for (int i = 0; i < ExtensionCount; ++i) {
        ExtensionEntry *ext = ExtensionList[i];
        if (ext->reserved) {
            continue;
        }
        put(ext->name);
        for (int j = ext->aliasCount - 1; j >= 0; --j) {
            put(ext->aliases[j]);
        }
    }
}
