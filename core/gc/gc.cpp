#include "core/gc/gc.h"

#include <cstring>

#include "core/assert.h"
#include "core/drawable.h"
#include "core/fonts/font.h"
#include "core/pixmap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "os/alloc.h"

std::uint8_t DefaultDash[2] = {4, 4};
XID serverErrorValue = 0;

namespace {

// A pixmap record starts with its drawable header.
DrawableHeader *PixmapDrawable(PixmapRecord *pixmap) {
    return reinterpret_cast<DrawableHeader *>(pixmap);
}

// Every tile, stipple and clip mask a GC holds is one reference, given back by ReleasePixmap.
void ReferencePixmap(PixmapRecord *pixmap) {
    if (pixmap != nullptr) {
        ++pixmap->refcnt;
    }
}
void ReferenceFont(FontRecord *font) {
    if (font != nullptr) {
        ++font->refcnt;
    }
}

void ReleasePixmap(ScreenRec *screen, PixmapRecord *pixmap) {
    if (pixmap != nullptr && screen->DestroyPixmap != nullptr) {
        (void)screen->DestroyPixmap(pixmap);
    }
}

void ReleaseFont(FontRecord *font) {
    if (font != nullptr) {
        (void)CloseFont(font, 0);
    }
}

void FreeOwnDash(GCRecord *gc) {
    if (gc->dash != DefaultDash) {
        ServerFree(gc->dash);
    }
    gc->dash = DefaultDash;
}

// The record with its private area, or null.
GCRecord *AllocateGC(ScreenRec *screen) {
    // totalGCSize counts the private area (pointer slots and data) beyond the record.
    auto *gc = static_cast<GCRecord *>(
        ServerAllocZeroed(static_cast<long>(sizeof(GCRecord) + screen->totalGCSize)));
    if (gc == nullptr) {
        return nullptr;
    }
    gc->devPrivates = InitPrivateArea(
        gc + 1, std::span<const unsigned>(screen->gcPrivateSizes,
                                          static_cast<std::size_t>(screen->gcPrivateCount)));
    return gc;
}

// The drawing values a new GC and a scratch GC handed out again start from; the arc mode and
// the exposures differ between the two.
void ResetDrawingValues(GCRecord *gc, unsigned arcMode, unsigned graphicsExposures) {
    gc->alu = GXcopy;
    gc->planemask = 0xFFFFFFFFu;
    gc->fgPixel = 0;
    gc->bgPixel = 1;
    gc->lineWidth = 0;
    gc->lineStyle = LineSolid;
    gc->capStyle = CapButt;
    gc->joinStyle = JoinMiter;
    gc->fillStyle = FillSolid;
    gc->fillRule = EvenOddRule;
    gc->arcMode = arcMode;
    gc->patOrgX = 0;
    gc->patOrgY = 0;
    gc->subWindowMode = ClipByChildren;
    gc->graphicsExposures = graphicsExposures;
    gc->clipOrgX = 0;
    gc->clipOrgY = 0;
}

// The defaults shared by CreateGC and CreateScratchGC.
void SetDefaults(GCRecord *gc, ScreenRec *screen, int depth) {
    gc->screen = screen;
    gc->depth = static_cast<std::uint8_t>(depth);
    gc->funcs = nullptr;
    ResetDrawingValues(gc, ArcPieSlice, 1);
    gc->tileIsPixel = 1;
    gc->tile.pixel = 0;
    gc->clientClipType = CT_NONE;
    gc->clientClip = nullptr;
    gc->numInDashList = 2;
    gc->dash = DefaultDash;
    gc->dashOffset = 0;
    gc->lastWinOrgX = 0;
    gc->lastWinOrgY = 0;
    gc->stateChanges = GCAllBits;
}

// Looks up a pixmap value (id or pointer) for the tile, stipple or clip mask: 0 with the
// pixmap, or BadPixmap with serverErrorValue set.
int TakePixmapValue(const std::uint32_t *ids, const ChangeGCVal *pointers, std::uint32_t index,
                    PixmapRecord **result) {
    if (ids != nullptr) {
        XID id = ids[index];
        auto *pixmap = static_cast<PixmapRecord *>(LookupIDByType(id, RT_PIXMAP));
        if (pixmap == nullptr) {
            serverErrorValue = id;
            return BadPixmap;
        }
        *result = pixmap;
        return 0;
    }
    *result = static_cast<PixmapRecord *>(pointers[index].ptr);
    if (*result == nullptr) {
        serverErrorValue = 0;
        return BadPixmap;
    }
    return 0;
}

// The tile-from-pixel step that ends a value walk or a copy.
int FinishTile(GCRecord *gc) {
    if (gc->fillStyle == FillTiled && gc->tileIsPixel) {
        if (!CreateTileFromPixel(gc)) {
            gc->fillStyle = FillSolid;
            return BadAlloc;
        }
    }
    return 0;
}

void ReleaseGC(GCRecord *gc) {
    ReleaseFont(gc->font);
    if (gc->funcs != nullptr) {
        gc->funcs->DestroyClip(gc);
    }
    if (!gc->tileIsPixel) {
        ReleasePixmap(gc->screen, gc->tile.pixmap);
    }
    ReleasePixmap(gc->screen, gc->stipple);
    if (gc->funcs != nullptr) {
        gc->funcs->Destroy(gc);
    }
    FreeOwnDash(gc);
    ServerFree(gc);
}

} // namespace

int ApplyGCValues(ClientPtr, GCRecord *gc, std::uint32_t mask, const std::uint32_t *ids,
                  const ChangeGCVal *pointers) {
    TX_ASSERT((ids == nullptr) != (pointers == nullptr));
    int error = 0;
    std::uint32_t index = 0;
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    auto value = [&]() -> std::uint32_t {
        return ids != nullptr ? ids[index] : pointers[index].val;
    };
    for (std::uint32_t bits = mask; bits != 0 && error == 0; bits &= bits - 1, ++index) {
        std::uint32_t bit = bits & (~bits + 1);
        if (bit > GCArcMode) {
            // Undefined bits never reach the device layer's change word.
            serverErrorValue = mask;
            error = BadValue;
            break;
        }
        gc->stateChanges |= bit;
        std::uint32_t v = value();
        switch (bit) {
        case GCFunction:
            if ((v & 0xFF) > 15) {
                serverErrorValue = v & 0xFF;
                error = BadValue;
            } else {
                gc->alu = static_cast<std::uint8_t>(v);
            }
            break;
        case GCPlaneMask:
            gc->planemask = v;
            break;
        case GCForeground:
            gc->fgPixel = v;
            // Only while a GC is created with a foreground: it becomes the tile pixel.
            if (!gc->tileIsPixel && gc->tile.pixmap == nullptr) {
                gc->tileIsPixel = 1;
                gc->tile.pixel = v;
            }
            break;
        case GCBackground:
            gc->bgPixel = v;
            break;
        case GCLineWidth:
            gc->lineWidth = static_cast<std::uint16_t>(v);
            break;
        case GCLineStyle:
        case GCCapStyle:
        case GCJoinStyle:
        case GCFillStyle:
        case GCFillRule:
        case GCSubwindowMode:
        case GCGraphicsExposures:
        case GCArcMode: {
            std::uint32_t limit = bit == GCCapStyle || bit == GCFillStyle ? 3
                                  : bit == GCLineStyle || bit == GCJoinStyle ? 2
                                                                              : 1;
            if (v > limit) {
                serverErrorValue = v;
                error = BadValue;
                break;
            }
            switch (bit) {
            case GCLineStyle:
                gc->lineStyle = v;
                break;
            case GCCapStyle:
                gc->capStyle = v;
                break;
            case GCJoinStyle:
                gc->joinStyle = v;
                break;
            case GCFillStyle:
                gc->fillStyle = v;
                break;
            case GCFillRule:
                gc->fillRule = v;
                break;
            case GCSubwindowMode:
                gc->subWindowMode = v;
                break;
            case GCGraphicsExposures:
                gc->graphicsExposures = v;
                break;
            default:
                gc->arcMode = v;
                break;
            }
            break;
        }
        case GCTile:
        case GCStipple: {
            PixmapRecord *pixmap = nullptr;
            error = TakePixmapValue(ids, pointers, index, &pixmap);
            if (error != 0) {
                break;
            }
            DrawableHeader *header = PixmapDrawable(pixmap);
            int wanted = bit == GCTile ? gc->depth : 1;
            if (header->depth != wanted || header->screen != gc->screen) {
                serverErrorValue = ids != nullptr ? ids[index] : 0;
                error = BadMatch;
                break;
            }
            ReferencePixmap(pixmap);
            if (bit == GCTile) {
                if (!gc->tileIsPixel) {
                    ReleasePixmap(gc->screen, gc->tile.pixmap);
                }
                gc->tileIsPixel = 0;
                gc->tile.pixmap = pixmap;
            } else {
                ReleasePixmap(gc->screen, gc->stipple);
                gc->stipple = pixmap;
            }
            break;
        }
        case GCTileStipXOrigin:
            gc->patOrgX = static_cast<std::int16_t>(v);
            break;
        case GCTileStipYOrigin:
            gc->patOrgY = static_cast<std::int16_t>(v);
            break;
        case GCFont: {
            FontRecord *font = nullptr;
            if (ids != nullptr) {
                font = static_cast<FontRecord *>(LookupIDByType(v, RT_FONT));
                serverErrorValue = v;
            } else {
                font = static_cast<FontRecord *>(pointers[index].ptr);
                serverErrorValue = 0;
            }
            if (font == nullptr) {
                error = BadFont;
                break;
            }
            ReferenceFont(font);
            ReleaseFont(gc->font);
            gc->font = font;
            break;
        }
        case GCClipXOrigin:
            gc->clipOrgX = static_cast<std::int16_t>(v);
            break;
        case GCClipYOrigin:
            gc->clipOrgY = static_cast<std::int16_t>(v);
            break;
        case GCClipMask: {
            bool none = ids != nullptr ? v == 0 : pointers[index].ptr == nullptr;
            if (none) {
                gc->funcs->ChangeClip(gc, CT_NONE, nullptr, 0);
                break;
            }
            PixmapRecord *pixmap = nullptr;
            error = TakePixmapValue(ids, pointers, index, &pixmap);
            if (error != 0) {
                break;
            }
            DrawableHeader *header = PixmapDrawable(pixmap);
            if (header->depth != 1 || header->screen != gc->screen) {
                serverErrorValue = ids != nullptr ? v : 0;
                error = BadMatch;
                break;
            }
            ReferencePixmap(pixmap);
            gc->funcs->ChangeClip(gc, CT_PIXMAP, pixmap, 0);
            break;
        }
        case GCDashOffset:
            gc->dashOffset = static_cast<std::uint16_t>(v);
            break;
        case GCDashList: {
            std::uint8_t dash = static_cast<std::uint8_t>(v);
            if (dash == 4) {
                FreeOwnDash(gc);
                gc->numInDashList = 2;
            } else if (dash == 0) {
                serverErrorValue = 0;
                error = BadValue;
            } else {
                auto *list = static_cast<std::uint8_t *>(ServerAlloc(2));
                if (list == nullptr) {
                    error = BadAlloc;
                    break;
                }
                FreeOwnDash(gc);
                list[0] = dash;
                list[1] = dash;
                gc->dash = list;
                gc->numInDashList = 2;
            }
            break;
        }
        default:
            TX_ASSERT(false);
            break;
        }
    }
    if (error == 0) {
        error = FinishTile(gc);
    }
    if (gc->funcs != nullptr) {
        gc->funcs->Change(gc, mask);
    }
    return error;
}

int ChangeGC(GCRecord *gc, std::uint32_t mask, const std::uint32_t *values) {
    return ApplyGCValues(nullptr, gc, mask, values, nullptr);
}

int ChangeGCWithPointers(GCRecord *gc, std::uint32_t mask, const ChangeGCVal *values,
                         int pointers) {
    if (pointers == 0) {
        // The ids are the values' 32-bit words; the list is copied as such.
        std::uint32_t ids[GCLastBit + 2];
        int count = __builtin_popcount(mask);
        count = count > GCLastBit + 2 ? GCLastBit + 2 : count;
        for (int i = 0; i < count; ++i) {
            ids[i] = values[i].val;
        }
        return ApplyGCValues(nullptr, gc, mask, ids, nullptr);
    }
    return ApplyGCValues(nullptr, gc, mask, nullptr, values);
}

GCRecord *CreateGC(DrawableHeader *drawable, std::uint32_t mask, const std::uint32_t *values,
                   int *status) {
    ScreenRec *screen = drawable->screen;
    GCRecord *gc = AllocateGC(screen);
    if (gc == nullptr) {
        *status = BadAlloc;
        return nullptr;
    }
    SetDefaults(gc, screen, drawable->depth);
    gc->serialNumber = GC_CHANGE_SERIAL_BIT;
    if ((mask & GCForeground) != 0) {
        // Neither pixel nor pixmap: the foreground becomes the tile pixel.
        gc->tileIsPixel = 0;
        gc->tile.pixmap = nullptr;
    }
    gc->font = defaultFont;
    if (gc->font != nullptr) {
        ReferenceFont(gc->font);
    }
    gc->stipple = screen->defaultStipple;
    if (gc->stipple != nullptr) {
        ReferencePixmap(gc->stipple);
    }
    gc->stateChanges = GCAllBits;
    *status = Success;
    if (screen->ScreenCreateGC == nullptr || !screen->ScreenCreateGC(gc)) {
        *status = BadAlloc;
    } else if (mask != 0) {
        *status = ChangeGC(gc, mask, values);
    }
    if (*status != Success) {
        if (!gc->tileIsPixel && gc->tile.pixmap == nullptr) {
            gc->tileIsPixel = 1;
        }
        ReleaseGC(gc);
        return nullptr;
    }
    return gc;
}

GCRecord *CreateScratchGC(ScreenRec *screen, int depth) {
    GCRecord *gc = AllocateGC(screen);
    if (gc == nullptr) {
        return nullptr;
    }
    SetDefaults(gc, screen, depth);
    gc->serialNumber = 0;
    gc->stipple = nullptr;
    gc->font = defaultFont;
    if (gc->font != nullptr) {
        ReferenceFont(gc->font);
    }
    if (screen->ScreenCreateGC == nullptr || !screen->ScreenCreateGC(gc)) {
        ReleaseGC(gc);
        return nullptr;
    }
    return gc;
}

int CopyGC(GCRecord *source, GCRecord *destination, std::uint32_t mask) {
    if (source == destination) {
        return 0;
    }
    int error = 0;
    destination->serialNumber |= GC_CHANGE_SERIAL_BIT;
    destination->stateChanges |= mask & GCAllBits;
    for (std::uint32_t bits = mask; bits != 0; bits &= bits - 1) {
        std::uint32_t bit = bits & (~bits + 1);
        switch (bit) {
        case GCFunction:
            destination->alu = source->alu;
            break;
        case GCPlaneMask:
            destination->planemask = source->planemask;
            break;
        case GCForeground:
            destination->fgPixel = source->fgPixel;
            break;
        case GCBackground:
            destination->bgPixel = source->bgPixel;
            break;
        case GCLineWidth:
            destination->lineWidth = source->lineWidth;
            break;
        case GCLineStyle:
            destination->lineStyle = source->lineStyle;
            break;
        case GCCapStyle:
            destination->capStyle = source->capStyle;
            break;
        case GCJoinStyle:
            destination->joinStyle = source->joinStyle;
            break;
        case GCFillStyle:
            destination->fillStyle = source->fillStyle;
            break;
        case GCFillRule:
            destination->fillRule = source->fillRule;
            break;
        case GCTile: {
            bool same = destination->tileIsPixel == source->tileIsPixel &&
                        (source->tileIsPixel ? destination->tile.pixel == source->tile.pixel
                                             : destination->tile.pixmap == source->tile.pixmap);
            if (same) {
                break;
            }
            if (!source->tileIsPixel) {
                ReferencePixmap(source->tile.pixmap);
            }
            if (!destination->tileIsPixel) {
                ReleasePixmap(destination->screen, destination->tile.pixmap);
            }
            destination->tileIsPixel = source->tileIsPixel;
            destination->tile = source->tile;
            break;
        }
        case GCStipple:
            if (destination->stipple != source->stipple) {
                if (source->stipple != nullptr) {
                    ReferencePixmap(source->stipple);
                }
                ReleasePixmap(destination->screen, destination->stipple);
                destination->stipple = source->stipple;
            }
            break;
        case GCTileStipXOrigin:
            destination->patOrgX = source->patOrgX;
            break;
        case GCTileStipYOrigin:
            destination->patOrgY = source->patOrgY;
            break;
        case GCFont:
            if (destination->font != source->font) {
                if (source->font != nullptr) {
                    ReferenceFont(source->font);
                }
                ReleaseFont(destination->font);
                destination->font = source->font;
            }
            break;
        case GCSubwindowMode:
            destination->subWindowMode = source->subWindowMode;
            break;
        case GCGraphicsExposures:
            destination->graphicsExposures = source->graphicsExposures;
            break;
        case GCClipXOrigin:
            destination->clipOrgX = source->clipOrgX;
            break;
        case GCClipYOrigin:
            destination->clipOrgY = source->clipOrgY;
            break;
        case GCClipMask:
            destination->funcs->CopyClip(destination, source);
            break;
        case GCDashOffset:
            destination->dashOffset = source->dashOffset;
            break;
        case GCDashList:
            if (source->dash == DefaultDash) {
                FreeOwnDash(destination);
                destination->numInDashList = source->numInDashList;
            } else {
                auto *list = static_cast<std::uint8_t *>(ServerAlloc(source->numInDashList));
                if (list == nullptr) {
                    error = BadAlloc;
                    break;
                }
                std::memcpy(list, source->dash, source->numInDashList);
                FreeOwnDash(destination);
                destination->dash = list;
                destination->numInDashList = source->numInDashList;
            }
            break;
        case GCArcMode:
            destination->arcMode = source->arcMode;
            break;
        default:
            serverErrorValue = mask;
            error = BadValue;
            break;
        }
    }
    int tileError = FinishTile(destination);
    if (error == 0) {
        error = tileError;
    }
    destination->funcs->Copy(source, mask, destination);
    return error;
}

int FreeGC(void *value, XID) {
    ReleaseGC(static_cast<GCRecord *>(value));
    return 0;
}

void ValidateGC(DrawableHeader *drawable, GCRecord *gc) {
    gc->funcs->Validate(gc, gc->stateChanges, drawable);
    gc->stateChanges = 0;
    gc->serialNumber = drawable->serialNumber & ~GC_CHANGE_SERIAL_BIT;
}

int SetDashes(GCRecord *gc, unsigned offset, unsigned count, const std::uint8_t *dashes) {
    for (unsigned i = 0; i < count; ++i) {
        if (dashes[i] == 0) {
            serverErrorValue = 0;
            return BadValue;
        }
    }
    // An odd list is stored twice; a stored length must fit the 16-bit count.
    std::uint64_t stored = (count & 1) != 0 ? 2ull * count : count;
    if (count == 0 || stored > 0xFFFF) {
        serverErrorValue = count;
        return BadValue;
    }
    auto *list = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(stored)));
    if (list == nullptr) {
        return BadAlloc;
    }
    std::memcpy(list, dashes, count);
    if (stored != count) {
        std::memcpy(list + count, dashes, count);
    }
    std::uint32_t changes = 0;
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    if (offset != gc->dashOffset) {
        gc->dashOffset = static_cast<std::uint16_t>(offset);
        gc->stateChanges |= GCDashOffset;
        changes |= GCDashOffset;
    }
    FreeOwnDash(gc);
    gc->dash = list;
    gc->numInDashList = static_cast<std::uint16_t>(stored);
    gc->stateChanges |= GCDashList;
    changes |= GCDashList;
    if (gc->funcs != nullptr && gc->funcs->Change != nullptr) {
        gc->funcs->Change(gc, changes);
    }
    return 0;
}

int VerifyRectangleOrder(std::span<const xRectangle> rectangles, int ordering) {
    static constexpr int kinds[] = {CT_UNSORTED, CT_YSORTED, CT_YXSORTED, CT_YXBANDED};
    if (ordering < 0 || ordering > 3) {
        return -1;
    }
    for (std::size_t i = 1; i < rectangles.size(); ++i) {
        const xRectangle &previous = rectangles[i - 1];
        const xRectangle &current = rectangles[i];
        bool ok = true;
        switch (ordering) {
        case 1:
            ok = current.y >= previous.y;
            break;
        case 2:
            ok = current.y > previous.y || (current.y == previous.y && current.x >= previous.x);
            break;
        case 3:
            if (current.y != previous.y) {
                ok = current.y >= static_cast<int>(previous.y) + previous.height;
            } else {
                ok = current.height == previous.height &&
                     current.x >= static_cast<int>(previous.x) + previous.width;
            }
            break;
        default:
            break;
        }
        if (!ok) {
            return -1;
        }
    }
    return kinds[ordering];
}

int SetClipRects(GCRecord *gc, int xOrigin, int yOrigin, std::span<const xRectangle> rectangles,
                 int ordering) {
    int kind = VerifyRectangleOrder(rectangles, ordering);
    if (kind < 0) {
        return BadMatch;
    }
    xRectangle *copy = nullptr;
    if (!rectangles.empty()) {
        copy = static_cast<xRectangle *>(
            ServerAlloc(static_cast<long>(rectangles.size() * sizeof(xRectangle))));
        if (copy == nullptr) {
            return BadAlloc;
        }
        std::memcpy(copy, rectangles.data(), rectangles.size() * sizeof(xRectangle));
    }
    gc->clipOrgX = static_cast<std::int16_t>(xOrigin);
    gc->clipOrgY = static_cast<std::int16_t>(yOrigin);
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    gc->stateChanges |= GCClipXOrigin | GCClipYOrigin;
    gc->funcs->ChangeClip(gc, kind, copy, static_cast<int>(rectangles.size()));
    if (gc->funcs->Change != nullptr) {
        gc->funcs->Change(gc, GCClipXOrigin | GCClipYOrigin | GCClipMask);
    }
    return 0;
}

GCRecord *GetScratchGC(unsigned depth, ScreenRec *screen) {
    for (int i = 0; i < MAXSCRATCHGCS; ++i) {
        GCRecord *gc = screen->scratchGCs[i];
        std::uint32_t inUse = 1u << (i + 1);
        if (gc == nullptr || gc->depth != depth || (screen->scratchGCFlags & inUse) != 0) {
            continue;
        }
        screen->scratchGCFlags |= inUse;
        gc->serialNumber = 0;
        ResetDrawingValues(gc, ArcChord, 0);
        if (gc->clientClipType != CT_NONE) {
            gc->funcs->ChangeClip(gc, CT_NONE, nullptr, 0);
        }
        gc->stateChanges = GCAllBits;
        return gc;
    }
    GCRecord *gc = CreateScratchGC(screen, static_cast<int>(depth));
    if (gc != nullptr) {
        gc->graphicsExposures = 0;
    }
    return gc;
}

void FreeScratchGC(GCRecord *gc) {
    ScreenRec *screen = gc->screen;
    for (int i = 0; i < MAXSCRATCHGCS; ++i) {
        if (screen->scratchGCs[i] == gc) {
            screen->scratchGCFlags &= ~(1u << (i + 1));
            return;
        }
    }
    (void)FreeGC(gc, 0);
}

bool CreateScratchGCsForScreen(int index) {
    ScreenRec *screen = ScreenInfo.screens[index];
    screen->scratchGCFlags = 0;
    for (GCRecord *&slot : screen->scratchGCs) {
        slot = nullptr;
    }
    int slots = 1 + (screen->numDepths < MAXSCRATCHGCS - 1 ? screen->numDepths
                                                            : MAXSCRATCHGCS - 1);
    for (int i = 0; i < slots; ++i) {
        int depth = i == 0 ? 1 : screen->allowedDepths[i - 1].depth;
        GCRecord *gc = CreateScratchGC(screen, depth);
        if (gc == nullptr) {
            FreeScratchGCsForScreen(index);
            screen->scratchGCFlags = 0;
            return false;
        }
        gc->graphicsExposures = 0;
        screen->scratchGCs[i] = gc;
    }
    return true;
}

void FreeScratchGCsForScreen(int index) {
    ScreenRec *screen = ScreenInfo.screens[index];
    for (GCRecord *&slot : screen->scratchGCs) {
        if (slot != nullptr) {
            (void)FreeGC(slot, 0);
            slot = nullptr;
        }
    }
    screen->scratchGCFlags = 0xFFFFFFFFu;
}

bool CreateTileFromPixel(GCRecord *gc) {
    ScreenRec *screen = gc->screen;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    if (screen->QueryBestSize != nullptr) {
        screen->QueryBestSize(TileShape, &width, &height, screen);
    }
    PixmapRecord *pixmap =
        screen->CreatePixmap != nullptr ? screen->CreatePixmap(screen, width, height, gc->depth)
                                        : nullptr;
    GCRecord *scratch = GetScratchGC(gc->depth, screen);
    if (pixmap == nullptr || scratch == nullptr) {
        ReleasePixmap(screen, pixmap);
        if (scratch != nullptr) {
            FreeScratchGC(scratch);
        }
        return false;
    }
    std::uint32_t values[3] = {GXcopy, gc->tile.pixel, FillSolid};
    (void)ChangeGC(scratch, GCFunction | GCForeground | GCFillStyle, values);
    ValidateGC(PixmapDrawable(pixmap), scratch);
    xRectangle rectangle{0, 0, width, height};
    scratch->ops->PolyFillRectangle(PixmapDrawable(pixmap), scratch, 1, &rectangle);
    FreeScratchGC(scratch);
    gc->tileIsPixel = 0;
    gc->tile.pixmap = pixmap;
    return true;
}

bool CreateDefaultStipple(int index) {
    ScreenRec *screen = ScreenInfo.screens[index];
    screen->defaultStipple = nullptr;
    // A screen that cannot make pixmaps (the unit tests' bare screens) gives GCs no default
    // stipple.
    if (screen->CreatePixmap == nullptr) {
        return true;
    }
    std::uint16_t width = 16;
    std::uint16_t height = 16;
    if (screen->QueryBestSize != nullptr) {
        screen->QueryBestSize(StippleShape, &width, &height, screen);
    }
    PixmapRecord *stipple = screen->CreatePixmap(screen, width, height, 1);
    if (stipple == nullptr) {
        return false;
    }
    GCRecord *gc = GetScratchGC(1, screen);
    if (gc == nullptr) {
        ReleasePixmap(screen, stipple);
        return false;
    }
    screen->defaultStipple = stipple;
    std::uint32_t values[3] = {GXcopy, 1, FillSolid};
    (void)ChangeGC(gc, GCFunction | GCForeground | GCFillStyle, values);
    ValidateGC(PixmapDrawable(stipple), gc);
    xRectangle rectangle{0, 0, width, height};
    gc->ops->PolyFillRectangle(PixmapDrawable(stipple), gc, 1, &rectangle);
    FreeScratchGC(gc);
    return true;
}

void FreeDefaultStipple(int index) {
    ScreenRec *screen = ScreenInfo.screens[index];
    ReleasePixmap(screen, screen->defaultStipple);
    screen->defaultStipple = nullptr;
}
