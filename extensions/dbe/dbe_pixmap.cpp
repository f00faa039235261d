#include "extensions/dbe/dbe_pixmap.h"

#include <algorithm>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/protocol/x_errors.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"

namespace {

ResourceType dbeDrawableResType = 0;
int slotIndex = -1;

DrawableHeader *AsDrawable(PixmapRecord *pixmap) {
    // A pixmap record starts with its drawable.
    return reinterpret_cast<DrawableHeader *>(pixmap);
}

BackBufferPixmaps *SlotOf(BackBufferWindowPrivate *record) {
    return static_cast<BackBufferPixmaps *>(record->devPrivates[slotIndex]);
}

void FillWhole(PixmapRecord *pixmap, GCRecord *gc, int width, int height) {
    ValidateGC(AsDrawable(pixmap), gc);
    xRectangle whole{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    gc->ops->PolyFillRectangle(AsDrawable(pixmap), gc, 1, &whole);
}

void DestroyPixmaps(ScreenRec *screen, BackBufferPixmaps *slot) {
    if (slot->frontPixmap != nullptr) {
        (void)screen->DestroyPixmap(slot->frontPixmap);
        slot->frontPixmap = nullptr;
    }
    if (slot->backPixmap != nullptr) {
        (void)screen->DestroyPixmap(slot->backPixmap);
        slot->backPixmap = nullptr;
    }
}

// Every back-buffer name of the window names the (new) back pixmap; clients that cached the
// old one as their last drawable look it up again.
void DbePixmapAliasBuffers(BackBufferWindowPrivate *record) {
    PixmapRecord *back = SlotOf(record)->backPixmap;
    for (int i = 0; i < record->nBufferIDs; ++i) {
        (void)ChangeResourceValue(record->IDs[i], dbeDrawableResType, back);
        FlushClientCaches(record->IDs[i]);
    }
}

bool DbePixmapGetVisualInfo(ScreenRec *screen, int *count, DbeVisualInfo **visuals) {
    int total = 0;
    for (int d = 0; d < screen->numDepths; ++d) {
        total += screen->allowedDepths[d].numVids;
    }
    DbeVisualInfo *list = nullptr;
    if (total != 0) {
        list = static_cast<DbeVisualInfo *>(
            ServerAlloc(static_cast<long>(sizeof(DbeVisualInfo)) * total));
        if (list == nullptr) {
            return false;
        }
    }
    int at = 0;
    for (int d = 0; d < screen->numDepths; ++d) {
        const Depth &depth = screen->allowedDepths[d];
        for (int v = 0; v < depth.numVids; ++v) {
            list[at++] = DbeVisualInfo{depth.vids[v], depth.depth, 0};
        }
    }
    *count = total;
    *visuals = list;
    return true;
}

int DbePixmapAllocBackBuffer(WindowRecord *window, XID bufferId, int) {
    ScreenRec *screen = window->drawable.screen;
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    BackBufferWindowPrivate *record = DbeWindowPrivate(window);
    BackBufferPixmaps *slot = SlotOf(record);
    if (record->nBufferIDs > 0) {
        return AddResource(bufferId, dbeDrawableResType, slot->backPixmap) ? Success : BadAlloc;
    }
    slot->windowRecord = record;
    const int depth = window->drawable.depth;
    if (screen->CreatePixmap == nullptr) {
        return BadAlloc;
    }
    slot->frontPixmap = screen->CreatePixmap(screen, record->width, record->height, depth);
    if (slot->frontPixmap == nullptr) {
        return BadAlloc;
    }
    slot->backPixmap = screen->CreatePixmap(screen, record->width, record->height, depth);
    if (slot->backPixmap == nullptr) {
        DestroyPixmaps(screen, slot);
        return BadAlloc;
    }
    if (!AddResource(bufferId, dbeDrawableResType, slot->backPixmap)) {
        // The id's other entry does not count it yet, so freeing it leaves the pixmaps: free
        // them here.
        FreeResource(bufferId, RT_NONE);
        DestroyPixmaps(screen, slot);
        return BadAlloc;
    }
    GCRecord *gc = GetScratchGC(depth, screen);
    if (gc != nullptr) {
        if (priv->SetUpBackground(window, gc)) {
            FillWhole(slot->backPixmap, gc, record->width, record->height);
        }
        FreeScratchGC(gc);
    }
    return Success;
}

int DbePixmapSwapBuffers(ClientPtr, int *count, DbeSwapInfo *list) {
    WindowRecord *window = list[0].window;
    ScreenRec *screen = window->drawable.screen;
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    BackBufferWindowPrivate *record = DbeWindowPrivate(window);
    BackBufferPixmaps *slot = SlotOf(record);
    const int action = list[0].swapAction;
    GCRecord *gc = GetScratchGC(window->drawable.depth, screen);
    if (gc == nullptr) {
        return BadAlloc;
    }
    const int width = window->drawable.width;
    const int height = window->drawable.height;
    if (action == DbeSwapUntouched) {
        ValidateGC(AsDrawable(slot->frontPixmap), gc);
        (void)gc->ops->CopyArea(&window->drawable, AsDrawable(slot->frontPixmap), gc, 0, 0,
                                width, height, 0, 0);
    }
    ValidateGC(&window->drawable, gc);
    (void)gc->ops->CopyArea(AsDrawable(slot->backPixmap), &window->drawable, gc, 0, 0, width,
                            height, 0, 0);
    if (action == DbeSwapBackground) {
        if (priv->SetUpBackground(window, gc)) {
            FillWhole(slot->backPixmap, gc, record->width, record->height);
        }
    } else if (action == DbeSwapUntouched) {
        std::swap(slot->backPixmap, slot->frontPixmap);
        DbePixmapAliasBuffers(record);
    }
    if (*count > 1) {
        list[0] = list[*count - 1];
        list[*count - 1] = DbeSwapInfo{};
    } else {
        list[0] = DbeSwapInfo{};
    }
    --*count;
    FreeScratchGC(gc);
    return Success;
}

void DbePixmapWindowRecordDelete(BackBufferWindowPrivate *record, XID) {
    if (record->nBufferIDs > 0) {
        return;
    }
    DestroyPixmaps(record->window->drawable.screen, SlotOf(record));
}

void DbePixmapReset(ScreenRec *screen) {
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    screen->PositionWindow = priv->PositionWindow;
}

void DbePixmapValidateBuffer(WindowRecord *, XID, bool) {
}

// Frees the window's names one by one until it has no record.
// Clips a copy along one axis to [0, limit): what falls before 0 moves the source on.
void ClipCopy(int &destination, int &source, int &extent, int limit) {
    if (destination < 0) {
        extent += destination;
        source -= destination;
        destination = 0;
    }
    if (destination + extent > limit) {
        extent = limit - destination;
    }
}

void FreeAllNames(WindowRecord *window) {
    while (BackBufferWindowPrivate *record = DbeWindowPrivate(window)) {
        FreeResource(record->IDs[0], RT_NONE);
    }
}

bool DbePixmapPositionWindow(WindowRecord *window, int x, int y) {
    ScreenRec *screen = window->drawable.screen;
    BackBufferScreenPrivate *priv = DbeScreenPrivate(screen);
    screen->PositionWindow = priv->PositionWindow;
    const bool result = screen->PositionWindow(window, x, y);
    priv->PositionWindow = screen->PositionWindow;
    screen->PositionWindow = DbePixmapPositionWindow;

    BackBufferWindowPrivate *record = DbeWindowPrivate(window);
    if (record == nullptr ||
        (record->width == window->drawable.width && record->height == window->drawable.height)) {
        return result;
    }
    const int width = window->drawable.width;
    const int height = window->drawable.height;
    const int dx = window->drawable.x - record->x;
    const int dy = window->drawable.y - record->y;
    const int dw = width - record->width;
    const int dh = height - record->height;
    int destinationX = 0;
    int destinationY = 0;
    TranslateForGravity(0, 0, -dx, -dy, dw, dh, window->bitGravity, &destinationX,
                        &destinationY);
    bool clear = record->width < width || record->height < height || window->bitGravity == 0;

    int sourceX = 0;
    int sourceY = 0;
    int copyWidth = record->width;
    int copyHeight = record->height;
    ClipCopy(destinationX, sourceX, copyWidth, width);
    ClipCopy(destinationY, sourceY, copyHeight, height);
    record->width = static_cast<std::uint16_t>(width);
    record->height = static_cast<std::uint16_t>(height);
    record->x = window->drawable.x;
    record->y = window->drawable.y;

    const int depth = window->drawable.depth;
    GCRecord *gc = GetScratchGC(depth, screen);
    if (gc == nullptr) {
        FreeAllNames(window);
        return false;
    }
    if (clear && !priv->SetUpBackground(window, gc)) {
        clear = false;
    }
    PixmapRecord *front = screen->CreatePixmap(screen, width, height, depth);
    PixmapRecord *back = front != nullptr ? screen->CreatePixmap(screen, width, height, depth)
                                          : nullptr;
    if (front == nullptr || back == nullptr) {
        if (front != nullptr) {
            (void)screen->DestroyPixmap(front);
        }
        FreeAllNames(window);
        FreeScratchGC(gc);
        return false;
    }
    BackBufferPixmaps *slot = SlotOf(record);
    if (clear) {
        FillWhole(front, gc, width, height);
        FillWhole(back, gc, width, height);
    }
    if (window->bitGravity != 0 && copyWidth > 0 && copyHeight > 0) {
        ValidateGC(AsDrawable(front), gc);
        (void)gc->ops->CopyArea(AsDrawable(slot->frontPixmap), AsDrawable(front), gc, sourceX,
                                sourceY, copyWidth, copyHeight, destinationX, destinationY);
        ValidateGC(AsDrawable(back), gc);
        (void)gc->ops->CopyArea(AsDrawable(slot->backPixmap), AsDrawable(back), gc, sourceX,
                                sourceY, copyWidth, copyHeight, destinationX, destinationY);
    }
    DestroyPixmaps(screen, slot);
    slot->frontPixmap = front;
    slot->backPixmap = back;
    DbePixmapAliasBuffers(record);
    FreeScratchGC(gc);
    return result;
}

} // namespace

bool DbePixmapInit(ScreenRec *screen, BackBufferScreenPrivate *priv) {
    dbeDrawableResType = priv->dbeDrawableResType;
    // The slot index is taken once per generation, by the first screen.
    if (screen->index == 0) {
        slotIndex = priv->AllocSlotIndex();
    }
    if (!priv->ReserveSlot(screen, slotIndex, sizeof(BackBufferPixmaps))) {
        return false;
    }
    priv->PositionWindow = screen->PositionWindow;
    screen->PositionWindow = DbePixmapPositionWindow;
    priv->GetVisualInfo = DbePixmapGetVisualInfo;
    priv->AllocBackBufferName = DbePixmapAllocBackBuffer;
    priv->SwapBuffers = DbePixmapSwapBuffers;
    priv->BeginIdiom = nullptr;
    priv->EndIdiom = nullptr;
    priv->WindowRecordDelete = DbePixmapWindowRecordDelete;
    priv->ResetScreen = DbePixmapReset;
    priv->ValidateBuffer = DbePixmapValidateBuffer;
    return true;
}
