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
#include "xie/protocol/xie_protocol.h"
#include "xie/protocol/xie_wire.h"

namespace {

// Reads the one-resource request (checked to be exactly 2 words).
bool ReadResourceRequest(ClientPtr client, xieResourceReq *request) {
    return client->req_len == 2 && ReadXieRequest(client, request);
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
    xieResourceReq request;
    if (!ReadResourceRequest(client, &request)) {
        return BadLength;
    }
    if (!LegalNewID(request.id, client)) {
        client->errorValue = request.id;
        return BadIDChoice;
    }
    auto *record = static_cast<Record *>(XieCalloc(sizeof(Record)));
    if (record == nullptr) {
        client->errorValue = request.id;
        return BadAlloc;
    }
    record->id = request.id;
    record->refCount = 1;
    InitStripLists(record);
    if (!AddResource(request.id, type, record)) {
        client->errorValue = request.id;
        return BadAlloc; // the delete routine has freed the record
    }
    return Success;
}

int DestroyResource(ClientPtr client, ResourceType type, int errorIndex) {
    xieResourceReq request;
    if (!ReadResourceRequest(client, &request)) {
        return BadLength;
    }
    void *found =
        type == RT_COLORLIST ? LookupColorList(request.id) : LookupIDByType(request.id, type);
    if (found == nullptr) {
        return SendXieResourceError(client, errorIndex, request.id);
    }
    FreeResourceByType(request.id, type, false);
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
    xieResourceReq request;
    if (!ReadResourceRequest(client, &request)) {
        return BadLength;
    }
    ColorListRec *list = LookupColorList(request.id);
    if (list == nullptr) {
        return SendXieResourceError(client, xieErrNoColorList, request.id);
    }
    PurgeColorListCells(list, list->map);
    return Success;
}

int ProcQueryColorList(ClientPtr client) {
    xieResourceReq request;
    if (!ReadResourceRequest(client, &request)) {
        return BadLength;
    }
    const ColorListRec *list = LookupColorList(request.id);
    if (list == nullptr) {
        return SendXieResourceError(client, xieErrNoColorList, request.id);
    }
    const std::size_t size = sizeof(xieQueryColorListReply) + std::size_t{list->cellCount} * 4;
    auto *bytes = static_cast<std::uint8_t *>(XieCalloc(size));
    if (bytes == nullptr) {
        return BadAlloc;
    }
    xieQueryColorListReply reply{};
    reply.type = 1;
    reply.sequenceNum = static_cast<std::uint16_t>(client->sequence);
    reply.length = list->cellCount;
    reply.colormap = list->mapID;
    std::memcpy(bytes, &reply, sizeof reply);
    if (list->cellCount != 0) {
        std::memcpy(bytes + sizeof reply, list->cells, std::size_t{list->cellCount} * 4);
    }
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(xieQueryColorListReply, sequenceNum));
        SwapCard32At(bytes, offsetof(xieQueryColorListReply, length));
        SwapCard32At(bytes, offsetof(xieQueryColorListReply, colormap));
        for (std::uint32_t i = 0; i < list->cellCount; ++i) {
            SwapCard32At(bytes, sizeof reply + std::uint64_t{i} * 4);
        }
    }
    (void)WriteClientOutput(client, static_cast<int>(size), bytes);
    (void)XieFree(bytes);
    return client->noClientException;
}

int ProcQueryPhotomap(ClientPtr client) {
    xieResourceReq request;
    if (!ReadResourceRequest(client, &request)) {
        return BadLength;
    }
    const auto *map = static_cast<const PhotomapRec *>(LookupIDByType(request.id, RT_PHOTOMAP));
    if (map == nullptr) {
        return SendXieResourceError(client, xieErrNoPhotomap, request.id);
    }
    xieQueryPhotomapReply reply{};
    reply.type = 1;
    reply.sequenceNum = static_cast<std::uint16_t>(client->sequence);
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
        SwapCard16At(bytes, offsetof(xieQueryPhotomapReply, sequenceNum));
        SwapCard32At(bytes, offsetof(xieQueryPhotomapReply, length));
        SwapCard16At(bytes, offsetof(xieQueryPhotomapReply, decodeTechnique));
        for (std::size_t offset = offsetof(xieQueryPhotomapReply, width0); offset < sizeof reply;
             offset += 4) {
            SwapCard32At(bytes, offset);
        }
    }
    (void)WriteClientOutput(client, sizeof bytes, bytes);
    return client->noClientException;
}

int SProcXieResourceRequest(ClientPtr client) {
    SwapCard16At(client->requestBuffer, offsetof(xieResourceReq, length));
    if (client->req_len != 2) {
        return BadLength;
    }
    SwapCard32At(client->requestBuffer, offsetof(xieResourceReq, id));
    const std::uint8_t minor = RequestMinorOpcode(client);
    switch (minor) {
    case xie_wire::X_ieCreateColorList:
        return ProcCreateColorList(client);
    case xie_wire::X_ieDestroyColorList:
        return ProcDestroyColorList(client);
    case xie_wire::X_iePurgeColorList:
        return ProcPurgeColorList(client);
    case xie_wire::X_ieQueryColorList:
        return ProcQueryColorList(client);
    case xie_wire::X_ieCreateLUT:
        return ProcCreateLUT(client);
    case xie_wire::X_ieDestroyLUT:
        return ProcDestroyLUT(client);
    case xie_wire::X_ieCreatePhotomap:
        return ProcCreatePhotomap(client);
    case xie_wire::X_ieDestroyPhotomap:
        return ProcDestroyPhotomap(client);
    case xie_wire::X_ieQueryPhotomap:
        return ProcQueryPhotomap(client);
    case xie_wire::X_ieCreateROI:
        return ProcCreateROI(client);
    case xie_wire::X_ieDestroyROI:
        return ProcDestroyROI(client);
    default:
        return BadRequest;
    }
}
