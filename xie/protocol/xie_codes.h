// XIE's numbers beside its wire layouts (generated from protocol/xml/xie.xml into "wire/xie.h"):
// the last minor opcode, the event and error offsets from the extension's first codes, and the
// Flo error codes; with the one bounded reader of a request's fixed part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/client.h"
#include "core/protocol/x_errors.h"
#include "wire/xie.h"

namespace xie_codes {
constexpr int X_ieLastRequest = wire::xie::AbortRequest::kMinor;
} // namespace xie_codes

// Events (the code is the extension's first event plus the number).
constexpr int xieEvnOffColorAlloc = 0;
constexpr int xieEvnOffDecodeNotify = 1;
constexpr int xieEvnOffExportAvailable = 2;
constexpr int xieEvnOffImportObscured = 3;
constexpr int xieEvnOffPhotofloDone = 4;
constexpr int xieNumEvents = 5;

// Errors (the code is the extension's first error plus the number).
constexpr int xieErrNoColorList = 0;
constexpr int xieErrNoLUT = 1;
constexpr int xieErrNoPhotoflo = 2;
constexpr int xieErrNoPhotomap = 3;
constexpr int xieErrNoPhotospace = 4;
constexpr int xieErrNoROI = 5;
constexpr int xieErrNoFlo = 6;
constexpr int xieNumErrors = 7;

// Flo error codes.
constexpr int xieErrNoFloAccess = 1;
constexpr int xieErrNoFloAlloc = 2;
constexpr int xieErrNoFloColormap = 3;
constexpr int xieErrNoFloColorList = 4;
constexpr int xieErrNoFloDomain = 5;
constexpr int xieErrNoFloDrawable = 6;
constexpr int xieErrNoFloElement = 7;
constexpr int xieErrNoFloGC = 8;
constexpr int xieErrNoFloID = 9;
constexpr int xieErrNoFloLength = 10;
constexpr int xieErrNoFloLUT = 11;
constexpr int xieErrNoFloMatch = 12;
constexpr int xieErrNoFloOperator = 13;
constexpr int xieErrNoFloPhotomap = 14;
constexpr int xieErrNoFloROI = 15;
constexpr int xieErrNoFloSource = 16;
constexpr int xieErrNoFloTechnique = 17;
constexpr int xieErrNoFloValue = 18;
constexpr int xieErrNoFloImplementation = 19;

// The one bounded reader of XIE requests: copies the fixed part of the current request into
// *out when the request holds at least sizeof(T) bytes; false (nothing read) otherwise.
template <typename T> [[nodiscard]] bool ReadXieRequest(const ClientRec *client, T *out) {
    if (static_cast<std::uint64_t>(client->req_len) * 4 < sizeof(T)) {
        return false;
    }
    std::memcpy(static_cast<void *>(out), client->requestBuffer, sizeof(T));
    return true;
}

// The bytes of the current request after its fixed part T, and their number.
template <typename T> [[nodiscard]] std::uint64_t XieRequestTailBytes(const ClientRec *client) {
    const std::uint64_t total = static_cast<std::uint64_t>(client->req_len) * 4;
    return total > sizeof(T) ? total - sizeof(T) : 0;
}
template <typename T> [[nodiscard]] std::uint8_t *XieRequestTail(ClientRec *client) {
    return client->requestBuffer + sizeof(T);
}

// How a swapped entry tests the request's length against its layout's fixed part.
enum class XieLength { Exactly, AtLeast };

// The swapped entry of a request of layout T: its length field first, then the length test
// (BadLength), then T's fields (the length excluded), then the request's handler.
template <typename T, int (*Proc)(ClientPtr), XieLength test>
[[nodiscard]] int SwapXieRequest(ClientPtr client) {
    SwapCard16At(client->requestBuffer, offsetof(T, length));
    const bool fits =
        test == XieLength::Exactly ? client->req_len == T::kWords : client->req_len >= T::kWords;
    if (!fits) {
        return BadLength;
    }
    T::Swap(client->requestBuffer);
    return Proc(client);
}
