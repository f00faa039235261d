// The tag store and the three tag-cached replies (modifier map, keyboard mapping, font
// information).
#include "lbx/tags.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/fonts/font.h"
#include "core/fonts/font_management.h"
#include "core/input/input_device.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/windows/property.h"
#include "fonts/library_font_private.h"
#include "lbx/colormap.h"
#include "lbx/property.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/alloc.h"
#include "os/io.h"

using namespace lbx_protocol;

namespace {

// The font tag record, kept in the library font's private slot.
struct LbxFontTagRec {
    std::uint32_t tid; // the tag's slot
    FontRecord *font;
    std::uint32_t size;
    bool compressed;
    std::uint8_t *data;  // the font information
    std::uint8_t *block; // its allocation (the uncompressed one begins 8 bytes before data)
};

ResourceType LbxTagResourceType = 0;
// Taken at the first LbxQueryFont of a generation: the font library hands its indexes out
// afresh when the fonts are set up, which comes after the extensions.
int lbxFontPrivateIndex = -1;
std::uint32_t modifierMapTag = 0;
std::uint32_t keyboardMapTag = 0;

LbxFontTagRec *FontTagOf(const FontRecord *font) {
    if (font == nullptr || lbxFontPrivateIndex < 0) {
        return nullptr;
    }
    return static_cast<LbxFontTagRec *>(
        GetLibraryFontPrivate(font->libraryFont, lbxFontPrivateIndex));
}

void FreeFontTagRecord(LbxFontTagRec *record) {
    ServerFree(record->block);
    ServerFree(record);
}

std::uint64_t Bit(int proxyIndex) {
    return proxyIndex > 0 && proxyIndex <= LbxMaximumProxies ? std::uint64_t{1} << proxyIndex : 0;
}

// The bytes of data a proxy holding the tag keeps (a keyboard-map tag counts key symbols).
std::uint64_t TagDataBytes(const LbxTagRec *tag) {
    return tag->dataType == LbxTagTypeKeymap ? std::uint64_t{tag->size} * 4 : tag->size;
}

// The proxy holds the tag from now on; the grant is tracked until the proxy confirms it.
void SetHolder(LbxTagRec *tag, LbxProxy *proxy) {
    if ((tag->proxyMask & Bit(proxy->pid)) != 0) {
        return;
    }
    tag->proxyMask |= Bit(proxy->pid);
    proxy->tagBytes += TagDataBytes(tag);
    ++proxy->tagCount;
    const std::uint64_t serial = ++proxy->tagGrantSerial;
    if (proxy->tagGrantCount < LbxTrackedTagGrants) {
        proxy->tagGrants[proxy->tagGrantCount++] = LbxTagGrant{tag->tid, serial};
    } else {
        proxy->untrackedGrantsThrough = serial;
    }
}

void ClearHolder(LbxTagRec *tag, int proxyIndex) {
    if ((tag->proxyMask & Bit(proxyIndex)) == 0) {
        return;
    }
    tag->proxyMask &= ~Bit(proxyIndex);
    if (LbxProxy *proxy = LbxProxyByIndex(proxyIndex); proxy != nullptr) {
        proxy->tagBytes -= std::min(proxy->tagBytes, TagDataBytes(tag));
        proxy->tagCount -= std::min<std::uint64_t>(proxy->tagCount, 1);
    }
}

int LbxFreeTag(void *value, XID) {
    auto *tag = static_cast<LbxTagRec *>(value);
    for (int index = 1; index <= LbxMaximumProxies && tag->proxyMask != 0; ++index) {
        ClearHolder(tag, index);
    }
    if (tag->slot != nullptr && *tag->slot == tag->tid) {
        *tag->slot = 0;
    }
    if (tag->dataType == LbxTagTypeFont && tag->tdata != nullptr) {
        auto *record = static_cast<LbxFontTagRec *>(tag->tdata);
        if (FontTagOf(record->font) == record) {
            (void)SetLibraryFontPrivate(record->font->libraryFont, lbxFontPrivateIndex, nullptr);
        }
        FreeFontTagRecord(record);
    }
    ServerFree(tag);
    return Success;
}

// The tag-cached reply rule: the tag of *slot (created when there is none); whether the data
// goes to the proxy; a proxy that takes the tag then holds it. *tag is 0 when the data goes
// without a tag: none could be made, the proxy turned tags off, or it has not shown room
// for it (LbxProxyTakesTag).
bool TagForReply(std::uint16_t type, std::uint32_t size, void *data, std::uint32_t *slot,
                 LbxProxy *proxy, std::uint32_t *tag) {
    *tag = 0;
    LbxTagRec *record = *slot != 0 ? LbxFindTag(*slot) : nullptr;
    if (record != nullptr && (record->proxyMask & Bit(proxy->pid)) != 0) {
        *tag = record->tid;
        return false;
    }
    if (!proxy->useTags) {
        return true;
    }
    if (record == nullptr && LbxCreateTag(type, size, data, slot) != 0) {
        record = LbxFindTag(*slot);
    }
    if (record != nullptr && LbxProxyTakesTag(proxy, TagDataBytes(record))) {
        SetHolder(record, proxy);
        *tag = record->tid;
    }
    return true;
}

void DropProxyTag(void *value, XID id, void *data) {
    auto *ids = static_cast<std::vector<XID> *>(data);
    (void)value;
    ids->push_back(id);
}

// Signed bits needed for a value: 1 for 0, else 1 + the position of its highest set bit.
int SignedBits(int value) {
    unsigned magnitude = value < 0 ? static_cast<unsigned>(-value) : static_cast<unsigned>(value);
    int bits = 1;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

int MetricBits(int low, int high) {
    return std::max(SignedBits(low), SignedBits(high));
}

} // namespace

bool LbxFontFitsCompressed(const CharMetrics &low, const CharMetrics &high) {
    return low.attributes == high.attributes &&
           MetricBits(low.characterWidth, high.characterWidth) <= 6 &&
           MetricBits(low.leftSideBearing, high.leftSideBearing) <= 6 &&
           MetricBits(low.rightSideBearing, high.rightSideBearing) <= 7 &&
           MetricBits(low.ascent, high.ascent) <= 6 && MetricBits(low.descent, high.descent) <= 7;
}

std::uint32_t LbxPackCharInfo(const CharMetrics &m) {
    auto field = [](int value, int bits, int shift) {
        return (static_cast<std::uint32_t>(value) & ((1u << bits) - 1)) << shift;
    };
    return field(m.characterWidth, 6, 26) | field(m.leftSideBearing, 6, 20) |
           field(m.rightSideBearing, 7, 13) | field(m.ascent, 6, 7) | field(m.descent, 7, 0);
}

namespace {

// Builds the font information of a font: a new record, or null with *error set.
LbxFontTagRec *BuildFontInformation(const FontRecord *font, int *error) {
    *error = BadAlloc;
    const std::uint64_t characters = QueryFontCharacterCount(font);
    const std::uint64_t properties = font->info.properties.size();
    const std::uint64_t fullSize = 60 + 8 * properties + 12 * characters;
    if (fullSize > 0x7fffffff) {
        return nullptr;
    }
    auto *record = static_cast<LbxFontTagRec *>(ServerAllocZeroed(sizeof(LbxFontTagRec)));
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(fullSize)));
    if (record == nullptr || block == nullptr) {
        ServerFree(record);
        ServerFree(block);
        return nullptr;
    }
    QueryFont(font, block + 8, static_cast<std::uint32_t>(characters));
    const std::uint64_t head = 52 + 8 * properties; // the information before the char infos
    if (characters != 0 &&
        LbxFontFitsCompressed(font->info.inkMinBounds, font->info.inkMaxBounds)) {
        const std::uint64_t size = head + 4 * characters;
        auto *packed = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(size)));
        if (packed == nullptr) {
            ServerFree(record);
            ServerFree(block);
            return nullptr;
        }
        std::memcpy(packed, block + 8, head);
        for (std::uint64_t i = 0; i < characters; ++i) {
            CharMetrics metrics;
            std::memcpy(&metrics, block + 8 + head + 12 * i, sizeof metrics);
            const std::uint32_t word = LbxPackCharInfo(metrics);
            std::memcpy(packed + head + 4 * i, &word, 4);
        }
        ServerFree(block);
        record->block = packed;
        record->data = packed;
        record->size = static_cast<std::uint32_t>(size);
        record->compressed = true;
    } else {
        record->block = block;
        record->data = block + 8;
        record->size = static_cast<std::uint32_t>(fullSize - 8);
        record->compressed = false;
    }
    record->font = const_cast<FontRecord *>(font);
    *error = Success;
    return record;
}

// The font information in the other byte order.
void LbxSwapFontReply(std::uint8_t *info, std::uint32_t size, bool compressed) {
    auto swap16 = [&](std::uint64_t at) {
        if (at + 2 <= size) {
            SwapCard16At(info, at);
        }
    };
    auto swap32 = [&](std::uint64_t at) {
        if (at + 4 <= size) {
            SwapCard32At(info, at);
        }
    };
    // The counts, read in the server's order before their fields turn.
    std::uint16_t properties = 0;
    std::uint32_t characters = 0;
    std::memcpy(&properties, info + 38, 2);
    std::memcpy(&characters, info + 48, 4);
    for (std::uint64_t at : {0, 16}) {
        for (int i = 0; i < 6; ++i) {
            swap16(at + 2 * i);
        }
    }
    for (std::uint64_t at : {32, 34, 36, 38, 44, 46}) {
        swap16(at);
    }
    swap32(48);
    std::uint64_t at = 52;
    for (std::uint32_t i = 0; i < properties; ++i, at += 8) {
        swap32(at);
        swap32(at + 4);
    }
    for (std::uint64_t i = 0; i < characters; ++i) {
        if (compressed) {
            swap32(at);
            at += 4;
        } else {
            for (int j = 0; j < 6; ++j) {
                swap16(at + 2 * j);
            }
            at += 12;
        }
    }
}

void WriteTagReplyHeader(ClientPtr client, std::uint8_t detail, std::uint32_t tag,
                         std::uint32_t dataBytes, const void *data, bool send) {
    xLbxTagReply reply{};
    reply.type = 1;
    reply.detail = detail;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.length = send ? dataBytes / 4 : 0;
    reply.tag = tag;
    if (client->swapped) {
        reply.tag = ByteSwap32(reply.tag);
    }
    LbxWriteTagReply(client, &reply, data, send ? dataBytes : 0);
}

} // namespace

void LbxTagInit() {
    LbxTagResourceType = CreateNewResourceType(LbxFreeTag);
    lbxFontPrivateIndex = -1;
    modifierMapTag = 0;
    keyboardMapTag = 0;
}

std::uint32_t LbxCreateTag(std::uint16_t type, std::uint32_t size, void *data,
                           std::uint32_t *slot) {
    *slot = 0;
    if (LbxTagResourceType == 0) {
        return 0;
    }
    auto *tag = static_cast<LbxTagRec *>(ServerAllocZeroed(sizeof(LbxTagRec)));
    if (tag == nullptr) {
        return 0;
    }
    const XID id = FakeClientID(0);
    tag->tid = id;
    tag->dataType = type;
    tag->size = size;
    // Data and slot are linked only once the resource exists: a failed AddResource runs
    // LbxFreeTag, which must not free the caller's data.
    if (!AddResource(id, LbxTagResourceType, tag)) {
        return 0;
    }
    tag->tdata = data;
    tag->slot = slot;
    *slot = id;
    return id;
}

LbxTagRec *LbxFindTag(std::uint32_t id) {
    if (id == 0 || LbxTagResourceType == 0) {
        return nullptr;
    }
    return static_cast<LbxTagRec *>(LookupIDByType(id, LbxTagResourceType));
}

void LbxMarkTagProxyBit(std::uint32_t id, int proxyIndex) {
    LbxTagRec *tag = LbxFindTag(id);
    LbxProxy *proxy = LbxProxyByIndex(proxyIndex);
    if (tag != nullptr && proxy != nullptr) {
        SetHolder(tag, proxy);
    }
}

void LbxClearTagProxyBit(std::uint32_t id, int proxyIndex) {
    if (LbxTagRec *tag = LbxFindTag(id); tag != nullptr) {
        ClearHolder(tag, proxyIndex);
    }
}

bool LbxProxyTakesTag(const LbxProxy *proxy, std::uint64_t bytes) {
    if (!proxy->useTags) {
        return false;
    }
    const std::uint64_t room = std::max(LbxProxyTagStart, proxy->tagShown);
    const std::uint64_t held = proxy->tagBytes + LbxTagEntryCost * proxy->tagCount;
    const std::uint64_t cost = bytes + LbxTagEntryCost;
    return cost <= room && held <= room - cost;
}

std::uint64_t LbxTagGrantMark(const LbxProxy *proxy) {
    return proxy->tagGrantSerial;
}

void LbxConfirmTagGrants(LbxProxy *proxy, std::uint64_t mark, std::uint32_t answered) {
    int kept = 0;
    for (int i = 0; i < proxy->tagGrantCount; ++i) {
        if (proxy->tagGrants[i].serial > mark) {
            proxy->tagGrants[kept++] = proxy->tagGrants[i];
        }
    }
    proxy->tagGrantCount = kept;
    if (proxy->untrackedGrantsThrough != 0) {
        if (mark < proxy->untrackedGrantsThrough) {
            return; // grants it may not have taken in yet, of unknown sizes
        }
        proxy->untrackedGrantsThrough = 0;
    }
    // The data of the grants still on their way (and the answered value) may not be held. A tag
    // granted twice since is counted twice, which only makes the figure smaller.
    std::uint64_t unsure = 0;
    auto addHeld = [&](std::uint32_t id) {
        if (const LbxTagRec *tag = LbxFindTag(id);
            tag != nullptr && (tag->proxyMask & Bit(proxy->pid)) != 0) {
            unsure += TagDataBytes(tag);
        }
    };
    for (int i = 0; i < proxy->tagGrantCount; ++i) {
        addHeld(proxy->tagGrants[i].tid);
    }
    addHeld(answered);
    if (proxy->tagBytes > unsure) {
        proxy->tagShown = std::max(proxy->tagShown, proxy->tagBytes - unsure);
    }
}

void LbxResizeTag(LbxTagRec *tag, std::uint32_t size) {
    for (int index = 1; index <= LbxMaximumProxies; ++index) {
        LbxProxy *proxy = (tag->proxyMask & Bit(index)) != 0 ? LbxProxyByIndex(index) : nullptr;
        if (proxy != nullptr) {
            proxy->tagBytes -= std::min(proxy->tagBytes, TagDataBytes(tag));
        }
    }
    tag->size = size;
    for (int index = 1; index <= LbxMaximumProxies; ++index) {
        LbxProxy *proxy = (tag->proxyMask & Bit(index)) != 0 ? LbxProxyByIndex(index) : nullptr;
        if (proxy != nullptr) {
            proxy->tagBytes += TagDataBytes(tag);
        }
    }
}

bool LbxTagProxyBitSet(std::uint32_t id, int proxyIndex) {
    LbxTagRec *tag = LbxFindTag(id);
    return tag != nullptr && (tag->proxyMask & Bit(proxyIndex)) != 0;
}

void LbxDiscardTag(std::uint32_t id) {
    LbxTagRec *tag = LbxFindTag(id);
    if (tag == nullptr) {
        return;
    }
    for (int index = 1; index <= LbxMaximumProxies; ++index) {
        if ((tag->proxyMask & Bit(index)) == 0) {
            continue;
        }
        if (LbxProxy *proxy = LbxProxyByIndex(index); proxy != nullptr) {
            ClientPtr link = LbxLinkClient(proxy);
            if (link != nullptr && !link->clientGone) {
                xLbxTagEvent event{};
                event.type = static_cast<std::uint8_t>(LbxEventCode);
                event.lbxType = LbxInvalidateTagEvent;
                event.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
                event.tag = tag->tid;
                event.tagType = link->swapped ? ByteSwap32(tag->dataType) : tag->dataType;
                LbxSendLinkEvent(proxy, &event);
            }
        }
        ClearHolder(tag, index);
    }
    if (tag->dataType == LbxTagTypeProperty && LbxWakePropertyWaiters(id)) {
        // The woken clients' requests run again; the tag stays until its data comes or the
        // proxy ends, but no longer stands for the property.
        if (tag->slot != nullptr && *tag->slot == tag->tid) {
            *tag->slot = 0;
        }
        tag->slot = nullptr;
        tag->tdata = nullptr;
        return;
    }
    FreeResource(id, RT_NONE);
}

void LbxDiscardModifierMapTag() {
    if (modifierMapTag != 0) {
        LbxDiscardTag(modifierMapTag);
    }
}

void LbxDiscardKeyboardMapTag() {
    if (keyboardMapTag != 0) {
        LbxDiscardTag(keyboardMapTag);
    }
}

void LbxDiscardFontTag(FontRecord *font) {
    if (LbxFontTagRec *record = FontTagOf(font); record != nullptr && record->tid != 0) {
        LbxDiscardTag(record->tid);
    }
}

void LbxDropProxyTags(LbxProxy *proxy) {
    if (LbxTagResourceType == 0) {
        return;
    }
    std::vector<XID> ids;
    FindClientResourcesByType(serverClient, LbxTagResourceType, DropProxyTag, &ids);
    for (XID id : ids) {
        LbxTagRec *tag = LbxFindTag(id);
        if (tag == nullptr) {
            continue;
        }
        auto *property = static_cast<PropertyRec *>(tag->tdata);
        if (tag->dataType == LbxTagTypeProperty && tag->slot != nullptr && property != nullptr &&
            property->ownerProxy == proxy->pid && property->tagId == tag->tid) {
            // Only this proxy had the value: it is gone, the property is empty and held by
            // the server again.
            (void)LbxWakePropertyWaiters(id);
            ServerFree(property->data);
            property->data = nullptr;
            property->size = 0;
            property->ownerProxy = 0;
            FreeResource(id, RT_NONE);
            continue;
        }
        ClearHolder(tag, proxy->pid);
        if (tag->proxyMask == 0) {
            FreeResource(id, RT_NONE);
        }
    }
}

void LbxForgetMapTags() {
    modifierMapTag = 0;
    keyboardMapTag = 0;
}

LbxProxy *LbxProxyOf(ClientPtr client) {
    LbxClient *lbxClient = LbxClientOf(client);
    return lbxClient != nullptr ? lbxClient->proxy : nullptr;
}

LbxProxy *LbxProxyByIndex(int proxyIndex) {
    for (LbxProxy *proxy = LbxProxyList; proxy != nullptr; proxy = proxy->next) {
        if (proxy->pid == proxyIndex) {
            return proxy;
        }
    }
    return nullptr;
}

void LbxWriteTagReply(ClientPtr client, void *reply, const void *data, std::uint32_t count) {
    if (client->swapped) {
        SwapReplyHeader(reply);
    }
    (void)WriteClientOutput(client, 32, reply);
    if (count != 0) {
        (void)WriteClientOutput(client, static_cast<int>(count), data);
    }
}

int ProcLbxInvalidateTag(ClientPtr client) {
    --client->sequence;
    xLbxInvalidateTagReq request;
    LbxProxy *proxy = nullptr;
    if (const int status = ReadProxyRequest(client, &request, 2, &proxy); status != Success) {
        return status;
    }
    LbxTagRec *tag = LbxFindTag(request.value);
    if (tag == nullptr || (tag->proxyMask & Bit(proxy->pid)) == 0) {
        return Success;
    }
    ClearHolder(tag, proxy->pid);
    // A tag no proxy holds any more dies, so that the data goes with a new tag next time. A
    // property value that only a proxy holds (or that is on its way) keeps its tag.
    const auto *property = static_cast<const PropertyRec *>(tag->tdata);
    if (tag->proxyMask == 0 && (tag->dataType != LbxTagTypeProperty ||
                                (property != nullptr && property->ownerProxy == 0))) {
        FreeResource(request.value, RT_NONE);
    }
    return Success;
}

int ProcLbxGetModifierMapping(ClientPtr client) {
    xLbxReq request;
    LbxProxy *proxy = nullptr;
    if (const int status = ReadProxyRequest(client, &request, 1, &proxy); status != Success) {
        return status;
    }
    KeyClassRec *key = inputInfo.keyboard->key;
    const std::uint32_t size = 8u * key->maxKeysPerModifier;
    std::uint32_t tag = 0;
    const bool send =
        TagForReply(LbxTagTypeModmap, size, key->modifierKeyMap, &modifierMapTag, proxy, &tag);
    WriteTagReplyHeader(client, key->maxKeysPerModifier, tag, size, key->modifierKeyMap, send);
    return client->noClientException;
}

int ProcLbxGetKeyboardMapping(ClientPtr client) {
    xLbxGetKeyboardMappingReq request;
    LbxProxy *proxy = nullptr;
    if (const int status = ReadProxyRequest(client, &request, 2, &proxy); status != Success) {
        return status;
    }
    const KeySymsRec &keys = inputInfo.keyboard->key->curKeySyms;
    const unsigned first = request.firstKeyCode;
    const unsigned count = request.count;
    // Unlike the core request, an empty range past the last key code is refused too.
    if (first > keys.maxKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    if (const int status = CheckKeyCodeRange(client, keys, first, count); status != Success) {
        return status;
    }
    const std::uint32_t symbols = count * static_cast<std::uint32_t>(keys.mapWidth);
    std::uint32_t *data =
        &keys.map[static_cast<std::size_t>(first - keys.minKeyCode) * keys.mapWidth];
    // The one keyboard-map tag stands for one range of key codes: another range is answered
    // with its data and no tag, so that no proxy takes it for the tagged one.
    std::uint32_t tag = 0;
    bool send = true;
    LbxTagRec *existing = LbxFindTag(keyboardMapTag);
    if (existing == nullptr || (existing->tdata == data && existing->size == symbols)) {
        send = TagForReply(LbxTagTypeKeymap, symbols, data, &keyboardMapTag, proxy, &tag);
    }
    if (send && client->swapped && symbols != 0) {
        std::vector<std::uint32_t> swapped(data, data + symbols);
        for (std::uint32_t &symbol : swapped) {
            symbol = ByteSwap32(symbol);
        }
        WriteTagReplyHeader(client, static_cast<std::uint8_t>(keys.mapWidth), tag, symbols * 4,
                            swapped.data(), true);
    } else {
        WriteTagReplyHeader(client, static_cast<std::uint8_t>(keys.mapWidth), tag, symbols * 4,
                            data, send);
    }
    return client->noClientException;
}

int ProcLbxQueryFont(ClientPtr client) {
    xLbxQueryFontReq request;
    LbxProxy *proxy = nullptr;
    if (const int status = ReadProxyRequest(client, &request, 2, &proxy); status != Success) {
        return status;
    }
    FontRecord *font = LookupFontOrGCFont(client, request.value);
    if (font == nullptr) {
        return BadFont;
    }
    if (lbxFontPrivateIndex < 0) {
        lbxFontPrivateIndex = AllocateLibraryFontPrivateIndex();
    }
    LbxFontTagRec *record = FontTagOf(font);
    LbxFontTagRec *unkept = nullptr; // information sent without a tag, freed afterwards
    if (record == nullptr) {
        int error = Success;
        record = BuildFontInformation(font, &error);
        if (record == nullptr) {
            return error;
        }
        if (LbxCreateTag(LbxTagTypeFont, record->size, record, &record->tid) == 0 ||
            !SetLibraryFontPrivate(font->libraryFont, lbxFontPrivateIndex, record)) {
            unkept = record;
        }
    }
    // The information is sent unless this proxy holds its tag; it goes with the tag only
    // when the proxy takes it (see TagForReply).
    std::uint32_t tag = 0;
    bool send = true;
    LbxTagRec *tagRecord = unkept == nullptr ? LbxFindTag(record->tid) : nullptr;
    if (tagRecord != nullptr && (tagRecord->proxyMask & Bit(proxy->pid)) != 0) {
        send = false;
        tag = tagRecord->tid;
    } else if (tagRecord != nullptr && LbxProxyTakesTag(proxy, record->size)) {
        SetHolder(tagRecord, proxy);
        tag = tagRecord->tid;
    }
    const std::uint8_t compressed = record->compressed ? 1 : 0;
    if (send && client->swapped) {
        std::vector<std::uint8_t> copy(record->data, record->data + record->size);
        LbxSwapFontReply(copy.data(), record->size, record->compressed);
        WriteTagReplyHeader(client, compressed, tag, record->size, copy.data(), true);
    } else {
        WriteTagReplyHeader(client, compressed, tag, record->size, record->data, send);
    }
    if (unkept != nullptr) {
        if (unkept->tid != 0) {
            FreeResource(unkept->tid, RT_NONE); // frees the record through LbxFreeTag
        } else {
            FreeFontTagRecord(unkept);
        }
    }
    return client->noClientException;
}

RequestProc LbxCachedStateHandler(int minor) {
    switch (minor) {
    case X_LbxGetModifierMapping:
        return ProcLbxGetModifierMapping;
    case X_LbxInvalidateTag:
        return ProcLbxInvalidateTag;
    case X_LbxGetKeyboardMapping:
        return ProcLbxGetKeyboardMapping;
    case X_LbxQueryFont:
        return ProcLbxQueryFont;
    case X_LbxChangeProperty:
        return ProcLbxChangeProperty;
    case X_LbxGetProperty:
        return ProcLbxGetProperty;
    case X_LbxTagData:
        return ProcLbxTagData;
    case X_LbxIncrementPixel:
        return ProcLbxIncrementPixel;
    case X_LbxGrabCmap:
        return ProcLbxGrabCmap;
    case X_LbxReleaseCmap:
        return ProcLbxReleaseCmap;
    case X_LbxAllocColor:
        return ProcLbxAllocColor;
    default:
        return nullptr;
    }
}

bool LbxSwapCachedStateRequest(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    const std::uint64_t bytes = std::uint64_t{client->req_len} * 4;
    auto swap = [&](std::initializer_list<int> longs, std::initializer_list<int> shorts,
                    std::uint64_t needed) {
        if (bytes < needed) {
            return false;
        }
        for (int at : longs) {
            SwapCard32At(request, at);
        }
        for (int at : shorts) {
            SwapCard16At(request, at);
        }
        return true;
    };
    switch (request[1]) {
    case X_LbxInvalidateTag:
    case X_LbxQueryFont:
    case X_LbxGrabCmap:
    case X_LbxReleaseCmap:
        return swap({4}, {}, sizeof(xLbxOneFieldReq));
    case X_LbxIncrementPixel:
        return swap({4, 8}, {}, sizeof(xLbxIncrementPixelReq));
    case X_LbxTagData:
        return swap({4, 8}, {}, sizeof(xLbxTagDataReq));
    case X_LbxChangeProperty:
        return swap({4, 8, 12, 20}, {}, sizeof(xLbxChangePropertyReq));
    case X_LbxGetProperty:
        return swap({4, 8, 12, 20, 24}, {}, sizeof(xLbxGetPropertyReq));
    case X_LbxAllocColor:
        return swap({4, 8}, {12, 14, 16}, sizeof(xLbxAllocColorReq));
    default:
        return true;
    }
}
