// The low-bandwidth extension's tag store: large, rarely changing blocks of server state (the
// modifier map, the keyboard mapping, font metrics, proxy-held property values) are named by
// tags, and a proxy that has received a tag's data keeps it; later answers carry only the tag.
// The store knows, per tag, which proxies hold it and tells them when the state changes.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/protocol/x_errors.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"

struct CharMetrics;
struct FontRecord;
struct LbxProxy;

struct LbxTagRec {
    std::uint32_t tid;
    std::uint16_t dataType;  // LbxTagType*
    std::uint64_t proxyMask; // bit i: the proxy with index i holds the data (bit 0 unused)
    std::uint32_t size;      // bytes (font, property) or the map's size
    void *tdata;             // the block the tag stands for; null once a property tag is unlinked
    std::uint32_t *slot;     // where the tag's id is kept; cleared when the tag dies
};

// Creates the tag resource type and the font private index (once per generation).
void LbxTagInit();
// A new tag of the type over data, its id also stored in *slot: the id, or 0 (and *slot 0)
// when memory is short.
[[nodiscard]] std::uint32_t LbxCreateTag(std::uint16_t type, std::uint32_t size, void *data,
                                         std::uint32_t *slot);
[[nodiscard]] LbxTagRec *LbxFindTag(std::uint32_t id);
void LbxMarkTagProxyBit(std::uint32_t id, int proxyIndex);
void LbxClearTagProxyBit(std::uint32_t id, int proxyIndex);
[[nodiscard]] bool LbxTagProxyBitSet(std::uint32_t id, int proxyIndex);
// A proxy keeps tag data in a cache of its own size, which it does not tell. The proxy of the X
// distribution gives its oldest tags up (LbxInvalidateTag) to store a value one of its clients
// sets, and drops a value larger than its cache right after sending it; but a tagged reply that
// does not fit beside what it holds can stop it reading every one of its clients for good. So a
// proxy is sent no more tagged data, in all and in one reply, than it has been seen to keep at
// once: what it held, after the tags it gave up, when it answered a request for a value (see
// LbxConfirmTagGrants); at first, having shown nothing, LbxProxyTagStart. The rest goes with tag
// 0, which a proxy passes on without keeping.
constexpr std::uint64_t LbxProxyTagStart = 64 * 1024;
// What the server counts for each tag a proxy holds beside its data: a proxy's cache spends some
// bytes on each entry (the X distribution's about 24), so data it has kept in a few entries may
// not fit in many.
constexpr std::uint64_t LbxTagEntryCost = 64;
// Whether a reply of a tag-cached request may carry a tag (the proxy then keeps its data of
// bytes bytes): the proxy negotiated tags and the data fits beside what it holds within what
// it has shown it keeps.
[[nodiscard]] bool LbxProxyTakesTag(const LbxProxy *proxy, std::uint64_t bytes);
// The proxy's grant count: a request for a value sent to it now comes after every tag given so
// far, and its answer confirms them (LbxConfirmTagGrants).
[[nodiscard]] std::uint64_t LbxTagGrantMark(const LbxProxy *proxy);
// The proxy answered (LbxTagData for answered) a request sent after its grants up to mark: it
// has taken them in, and what it holds of them now, the answered value aside (a proxy sends a
// value it cannot keep and only then gives it up), is data it has shown it keeps.
void LbxConfirmTagGrants(LbxProxy *proxy, std::uint64_t mark, std::uint32_t answered);
// The data of a tag changes size (a proxy's value came with another length): its holders'
// counts follow.
void LbxResizeTag(LbxTagRec *tag, std::uint32_t size);

// The core's hooks: the state a tag stands for has changed or gone.
void LbxDiscardModifierMapTag();
void LbxDiscardKeyboardMapTag();
void LbxDiscardFontTag(FontRecord *font);
// A proxy ends: it holds no tag any more; property values only it held become empty.
void LbxDropProxyTags(LbxProxy *proxy);
// At reset: the map tags are forgotten (their resources die with the server client's).
void LbxForgetMapTags();

// Whether a font whose character infos lie within these bounds sends them packed in 4 bytes:
// equal attributes, and width, left bearing and ascent within 6 signed bits, right bearing and
// descent within 7.
[[nodiscard]] bool LbxFontFitsCompressed(const CharMetrics &low, const CharMetrics &high);
// One character info packed: width in bits 26-31, left bearing 20-25, right bearing 13-19,
// ascent 7-12, descent 0-6.
[[nodiscard]] std::uint32_t LbxPackCharInfo(const CharMetrics &metrics);

// The requests.
int ProcLbxInvalidateTag(ClientPtr client);
int ProcLbxGetModifierMapping(ClientPtr client);
int ProcLbxGetKeyboardMapping(ClientPtr client);
int ProcLbxQueryFont(ClientPtr client);

// Writes an LBX reply header of 32 bytes (sequence and length swapped for a client of the
// other byte order) followed by count bytes of data.
void LbxWriteTagReply(ClientPtr client, void *reply, const void *data, std::uint32_t count);
// The proxy of a client on a link, or null.
[[nodiscard]] LbxProxy *LbxProxyOf(ClientPtr client);
// The fixed part of a request that must be exactly units 4-byte units long, from a client
// on a link, and that link's proxy: BadLength, LbxBadClient() or Success.
template <typename T>
[[nodiscard]] int ReadProxyRequest(ClientPtr client, T *request, std::uint32_t units,
                                   LbxProxy **proxy) {
    if (!lbx_protocol::ReadLbxRequest(client, request) || client->req_len != units) {
        return BadLength;
    }
    *proxy = LbxProxyOf(client);
    return *proxy != nullptr ? Success : LbxBadClient();
}
// The proxy with that index, or null.
[[nodiscard]] LbxProxy *LbxProxyByIndex(int proxyIndex);

// The handler of a tag, property or colormap-grab request (by minor opcode), or null.
[[nodiscard]] RequestProc LbxCachedStateHandler(int minor);
// Swaps such a request of a client of the other byte order into the server's order (its
// length already swapped): false when it is too short for its fields (BadLength).
[[nodiscard]] bool LbxSwapCachedStateRequest(ClientPtr client);
