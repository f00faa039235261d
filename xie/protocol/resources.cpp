// The four XIE resources that hold data between photoflo runs (colour lists, LUTs, photomaps,
// ROIs): their records, delete routines and requests.
#include <cstddef>
#include <cstring>

#include "core/colormaps/color_alloc.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "os/io.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

// Reads the id of a one-resource request (checked to be exactly 2 words). Every such request
// has CreateColorList's layout: the header and the resource's id.
bool ReadResourceId(ClientPtr client, XID *id) {
    wire::xie::CreateColorListRequest request;
    if (client->req_len != 2 || !ReadXieRequest(client, &request)) {
        return false;
    }
    *id = request.colorList;
    return true;
}

void InitStripLists(RoiRec *roi) {
    ClearStripList(&roi->strips);
}
void InitStripLists(PhotomapRec *map) {
    for (StripList &list : map->strips) {
        ClearStripList(&list);
    }
}
void InitStripLists(LutRec *lut) {
    for (StripList &list : lut->strips) {
        ClearStripList(&list);
    }
}
void InitStripLists(ColorListRec *) {
}

// Creates and enters an empty record with reference count 1: BadIDChoice, BadAlloc or Success.
template <typename Record> int CreateResource(ClientPtr client, ResourceType type) {
    XID id = 0;
    if (!ReadResourceId(client, &id)) {
        return BadLength;
    }
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    auto *record = static_cast<Record *>(XieCalloc(sizeof(Record)));
    if (record == nullptr) {
        client->errorValue = id;
        return BadAlloc;
    }
    record->id = id;
    record->refCount = 1;
    InitStripLists(record);
    if (!AddResource(id, type, record)) {
        client->errorValue = id;
        return BadAlloc; // the delete routine has freed the record
    }
    return Success;
}

int DestroyResource(ClientPtr client, ResourceType type, int errorIndex) {
    XID id = 0;
    if (!ReadResourceId(client, &id)) {
        return BadLength;
    }
    void *found = type == RT_COLORLIST ? LookupColorList(id) : LookupIDByType(id, type);
    if (found == nullptr) {
        return SendXieResourceError(client, errorIndex, id);
    }
    FreeResourceByType(id, type, false);
    return Success;
}

} // namespace

int DeleteRoi(void *value, XID) {
    auto *roi = static_cast<RoiRec *>(value);
    if (--roi->refCount == 0) {
        FreeStripList(&roi->strips);
        (void)XieFree(roi);
    }
    return 1;
}

int DeletePhotomap(void *value, XID) {
    auto *map = static_cast<PhotomapRec *>(value);
    if (--map->refCount == 0) {
        map->decodeParams = XieFree(map->decodeParams);
        map->extraTechnique = XieFree(map->extraTechnique);
        for (int band = 0; band < map->bands && band < 3; ++band) {
            FreeStripList(&map->strips[band]);
        }
        (void)XieFree(map);
    }
    return 1;
}

int DeleteLut(void *value, XID) {
    auto *lut = static_cast<LutRec *>(value);
    if (--lut->refCount == 0) {
        for (StripList &list : lut->strips) {
            FreeStripList(&list);
        }
        (void)XieFree(lut);
    }
    return 1;
}

int DeleteColorList(void *value, XID) {
    auto *list = static_cast<ColorListRec *>(value);
    if (--list->refCount == 0) {
        auto *map = list->mapID != 0
                        ? static_cast<ColormapRecord *>(LookupIDByType(list->mapID, RT_COLORMAP))
                        : nullptr;
        PurgeColorListCells(list, map);
        (void)XieFree(list);
    }
    return 1;
}

void PurgeColorListCells(ColorListRec *list, ColormapRecord *map) {
    if (list->cellCount != 0 && list->cells != nullptr && map != nullptr &&
        list->client != nullptr && !list->client->clientGone) {
        (void)FreeColors(map, list->client->index, static_cast<int>(list->cellCount), list->cells,
                         0);
    }
    list->cells = static_cast<std::uint32_t *>(XieFree(list->cells));
    list->client = nullptr;
    list->mapID = 0;
    list->map = nullptr;
    list->cellCount = 0;
}

ColorListRec *LookupColorList(XID id) {
    auto *list = static_cast<ColorListRec *>(LookupIDByType(id, RT_COLORLIST));
    if (list != nullptr && list->mapID != 0) {
        auto *now = static_cast<ColormapRecord *>(LookupIDByType(list->mapID, RT_COLORMAP));
        if (now != list->map) {
            PurgeColorListCells(list, now);
        }
    }
    return list;
}

int ProcCreateColorList(ClientPtr client) {
    return CreateResource<ColorListRec>(client, RT_COLORLIST);
}
int ProcCreateLUT(ClientPtr client) {
    return CreateResource<LutRec>(client, RT_LUT);
}
int ProcCreatePhotomap(ClientPtr client) {
    return CreateResource<PhotomapRec>(client, RT_PHOTOMAP);
}
int ProcCreateROI(ClientPtr client) {
    return CreateResource<RoiRec>(client, RT_ROI);
}
int ProcDestroyColorList(ClientPtr client) {
    return DestroyResource(client, RT_COLORLIST, xieErrNoColorList);
}
int ProcDestroyLUT(ClientPtr client) {
    return DestroyResource(client, RT_LUT, xieErrNoLUT);
}
int ProcDestroyPhotomap(ClientPtr client) {
    return DestroyResource(client, RT_PHOTOMAP, xieErrNoPhotomap);
}
int ProcDestroyROI(ClientPtr client) {
    return DestroyResource(client, RT_ROI, xieErrNoROI);
}

int ProcPurgeColorList(ClientPtr client) {
    XID id = 0;
    if (!ReadResourceId(client, &id)) {
        return BadLength;
    }
    ColorListRec *list = LookupColorList(id);
    if (list == nullptr) {
        return SendXieResourceError(client, xieErrNoColorList, id);
    }
    PurgeColorListCells(list, list->map);
    return Success;
}

int ProcQueryColorList(ClientPtr client) {
    XID id = 0;
    if (!ReadResourceId(client, &id)) {
        return BadLength;
    }
    const ColorListRec *list = LookupColorList(id);
    if (list == nullptr) {
        return SendXieResourceError(client, xieErrNoColorList, id);
    }
    const std::size_t size =
        sizeof(wire::xie::QueryColorListReply) + std::size_t{list->cellCount} * 4;
    auto *bytes = static_cast<std::uint8_t *>(XieCalloc(size));
    if (bytes == nullptr) {
        return BadAlloc;
    }
    wire::xie::QueryColorListReply reply{};
    reply.response_type = 1;
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = list->cellCount;
    reply.colormap = list->mapID;
    std::memcpy(bytes, &reply, sizeof reply);
    if (list->cellCount != 0) {
        std::memcpy(bytes + sizeof reply, list->cells, std::size_t{list->cellCount} * 4);
    }
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(wire::xie::QueryColorListReply, sequence));
        SwapCard32At(bytes, offsetof(wire::xie::QueryColorListReply, length));
        SwapCard32At(bytes, offsetof(wire::xie::QueryColorListReply, colormap));
        for (std::uint32_t i = 0; i < list->cellCount; ++i) {
            SwapCard32At(bytes, sizeof reply + std::uint64_t{i} * 4);
        }
    }
    (void)WriteClientOutput(client, static_cast<int>(size), bytes);
    (void)XieFree(bytes);
    return client->noClientException;
}

int ProcQueryPhotomap(ClientPtr client) {
    XID id = 0;
    if (!ReadResourceId(client, &id)) {
        return BadLength;
    }
    const auto *map = static_cast<const PhotomapRec *>(LookupIDByType(id, RT_PHOTOMAP));
    if (map == nullptr) {
        return SendXieResourceError(client, xieErrNoPhotomap, id);
    }
    wire::xie::QueryPhotomapReply reply{};
    reply.response_type = 1;
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = (sizeof reply - 32) / 4;
    const bool populated = map->bands != 0;
    const bool triple = map->dataClass == 2;
    reply.populated = populated ? 1 : 0;
    if (populated) {
        reply.dataClass = map->dataClass;
        reply.dataType = map->dataType;
        reply.decodeTechnique = map->technique;
        reply.width0 = map->format[0].width;
        reply.height0 = map->format[0].height;
        reply.levels0 = map->format[0].levels;
        if (triple) {
            reply.width1 = map->format[1].width;
            reply.height1 = map->format[1].height;
            reply.levels1 = map->format[1].levels;
            reply.width2 = map->format[2].width;
            reply.height2 = map->format[2].height;
            reply.levels2 = map->format[2].levels;
        }
    }
    std::uint8_t bytes[sizeof reply];
    std::memcpy(bytes, &reply, sizeof reply);
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(wire::xie::QueryPhotomapReply, sequence));
        SwapCard32At(bytes, offsetof(wire::xie::QueryPhotomapReply, length));
        SwapCard16At(bytes, offsetof(wire::xie::QueryPhotomapReply, decodeTechnique));
        for (std::size_t offset = offsetof(wire::xie::QueryPhotomapReply, width0);
             offset < sizeof reply; offset += 4) {
            SwapCard32At(bytes, offset);
        }
    }
    (void)WriteClientOutput(client, sizeof bytes, bytes);
    return client->noClientException;
}
