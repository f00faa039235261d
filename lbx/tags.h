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
// The most tag data the server lets one proxy hold at first. A proxy keeps tag data in a cache
// of its own size, which it does not tell. The proxy of the X distribution keeps 1 MiB unless
// told otherwise; it gives its oldest tags up (LbxInvalidateTag) to store a value it sets itself,
// but a reply whose tag does not fit beside what it holds makes it stop reading every one of its
// clients. Data past the proxy's limit goes with tag 0, which a proxy passes on without keeping.
// A tag the proxy gives up lowers its limit below what it held then: it had run out of room.
constexpr std::uint64_t LbxProxyTagBudget = 512 * 1024;
// Whether a reply of a tag-cached request may carry a tag (the proxy then keeps its data of
// bytes bytes): the proxy negotiated tags and the data fits its limit beside what it holds.
[[nodiscard]] bool LbxProxyTakesTag(const LbxProxy *proxy, std::uint64_t bytes);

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
