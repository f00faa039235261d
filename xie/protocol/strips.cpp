// Strip headers and buffers, counted so that a reset reports what a generation left behind,
// and recycled through the running flo's strip cache.
#include "xie/protocol/strips.h"

#include <algorithm>
#include <cstring>

#include "xie/protocol/xie_protocol.h"

std::uint32_t XieStripCount;
std::uint32_t XieStripBytes;
std::uint64_t XieClientStripBytes[XIE_CLIENT_SLOTS];

namespace {

// The run-time record whose strip cache recycles headers and buffers: only a running flo's
// (shutting down sets the strip size to 0 and empties the cache, and nothing would empty it
// again).
FloRuntime *Runtime(PhotofloPtr flo) {
    if (flo == nullptr || flo->floTex == nullptr || flo->floTex->stripSize == 0) {
        return nullptr;
    }
    return flo->floTex;
}

DataStrip *NewHeader() {
    auto *strip = static_cast<DataStrip *>(XieCalloc(sizeof(DataStrip)));
    if (strip != nullptr) {
        ++XieStripCount;
    }
    return strip;
}

void FreeHeader(DataStrip *strip) {
    --XieStripCount;
    (void)XieFree(strip);
}

// Takes bytes that were counted in the flo's budget (and its owner's) out of both.
void Uncount(FloRuntime *runtime, std::uint64_t bytes) {
    runtime->stripBytes -= std::min(runtime->stripBytes, bytes);
    if (runtime->ownerBytes != nullptr) {
        *runtime->ownerBytes -= std::min(*runtime->ownerBytes, bytes);
    }
}

void FreeBuffer(DataStrip *strip) {
    if (strip->data != nullptr && strip->bufferSize != 0) {
        XieStripBytes -= strip->bufferSize;
        XieFreeSized(strip->data, strip->bufferSize);
    }
    UnchargeStrip(strip);
    strip->data = nullptr;
    strip->bufferSize = 0;
}

void PrependStrip(StripList *list, DataStrip *strip) {
    DataStrip *head = ListHead(list);
    strip->flink = list->flink;
    strip->blink = head;
    list->flink->blink = strip;
    list->flink = strip;
}

} // namespace

bool ChargeStrip(FloRuntime *runtime, DataStrip *strip) {
    if (runtime == nullptr) {
        return true;
    }
    if (runtime->stripBytes + strip->bufferSize > XIE_FLO_BUDGET ||
        (runtime->ownerBytes != nullptr &&
         *runtime->ownerBytes + strip->bufferSize > XIE_CLIENT_BUDGET)) {
        return false;
    }
    runtime->stripBytes += strip->bufferSize;
    if (runtime->ownerBytes != nullptr) {
        *runtime->ownerBytes += strip->bufferSize;
    }
    if (strip->fromClient != 0) {
        runtime->clientBytes += strip->bufferSize;
    }
    strip->owner = runtime;
    return true;
}

void UnchargeStrip(DataStrip *strip) {
    if (strip->owner != nullptr) {
        FloRuntime *owner = strip->owner;
        Uncount(owner, strip->bufferSize);
        if (strip->fromClient != 0) {
            owner->clientBytes -= std::min<std::uint64_t>(owner->clientBytes, strip->bufferSize);
        }
        strip->owner = nullptr;
    }
}

void MarkClientStrip(DataStrip *strip, bool fromClient) {
    if ((strip->fromClient != 0) == fromClient) {
        return;
    }
    strip->fromClient = fromClient ? 1 : 0;
    if (FloRuntime *owner = strip->owner; owner != nullptr) {
        if (fromClient) {
            owner->clientBytes += strip->bufferSize;
        } else {
            owner->clientBytes -= std::min<std::uint64_t>(owner->clientBytes, strip->bufferSize);
        }
    }
}

void AppendStrip(StripList *list, DataStrip *strip) {
    if (list->flink == nullptr) {
        ClearStripList(list);
    }
    DataStrip *head = ListHead(list);
    strip->flink = head;
    strip->blink = list->blink;
    if (list->blink == head) {
        list->flink = strip;
    } else {
        list->blink->flink = strip;
    }
    list->blink = strip;
}

void UnlinkStrip(DataStrip *strip) {
    if (strip->flink == nullptr) {
        return;
    }
    // The neighbours may be the list head, whose first two words are the links.
    strip->blink->flink = strip->flink;
    strip->flink->blink = strip->blink;
    strip->flink = nullptr;
    strip->blink = nullptr;
}

DataStrip *MakeStrip(PhotofloPtr flo, BandFormat *format, std::uint32_t first, std::uint32_t count,
                     std::uint32_t size, bool allocate, bool zeroFill) {
    FloRuntime *runtime = Runtime(flo);
    const bool standard = allocate && runtime != nullptr && size == runtime->stripSize;
    DataStrip *strip = nullptr;
    if (runtime == nullptr || StripListEmpty(&runtime->stripCache)) {
        strip = NewHeader();
    } else if (standard) {
        strip = runtime->stripCache.flink;
        UnlinkStrip(strip);
        if (strip->data != nullptr && runtime->cachedBuffers > 0) {
            --runtime->cachedBuffers;
        }
    } else if (runtime->stripCache.blink->data == nullptr) {
        strip = runtime->stripCache.blink;
        UnlinkStrip(strip);
    } else {
        strip = NewHeader();
    }
    if (strip == nullptr) {
        return nullptr;
    }
    // A recycled standard header keeps its buffer (and its count in the flo's budget).
    MarkClientStrip(strip, false);
    std::uint8_t *keptData = strip->data;
    const std::uint32_t keptSize = strip->bufferSize;
    FloRuntime *keptOwner = strip->owner;
    *strip = DataStrip{};
    strip->format = format;
    strip->refCount = 1;
    strip->external = allocate ? 0 : 1;
    strip->isPixel = format != nullptr && format->pixelClass < NON_PIXEL_CLASS ? 1 : 0;
    strip->standard = standard ? 1 : 0;
    strip->start = first;
    strip->end = first + count - 1;
    strip->length = count;
    strip->bufferSize = size;
    if (keptData != nullptr && standard && keptSize == size) {
        strip->data = keptData;
        strip->owner = keptOwner;
        if (zeroFill) {
            std::memset(keptData, 0, size);
        }
    } else if (keptData != nullptr) {
        XieStripBytes -= keptSize;
        XieFreeSized(keptData, keptSize);
        if (keptOwner != nullptr) {
            Uncount(keptOwner, keptSize);
        }
    }
    if (allocate && size != 0 && strip->data == nullptr) {
        // Beyond the flo's budget the strip is refused: the caller ends the flo with FloAlloc.
        if (!ChargeStrip(flo != nullptr ? flo->floTex : nullptr, strip)) {
            strip->bufferSize = 0;
            return FreeStrip(nullptr, strip);
        }
        strip->data = static_cast<std::uint8_t *>(XieMallocSized(size));
        if (strip->data == nullptr) {
            UnchargeStrip(strip);
            strip->bufferSize = 0;
            return FreeStrip(nullptr, strip);
        }
        if (zeroFill) {
            std::memset(strip->data, 0, size);
        }
        XieStripBytes += size;
    }
    if (!allocate) {
        strip->bufferSize = size;
    }
    return strip;
}

DataStrip *CloneStrip(PhotofloPtr flo, DataStrip *strip) {
    FloRuntime *runtime = Runtime(flo);
    DataStrip *clone = nullptr;
    if (runtime != nullptr && !StripListEmpty(&runtime->stripCache) &&
        runtime->stripCache.blink->data == nullptr) {
        clone = runtime->stripCache.blink;
        UnlinkStrip(clone);
    } else {
        clone = NewHeader();
    }
    if (clone == nullptr) {
        return nullptr;
    }
    *clone = *strip;
    clone->owner = nullptr; // the bytes stay counted with their parent
    clone->flink = nullptr;
    clone->blink = nullptr;
    clone->parent = strip;
    clone->refCount = 1;
    ++strip->refCount;
    return clone;
}

DataStrip *FreeStrip(PhotofloPtr flo, DataStrip *strip) {
    if (strip == nullptr || --strip->refCount > 0) {
        return nullptr;
    }
    FloRuntime *runtime = Runtime(flo);
    if (strip->parent != nullptr) {
        (void)FreeStrip(flo, strip->parent);
        strip->parent = nullptr;
        strip->data = nullptr;
        strip->bufferSize = 0;
    } else if (strip->external != 0) {
        strip->data = nullptr;
        strip->bufferSize = 0;
    } else if (runtime == nullptr || strip->standard == 0 ||
               runtime->cachedBuffers >= XIE_STRIP_CACHE_BUFFERS) {
        FreeBuffer(strip);
    }
    if (runtime == nullptr) {
        FreeHeader(strip);
        return nullptr;
    }
    strip->refCount = 1;
    strip->flink = nullptr;
    strip->blink = nullptr;
    if (StripListEmpty(&runtime->stripCache)) {
        ClearStripList(&runtime->stripCache);
    }
    MarkClientStrip(strip, false); // a cached buffer holds nobody's data
    if (strip->data != nullptr) {
        ++runtime->cachedBuffers;
        PrependStrip(&runtime->stripCache, strip);
    } else {
        AppendStrip(&runtime->stripCache, strip);
    }
    return nullptr;
}

void FreeStripList(StripList *list) {
    if (list->flink == nullptr) {
        return;
    }
    while (!StripListEmpty(list)) {
        DataStrip *strip = list->flink;
        UnlinkStrip(strip);
        (void)FreeStrip(nullptr, strip);
    }
}
