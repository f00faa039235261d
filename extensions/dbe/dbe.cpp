#include "extensions/dbe/dbe.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/gc/gc.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/privates.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "extensions/dbe/dbe_pixmap.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/dbe.h"

namespace {

constexpr int X_DbeGetVersion = 0;
constexpr int X_DbeAllocateBackBufferName = 1;
constexpr int X_DbeDeallocateBackBufferName = 2;
constexpr int X_DbeSwapBuffers = 3;
constexpr int X_DbeBeginIdiom = 4;
constexpr int X_DbeEndIdiom = 5;
constexpr int X_DbeGetVisualInfo = 6;
constexpr int X_DbeGetBackBufferAttributes = 7;

constexpr int DbeBadBuffer = 0;
constexpr int InitialIDs = 2;
constexpr int IDGrowth = 4;

int dbeScreenPrivIndex = -1;
int dbeWindowPrivIndex = -1;
ResourceType dbeDrawableResType = 0;
ResourceType dbeWindowPrivResType = 0;
int dbeErrorBase = 0;
// Back-end slots handed out in this generation.
int privPrivCount = 0;

// Slot areas start at this alignment inside a window record.
constexpr std::size_t SlotAlign = alignof(std::max_align_t);

std::size_t AlignUp(std::size_t size) {
    return (size + SlotAlign - 1) / SlotAlign * SlotAlign;
}

int DbeAllocSlotIndex() {
    return privPrivCount++;
}

bool DbeReserveSlot(ScreenRec *screen, int index, unsigned size) {
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    if (priv == nullptr || index < 0) {
        return false;
    }
    if (index >= priv->maxAvailableSlot) {
        auto *sizes = static_cast<unsigned *>(
            ServerRealloc(priv->privPrivSizes, static_cast<long>(sizeof(unsigned)) * (index + 1)));
        if (sizes == nullptr) {
            return false;
        }
        for (int i = priv->maxAvailableSlot; i <= index; ++i) {
            sizes[i] = 0;
        }
        priv->privPrivSizes = sizes;
        priv->maxAvailableSlot = index + 1;
    }
    const unsigned aligned = static_cast<unsigned>(AlignUp(size));
    if (aligned > priv->privPrivSizes[index]) {
        priv->winPrivPrivLen += aligned - priv->privPrivSizes[index];
        priv->privPrivSizes[index] = aligned;
    }
    return true;
}

// The record's layout: the record, one slot reference per slot, then the slot areas.
BackBufferWindowPrivate *DbeAllocWindowRecord(ScreenRec *screen) {
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    const int slots = priv->maxAvailableSlot;
    const std::size_t head = AlignUp(sizeof(BackBufferWindowPrivate) + sizeof(void *) * slots);
    const std::size_t total = head + priv->winPrivPrivLen;
    auto *record =
        static_cast<BackBufferWindowPrivate *>(ServerAllocZeroed(static_cast<long>(total)));
    if (record == nullptr) {
        return nullptr;
    }
    record->devPrivates = reinterpret_cast<void **>(record + 1);
    auto *area = reinterpret_cast<std::uint8_t *>(record) + head;
    for (int i = 0; i < slots; ++i) {
        const unsigned size = priv->privPrivSizes[i];
        record->devPrivates[i] = size != 0 ? area : nullptr;
        area += size;
    }
    return record;
}

bool DbeSetUpBackground(WindowRecord *window, GCRecord *gc) {
    WindowRecord *background = window;
    int tileX = 0;
    int tileY = 0;
    while (background->backgroundState == ParentRelative) {
        tileX -= background->origin.x;
        tileY -= background->origin.y;
        background = background->parent;
    }
    ChangeGCVal values[4];
    std::uint32_t mask = 0;
    if (background->backgroundState == BackgroundPixel) {
        values[0].val = background->background.pixel;
        values[1].val = FillSolid;
        mask = GCForeground | GCFillStyle;
    } else if (background->backgroundState == BackgroundPixmap) {
        values[0].val = FillTiled;
        values[1].ptr = background->background.pixmap;
        values[2].val = static_cast<std::uint32_t>(tileX);
        values[3].val = static_cast<std::uint32_t>(tileY);
        mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
    } else {
        return false;
    }
    return ChangeGCWithPointers(gc, mask, values, 1) == Success;
}

// Frees the window's back-buffer names before the wrapped procedure destroys the window.
bool DbeDestroyWindow(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    screen->ScreenDestroyWindow = priv->DestroyWindow;
    while (BackBufferWindowPrivate *record = DbeWindowPrivate(window)) {
        FreeResource(record->IDs[0], RT_NONE);
    }
    const bool result = screen->ScreenDestroyWindow(window);
    priv->DestroyWindow = screen->ScreenDestroyWindow;
    screen->ScreenDestroyWindow = DbeDestroyWindow;
    return result;
}

int DbeDrawableDelete(void *, XID) {
    return Success;
}

int DbeWindowRecordDelete(void *value, XID id) {
    auto *record = static_cast<BackBufferWindowPrivate *>(value);
    int at = 0;
    while (at < record->nBufferIDs && record->IDs[at] != id) {
        ++at;
    }
    if (at == record->nBufferIDs) {
        return Success;
    }
    for (int i = at; i + 1 < record->nBufferIDs; ++i) {
        record->IDs[i] = record->IDs[i + 1];
    }
    record->IDs[record->nBufferIDs - 1] = 0;
    --record->nBufferIDs;
    if (record->IDs != record->initIDs && record->nBufferIDs == InitialIDs) {
        record->initIDs[0] = record->IDs[0];
        record->initIDs[1] = record->IDs[1];
        ServerFree(record->IDs);
        record->IDs = record->initIDs;
        record->maxAvailableIDs = InitialIDs;
    }
    WindowRecord *window = record->window;
    BackBufferScreenPrivate *priv = DbeScreenPrivate(window->drawable.screen);
    if (priv->WindowRecordDelete != nullptr) {
        priv->WindowRecordDelete(record, id);
    }
    if (record->nBufferIDs == 0) {
        window->devPrivates[dbeWindowPrivIndex] = nullptr;
        if (record->IDs != record->initIDs) {
            ServerFree(record->IDs);
        }
        ServerFree(record);
    }
    return Success;
}

int ProcDbeGetVersion(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    wire::dbe::QueryVersionReply reply;
    reply.major_version = 1;
    reply.minor_version = 0;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcDbeAllocateBackBufferName(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::dbe::AllocateBackBufferRequest>(client);
    const XID windowId = request.window;
    const XID bufferId = request.buffer;
    const int swapAction = request.swap_action;
    WindowRecord *window = LookupWindow(windowId, client);
    if (window == nullptr) {
        client->errorValue = windowId;
        return BadWindow;
    }
    if (window->drawable.type != DRAWABLE_WINDOW) {
        return BadMatch;
    }
    if (swapAction > DbeSwapCopied) {
        client->errorValue = static_cast<XID>(swapAction);
        return BadValue;
    }
    if (!LegalNewID(bufferId, client)) {
        client->errorValue = bufferId;
        return BadIDChoice;
    }
    ScreenRec *screen = window->drawable.screen;
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    if (priv == nullptr || priv->GetVisualInfo == nullptr) {
        return BadMatch;
    }
    int count = 0;
    DbeVisualInfo *visuals = nullptr;
    if (!priv->GetVisualInfo(screen, &count, &visuals)) {
        return BadAlloc;
    }
    const VisualID visual = WindowVisual(window);
    bool offered = false;
    for (int i = 0; i < count; ++i) {
        offered = offered || visuals[i].visual == visual;
    }
    ServerFree(visuals);
    if (!offered) {
        return BadMatch;
    }

    BackBufferWindowPrivate *record = DbeWindowPrivate(window);
    const bool first = record == nullptr;
    int slot = 0;
    if (first) {
        record = priv->AllocWindowRecord(screen);
        if (record == nullptr) {
            return BadAlloc;
        }
        record->window = window;
        record->width = window->drawable.width;
        record->height = window->drawable.height;
        record->x = window->drawable.x;
        record->y = window->drawable.y;
        record->nBufferIDs = 0;
        record->IDs = record->initIDs;
        record->maxAvailableIDs = InitialIDs;
        record->IDs[0] = bufferId;
        record->IDs[1] = 0;
        // A failed entry frees the record through its delete function, which finds the id
        // beyond the (empty) count and leaves the record: free it here.
        if (!AddResource(bufferId, dbeWindowPrivResType, record)) {
            ServerFree(record);
            return BadAlloc;
        }
        window->devPrivates[dbeWindowPrivIndex] = record;
    } else {
        while (slot < record->maxAvailableIDs && record->IDs[slot] != 0) {
            ++slot;
        }
        if (slot == record->maxAvailableIDs) {
            const int grown = record->maxAvailableIDs + IDGrowth;
            XID *ids = nullptr;
            if (record->IDs == record->initIDs) {
                ids = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * grown));
                if (ids != nullptr) {
                    std::memcpy(ids, record->initIDs, sizeof record->initIDs);
                }
            } else {
                ids = static_cast<XID *>(
                    ServerRealloc(record->IDs, static_cast<long>(sizeof(XID)) * grown));
            }
            if (ids == nullptr) {
                return BadAlloc;
            }
            for (int i = record->nBufferIDs; i < grown; ++i) {
                ids[i] = 0;
            }
            record->IDs = ids;
            record->maxAvailableIDs = grown;
        }
        record->IDs[slot] = bufferId;
        if (!AddResource(bufferId, dbeWindowPrivResType, record)) {
            record->IDs[slot] = 0;
            return BadAlloc;
        }
    }
    const int status = priv->AllocBackBufferName(window, bufferId, swapAction);
    if (status != Success) {
        if (first) {
            FreeResourceByType(bufferId, dbeWindowPrivResType, true);
            window->devPrivates[dbeWindowPrivIndex] = nullptr;
            ServerFree(record);
        } else if (LookupIDByType(bufferId, dbeWindowPrivResType) != nullptr) {
            // The id was never counted: taking the entry out keeps the record as it was.
            FreeResourceByType(bufferId, dbeWindowPrivResType, true);
            record->IDs[slot] = 0;
        }
        return status;
    }
    ++record->nBufferIDs;
    record->swapAction = static_cast<std::uint8_t>(swapAction);
    return Success;
}

int ProcDbeDeallocateBackBufferName(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::dbe::DeallocateBackBufferRequest>(client);
    const XID bufferId = request.buffer;
    auto *record =
        static_cast<BackBufferWindowPrivate *>(LookupIDByType(bufferId, dbeWindowPrivResType));
    bool listed = false;
    if (record != nullptr && LookupIDByType(bufferId, dbeDrawableResType) != nullptr) {
        for (int i = 0; i < record->nBufferIDs; ++i) {
            listed = listed || record->IDs[i] == bufferId;
        }
    }
    if (!listed) {
        client->errorValue = bufferId;
        return dbeErrorBase + DbeBadBuffer;
    }
    FreeResource(bufferId, RT_NONE);
    return Success;
}

int ProcDbeSwapBuffers(ClientPtr client) {
    if (RequestLength(client) < 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::dbe::SwapBuffersRequest>(client);
    const std::uint32_t n = request.n_actions;
    if ((std::uint64_t{RequestLength(client)} - 2) < std::uint64_t{n} * 2) {
        return BadLength;
    }
    if (n == 0) {
        return Success;
    }
    std::vector<DbeSwapInfo> list;
    list.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto info =
            RequestListItem<wire::dbe::SwapBuffersRequest, wire::dbe::SwapInfo>(client, i);
        const XID windowId = info.window;
        WindowRecord *window = LookupWindow(windowId, client);
        if (window == nullptr) {
            client->errorValue = windowId;
            return BadWindow;
        }
        if (DbeWindowPrivate(window) == nullptr) {
            client->errorValue = windowId;
            return BadMatch;
        }
        for (std::uint32_t j = i + 1; j < n; ++j) {
            if (RequestListItem<wire::dbe::SwapBuffersRequest, wire::dbe::SwapInfo>(client, j)
                    .window == windowId) {
                client->errorValue = windowId;
                return BadMatch;
            }
        }
        const int action = info.swap_action;
        if (action > DbeSwapCopied) {
            client->errorValue = static_cast<XID>(action);
            return BadValue;
        }
        list.push_back(DbeSwapInfo{window, action});
    }
    int remaining = static_cast<int>(n);
    while (remaining > 0) {
        BackBufferScreenPrivate *priv = DbeScreenPrivate(list[0].window->drawable.screen);
        const int status = priv->SwapBuffers(client, &remaining, list.data());
        if (status != Success) {
            return status;
        }
    }
    return Success;
}

int ProcDbeBeginIdiom(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        BackBufferScreenPrivate *priv = DbeScreenPrivate(ScreenInfo.screens[i]);
        if (priv != nullptr && priv->BeginIdiom != nullptr) {
            priv->BeginIdiom(client);
        }
    }
    return Success;
}

int ProcDbeGetVisualInfo(ClientPtr client) {
    if (RequestLength(client) < 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::dbe::GetVisualInfoRequest>(client);
    const std::uint32_t n = request.n_drawables;
    if (std::uint64_t{RequestLength(client)} - 2 < n) {
        return BadLength;
    }
    std::vector<ScreenRec *> screens;
    for (std::uint32_t i = 0; i < n; ++i) {
        const XID id = RequestListItem<wire::dbe::GetVisualInfoRequest, XID>(client, i);
        DrawableHeader *drawable = LookupDrawable(id, client);
        if (drawable == nullptr) {
            client->errorValue = id;
            return BadDrawable;
        }
        screens.push_back(drawable->screen);
    }
    if (n == 0) {
        for (int i = 0; i < ScreenInfo.numScreens; ++i) {
            screens.push_back(ScreenInfo.screens[i]);
        }
    }
    std::vector<std::uint8_t> data;
    for (ScreenRec *screen : screens) {
        BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
        int count = 0;
        DbeVisualInfo *visuals = nullptr;
        if (priv != nullptr && priv->GetVisualInfo != nullptr &&
            !priv->GetVisualInfo(screen, &count, &visuals)) {
            return BadAlloc;
        }
        // Per screen: the count (CARD32), then the visuals.
        using wire::dbe::VisualInfo;
        const std::size_t at = data.size();
        data.resize(at + sizeof(std::uint32_t) + VisualInfo::kSize * count);
        std::uint8_t *entry = data.data() + at;
        std::uint32_t entries = static_cast<std::uint32_t>(count);
        if (client->swapped) {
            entries = ByteSwap32(entries);
        }
        std::memcpy(entry, &entries, sizeof entries);
        for (int v = 0; v < count; ++v) {
            VisualInfo item;
            item.visual_id = visuals[v].visual;
            item.depth = static_cast<std::uint8_t>(visuals[v].depth);
            item.perf_level = static_cast<std::uint8_t>(visuals[v].perflevel);
            if (client->swapped) {
                VisualInfo::Swap(&item);
            }
            std::memcpy(entry + sizeof entries + VisualInfo::kSize * v, &item, sizeof item);
        }
        ServerFree(visuals);
    }
    wire::dbe::GetVisualInfoReply reply;
    reply.length = static_cast<std::uint32_t>(data.size() / 4);
    reply.n_supported_visuals = static_cast<std::uint32_t>(screens.size());
    SendReply(client, reply);
    if (!data.empty()) {
        (void)WriteClientOutput(client, static_cast<int>(data.size()), data.data());
    }
    return client->noClientException;
}

int ProcDbeGetBackBufferAttributes(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::dbe::GetBackBufferAttributesRequest>(client);
    auto *record = static_cast<BackBufferWindowPrivate *>(
        LookupIDByType(request.buffer, dbeWindowPrivResType));
    wire::dbe::GetBackBufferAttributesReply reply;
    reply.attributes.window = record != nullptr ? record->window->drawable.id : 0;
    SendReply(client, reply);
    return client->noClientException;
}

// EndIdiom is accepted as it comes, whatever its length.
int ProcDbeEndIdiom(ClientPtr) {
    return Success;
}

int ProcDbeDispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_DbeGetBackBufferAttributes + 1>({
        {X_DbeGetVersion, ProcDbeGetVersion},
        {X_DbeAllocateBackBufferName, ProcDbeAllocateBackBufferName},
        {X_DbeDeallocateBackBufferName, ProcDbeDeallocateBackBufferName},
        {X_DbeSwapBuffers, ProcDbeSwapBuffers},
        {X_DbeBeginIdiom, ProcDbeBeginIdiom},
        {X_DbeEndIdiom, ProcDbeEndIdiom},
        {X_DbeGetVisualInfo, ProcDbeGetVisualInfo},
        {X_DbeGetBackBufferAttributes, ProcDbeGetBackBufferAttributes},
    });
    return DispatchMinor(client, kHandlers);
}

// The swapped entry of a request whose fixed part counts the items after it: the length swapped
// and tested against the fixed part, the fixed part swapped, the count tested against what the
// request holds, each item swapped, then the handler.
template <class Layout, auto kCount>
int SwapCountedItems(ClientPtr client, std::uint32_t itemWords, void (*swapItem)(void *item),
                     RequestProc handler) {
    std::uint8_t *request = client->requestBuffer;
    SwapRequestLength(client);
    const std::uint64_t length = RequestLength(client);
    if (length < Layout::kWords) {
        return BadLength;
    }
    Layout::Swap(request);
    const std::uint32_t n = RequestFields<Layout>(client).*kCount;
    if (length - Layout::kWords < std::uint64_t{n} * itemWords) {
        return BadLength;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        swapItem(request + Layout::kSize + std::size_t{itemWords} * 4 * i);
    }
    return handler(client);
}

void SwapDrawableItem(void *item) {
    SwapCard32At(static_cast<std::uint8_t *>(item));
}

int ProcDbeDispatchSwapped(ClientPtr client) {
    using namespace wire::dbe;
    switch (RequestMinorOpcode(client)) {
    case X_DbeGetVersion:
        return SwapAndRun<QueryVersionRequest>(client, LengthTest::Exactly);
    case X_DbeAllocateBackBufferName:
        return SwapAndRun<AllocateBackBufferRequest>(client, LengthTest::Exactly);
    case X_DbeDeallocateBackBufferName:
    case X_DbeGetBackBufferAttributes:
        // The buffer of the one is the window of the other, both a 32-bit id at the same place.
        static_assert(offsetof(DeallocateBackBufferRequest, buffer) ==
                      offsetof(GetBackBufferAttributesRequest, buffer));
        return SwapAndRun<DeallocateBackBufferRequest>(client, LengthTest::Exactly);
    case X_DbeSwapBuffers:
        // The count, then the count's window and swap-action pairs.
        return SwapCountedItems<SwapBuffersRequest, &SwapBuffersRequest::n_actions>(
            client, SwapInfo::kSize / 4, &SwapInfo::Swap, ProcDbeSwapBuffers);
    case X_DbeBeginIdiom:
        return SwapAndRun<BeginIdiomRequest>(client, LengthTest::Exactly);
    case X_DbeEndIdiom:
        return SProcSimpleReq(client);
    case X_DbeGetVisualInfo:
        // The count, then the count's drawables.
        return SwapCountedItems<GetVisualInfoRequest, &GetVisualInfoRequest::n_drawables>(
            client, 1, SwapDrawableItem, ProcDbeGetVisualInfo);
    default:
        SwapRequestLength(client);
        return BadRequest;
    }
}

void FreeScreenRecord(ScreenRec *screen) {
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    if (priv == nullptr) {
        return;
    }
    ServerFree(priv->privPrivSizes);
    ServerFree(priv);
    screen->devPrivates[dbeScreenPrivIndex] = nullptr;
}

// Gives every screen back its procedures and frees the records.
void UndoScreens() {
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
        if (priv == nullptr) {
            continue;
        }
        if (priv->DestroyWindow != nullptr) {
            screen->ScreenDestroyWindow = priv->DestroyWindow;
        }
        if (priv->ResetScreen != nullptr) {
            priv->ResetScreen(screen);
        }
        FreeScreenRecord(screen);
    }
}

// Without the extension no window record is ever looked for.
void Abandon() {
    UndoScreens();
    dbeScreenPrivIndex = -1;
    dbeWindowPrivIndex = -1;
    // The extensions after this one keep their numbers.
    (void)ReserveExtensionSlot(0, 1);
}

void DbeReset(ExtensionEntry *) {
    UndoScreens();
    dbeScreenPrivIndex = -1;
    dbeWindowPrivIndex = -1;
}

} // namespace

BackBufferScreenPrivate *DbeScreenPrivate(ScreenRec *screen) {
    if (dbeScreenPrivIndex < 0) {
        return nullptr;
    }
    return static_cast<BackBufferScreenPrivate *>(screen->devPrivates[dbeScreenPrivIndex]);
}

BackBufferWindowPrivate *DbeWindowPrivate(WindowRecord *window) {
    if (dbeWindowPrivIndex < 0) {
        return nullptr;
    }
    return static_cast<BackBufferWindowPrivate *>(window->devPrivates[dbeWindowPrivIndex]);
}

void DbeExtensionInit() {
    dbeScreenPrivIndex = AllocateScreenPrivateIndex();
    dbeWindowPrivIndex = AllocateWindowPrivateIndex();
    if (dbeScreenPrivIndex < 0 || dbeWindowPrivIndex < 0) {
        Abandon();
        return;
    }
    privPrivCount = 0;
    dbeDrawableResType = CreateNewResourceType(DbeDrawableDelete);
    dbeWindowPrivResType = CreateNewResourceType(DbeWindowRecordDelete);
    if (dbeDrawableResType == 0 || dbeWindowPrivResType == 0) {
        Abandon();
        return;
    }
    dbeDrawableResType |= RC_CACHED | RC_DRAWABLE;

    int stubbed = 0;
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        BackBufferScreenPrivate *priv = nullptr;
        if (AllocateWindowPrivate(screen, dbeWindowPrivIndex, 0)) {
            priv = static_cast<BackBufferScreenPrivate *>(
                ServerAllocZeroed(sizeof(BackBufferScreenPrivate)));
        }
        if (priv == nullptr) {
            Abandon();
            return;
        }
        screen->devPrivates[dbeScreenPrivIndex] = priv;
        priv->dbeDrawableResType = dbeDrawableResType;
        priv->dbeWindowPrivResType = dbeWindowPrivResType;
        priv->dbeScreenPrivIndex = dbeScreenPrivIndex;
        priv->dbeWindowPrivIndex = dbeWindowPrivIndex;
        priv->SetUpBackground = DbeSetUpBackground;
        priv->AllocWindowRecord = DbeAllocWindowRecord;
        priv->AllocSlotIndex = DbeAllocSlotIndex;
        priv->ReserveSlot = DbeReserveSlot;
        if (DbePixmapInit(screen, priv)) {
            priv->DestroyWindow = screen->ScreenDestroyWindow;
            screen->ScreenDestroyWindow = DbeDestroyWindow;
        } else {
            priv->GetVisualInfo = nullptr;
            priv->AllocBackBufferName = nullptr;
            priv->SwapBuffers = nullptr;
            priv->BeginIdiom = nullptr;
            priv->EndIdiom = nullptr;
            priv->WindowRecordDelete = nullptr;
            priv->ResetScreen = nullptr;
            priv->ValidateBuffer = nullptr;
            ++stubbed;
        }
    }
    if (stubbed == ScreenInfo.numScreens) {
        Abandon();
        return;
    }
    ExtensionEntry *extension =
        AddExtensions("DOUBLE-BUFFER", 0, 1, ProcDbeDispatch, ProcDbeDispatchSwapped, DbeReset,
                      StandardMinorOpcode);
    if (extension == nullptr) {
        // Nothing would undo the wrapping at the end of the generation: undo it now.
        Abandon();
        return;
    }
    dbeErrorBase = extension->firstError;
}
