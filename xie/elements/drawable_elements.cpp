// The run time of the drawable elements: ImportDrawable and ImportDrawablePlane read a window
// or pixmap through the screen's GetImage (a window's covered parts from backing store or the
// fill value, reported with ImportObscured events), ExportDrawable and ExportDrawablePlane
// write through the GC's PutImage, and through PushPixels for a stippled GC.
#include <algorithm>
#include <cstring>
#include <span>

#include "core/codecs/bit_reverse_table.h"
#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "xie/elements/drawable_pixels.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"

namespace {

constexpr unsigned XYPixmapFormat = 1;
constexpr unsigned ZPixmapFormat = 2;
constexpr int XYBitmapFormat = 0;

// A pixmap record begins with its drawable header.
DrawableHeader *DrawableOf(PixmapRecord *pixmap) {
    return reinterpret_cast<DrawableHeader *>(pixmap);
}

std::int16_t ClampCoordinate(std::int64_t value) {
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(value, -RegionCoordinateLimit, RegionCoordinateLimit));
}

// A scratch buffer of the element's, grown on demand. Null after recording FloAlloc.
std::uint8_t *ScratchBuffer(PhotofloPtr flo, ElementPtr element, std::uint8_t **buffer,
                            std::uint64_t *size, std::uint64_t wanted) {
    if (wanted <= *size && *buffer != nullptr) {
        return *buffer;
    }
    *buffer = static_cast<std::uint8_t *>(XieFree(*buffer));
    *size = 0;
    if (wanted > 0xFFFFFFFFU) {
        (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
        return nullptr;
    }
    *buffer = static_cast<std::uint8_t *>(XieMalloc(wanted != 0 ? wanted : 1));
    if (*buffer == nullptr) {
        (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
        return nullptr;
    }
    *size = wanted;
    return *buffer;
}

// --- ImportDrawable and ImportDrawablePlane ------------------------------------------------

struct DrawableImportState {
    Region *obscuredPointer; // &obscured while covered parts are collected, else null
    Region obscured;         // window coordinates
    std::uint8_t direct;     // the image lines are the canonical lines
    std::uint8_t *buffer;    // image lines of one strip, for the converting path
    std::uint64_t bufferSize;
};

// The fields both import layouts share.
struct ImportFields {
    XID drawable;
    std::int16_t srcX;
    std::int16_t srcY;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t fill;
    std::uint32_t bitPlane; // 0 for ImportDrawable
    std::uint8_t notify;
};

ImportFields ImportFieldsOf(ElementPtr element) {
    if (ElementType(element) == 5) {
        const auto e = RawElement<wire::xie::FloImportDrawablePlane>(element);
        return ImportFields{e.drawable, e.srcX, e.srcY,     e.width,
                            e.height,   e.fill, e.bitPlane, e.notify};
    }
    const auto e = RawElement<wire::xie::FloImportDrawable>(element);
    return ImportFields{e.drawable, e.srcX, e.srcY, e.width, e.height, e.fill, 0, e.notify};
}

// The drawable as it is now; null (FloDrawable or FloMatch recorded) when it is gone or
// input-only, and null with nothing recorded when the flo's client has gone.
DrawableHeader *LookupImportDrawable(PhotofloPtr flo, ElementPtr element, XID id) {
    ClientPtr client = flo->runClient;
    if (!LiveClient(client)) {
        return nullptr;
    }
    auto *drawable = static_cast<DrawableHeader *>(LookupIDByClass(id, RC_DRAWABLE));
    if (drawable == nullptr) {
        client->errorValue = id;
        (void)RecordFloResourceError(flo, element, xieErrNoFloDrawable, id);
        return nullptr;
    }
    if (drawable->type == UNDRAWABLE_WINDOW) {
        (void)RecordElementFloError(flo, element, xieErrNoFloMatch);
        return nullptr;
    }
    return drawable;
}

// The covered parts of a window's rectangle: what the screen shows of the window and its
// inferiors is copied, the rest comes from backing store or is painted with the fill, and
// the painted parts join the accumulator (window coordinates). False when no scratch pixmap
// or GC could be had.
bool GetObscuredImage(WindowRecord *window, int x, int y, int width, int height, unsigned format,
                      std::uint32_t planeMask, std::uint8_t *destination, std::uint32_t fill,
                      Region *accumulator) {
    DrawableHeader *drawable = &window->drawable;
    ScreenRec *screen = drawable->screen;
    PixmapRecord *pixmap = screen->CreatePixmap(screen, width, height, drawable->depth);
    GCRecord *gc = pixmap != nullptr ? GetScratchGC(drawable->depth, screen) : nullptr;
    if (gc == nullptr) {
        if (pixmap != nullptr) {
            (void)screen->DestroyPixmap(pixmap);
        }
        return false;
    }
    DrawableHeader *target = DrawableOf(pixmap);
    const Box wanted{ClampCoordinate(std::int64_t{drawable->x} + x),
                     ClampCoordinate(std::int64_t{drawable->y} + y),
                     ClampCoordinate(std::int64_t{drawable->x} + x + width),
                     ClampCoordinate(std::int64_t{drawable->y} + y + height)};
    Region *remaining = RegionNew(&wanted, 1);
    if (window->viewable != 0 && RegionContainsRect(&window->borderSize, &wanted) != RectangleOut) {
        const std::uint32_t mode = IncludeInferiors;
        (void)ChangeGC(gc, GCSubwindowMode, &mode);
        ValidateGC(target, gc);
        WindowRecord *source = window->parent != nullptr ? window->parent : window;
        const int sourceX = window->parent != nullptr ? window->origin.x + x : x;
        const int sourceY = window->parent != nullptr ? window->origin.y + y : y;
        RegionFree(gc->ops->CopyArea(&source->drawable, target, gc, sourceX, sourceY, width, height,
                                     0, 0));
        (void)RegionSubtraction(remaining, remaining, &window->borderClip);
    }
    if (RegionNotEmpty(remaining)) {
        RegionTranslateClamped(remaining, -drawable->x, -drawable->y);
        if (window->backStorage != nullptr && screen->ExposeFromBackingStore != nullptr) {
            ValidateGC(target, gc);
            screen->ExposeFromBackingStore(window, target, gc, remaining, x, y, 0, 0, 0);
        }
        (void)ChangeGC(gc, GCForeground, &fill);
        ValidateGC(target, gc);
        const std::span<const Box> boxes = RegionBoxes(remaining);
        for (const Box &box : boxes) {
            xRectangle rectangle{static_cast<std::int16_t>(box.x1 - x),
                                 static_cast<std::int16_t>(box.y1 - y),
                                 static_cast<std::uint16_t>(box.x2 - box.x1),
                                 static_cast<std::uint16_t>(box.y2 - box.y1)};
            gc->ops->PolyFillRectangle(target, gc, 1, &rectangle);
        }
        if (accumulator != nullptr && RegionNotEmpty(remaining)) {
            (void)RegionUnion(accumulator, accumulator, remaining);
        }
    }
    RegionFree(remaining);
    screen->GetImage(target, 0, 0, width, height, format, planeMask, destination);
    (void)screen->DestroyPixmap(pixmap);
    FreeScratchGC(gc);
    return true;
}

// Reads the rectangle in the format; false when a window no longer holds it.
bool GetDrawableImage(DrawableHeader *drawable, int x, int y, int width, int height,
                      unsigned format, std::uint32_t planeMask, std::uint8_t *destination,
                      std::uint32_t fill, Region *accumulator) {
    ScreenRec *screen = drawable->screen;
    if (drawable->type == DRAWABLE_PIXMAP) {
        screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
        return true;
    }
    if (x + width > drawable->width || y + height > drawable->height) {
        return false;
    }
    auto *window = reinterpret_cast<WindowRecord *>(drawable);
    if (window->visibility == VisibilityUnobscured ||
        !GetObscuredImage(window, x, y, width, height, format, planeMask, destination, fill,
                          accumulator)) {
        screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
    }
    return true;
}

int InitImportDrawable(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<DrawableImportState *>(element->runtime->privateArea);
    const ImportFields f = ImportFieldsOf(element);
    const BandFormat &in = element->inputs[0].format[0];
    const BandFormat &out = element->format[0];
    own->direct = ElementType(element) == 4 && in.pitch == out.pitch &&
                          ImageLineIsCanonical(static_cast<int>(in.stride),
                                               static_cast<int>(out.stride), ServerImageOrder())
                      ? 1
                      : 0;
    own->obscuredPointer = nullptr;
    const DrawablePrivate *drawable = PrivateOf<DrawablePrivate>(element);
    if (f.notify != 0 && drawable->drawable != nullptr &&
        drawable->drawable->type == DRAWABLE_WINDOW) {
        RegionInitInPlace(&own->obscured, nullptr, 1);
        own->obscuredPointer = &own->obscured;
    }
    return InitEmitter(flo, element, 0, -1);
}

int ActivateImportDrawable(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<DrawableImportState *>(rt->privateArea);
    const ImportFields f = ImportFieldsOf(element);
    DrawableHeader *drawable = LookupImportDrawable(flo, element, f.drawable);
    if (drawable == nullptr) {
        return 0;
    }
    BandRec *out = &rt->emitter[0];
    if (CurrentOutputLine(flo, rt, out) == nullptr) {
        return 0;
    }
    DataStrip *strip = out->strip;
    const std::uint32_t first = out->current;
    const std::uint32_t lines = strip->end + 1 - first;
    const bool plane = ElementType(element) == 5;
    const unsigned format = plane ? XYPixmapFormat : ZPixmapFormat;
    const std::uint32_t planeMask = plane ? f.bitPlane : 0xFFFFFFFFU;
    const BandFormat &in = element->inputs[0].format[0];
    const int imageBits = plane ? 1 : static_cast<int>(in.stride);
    const std::uint64_t imagePitch = plane ? out->pitch : in.pitch / 8;
    std::uint8_t *target = out->data;
    if (own->direct == 0) {
        target = ScratchBuffer(flo, element, &own->buffer, &own->bufferSize, imagePitch * lines);
        if (target == nullptr) {
            return 0;
        }
    }
    if (!GetDrawableImage(drawable, f.srcX, static_cast<int>(f.srcY + first),
                          static_cast<int>(out->format->width), static_cast<int>(lines), format,
                          planeMask, target, f.fill, own->obscuredPointer)) {
        return RecordFloResourceError(flo, element, xieErrNoFloDrawable, f.drawable);
    }
    if (own->direct == 0) {
        const ImageOrder order = ServerImageOrder();
        for (std::uint32_t i = 0; i < lines; ++i) {
            ImageLineToCanonical(target + i * imagePitch, out->data + std::uint64_t{i} * out->pitch,
                                 out->format->width, imageBits,
                                 static_cast<int>(out->format->stride), order);
        }
    }
    out->current = strip->end + 1;
    (void)flo->stripVec->putOutput(flo, rt, out);
    return FloError(flo) ? 0 : 1;
}

int ResetImportDrawable(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<DrawableImportState *>(element->runtime->privateArea);
    if (own->obscuredPointer != nullptr) {
        const ImportFields f = ImportFieldsOf(element);
        const bool clean = !FloError(flo) && (flo->flags & FLO_ABORTED) == 0;
        if (clean && LiveClient(flo->runClient) &&
            LookupIDByClass(f.drawable, RC_DRAWABLE) != nullptr) {
            for (const Box &box : RegionBoxes(&own->obscured)) {
                if (box.x1 >= box.x2 || box.y1 >= box.y2) {
                    continue;
                }
                wire::xie::ImportObscuredEvent event{};
                event.window = f.drawable;
                event.x = box.x1;
                event.y = box.y1;
                event.width = static_cast<std::uint16_t>(box.x2 - box.x1);
                event.height = static_cast<std::uint16_t>(box.y2 - box.y1);
                SendElementEvent(flo, element, xieEvnOffImportObscured, event);
            }
        }
        RegionUninit(&own->obscured);
        own->obscuredPointer = nullptr;
    }
    own->buffer = static_cast<std::uint8_t *>(XieFree(own->buffer));
    own->bufferSize = 0;
    ResetEmitter(element);
    return 1;
}

// --- ExportDrawable and ExportDrawablePlane --------------------------------------------------

struct DrawableExportState {
    std::uint8_t direct;  // the canonical lines are the image lines
    std::uint8_t *buffer; // image lines of one strip
    std::uint64_t bufferSize;
};

int InitExportDrawable(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<DrawableExportState *>(element->runtime->privateArea);
    const BandFormat &in = element->inputs[0].format[0];
    const BandFormat &out = element->format[0];
    // The screen's PutImage may rearrange 32-bit pixels in place: those always go through
    // the element's own buffer, never the shared strip.
    own->direct = ElementType(element) == 33 && in.pitch == out.pitch && out.stride != 32 &&
                          ImageLineIsCanonical(static_cast<int>(out.stride),
                                               static_cast<int>(in.stride), ServerImageOrder())
                      ? 1
                      : 0;
    return InitReceptors(flo, element, 0, 1);
}

struct ExportTarget {
    DrawableHeader *drawable;
    GCRecord *gc;
    int x;
    int y;
};

// Puts a plane slice of lines bit lines through a stippled GC: the set bits are drawn with the
// GC's foreground, the clear ones leave the drawable as it was.
bool PushPlaneSlices(const ExportTarget &to, std::uint8_t *image, std::uint32_t width,
                     std::uint32_t lines, std::uint64_t pitch, std::uint32_t firstLine,
                     PixmapRecord *bitmap, GCRecord *scratch) {
    constexpr std::uint32_t SliceLines = 64;
    DrawableHeader *bitmapDrawable = DrawableOf(bitmap);
    for (std::uint32_t done = 0; done < lines; done += SliceLines) {
        const std::uint32_t count = std::min(SliceLines, lines - done);
        if (scratch->serialNumber != bitmapDrawable->serialNumber) {
            ValidateGC(bitmapDrawable, scratch);
        }
        scratch->ops->PutImage(bitmapDrawable, scratch, 1, 0, 0, static_cast<int>(width),
                               static_cast<int>(count), 0, XYPixmapFormat, image + done * pitch);
        if (to.gc->serialNumber != to.drawable->serialNumber) {
            ValidateGC(to.drawable, to.gc);
        }
        int x = to.x;
        int y = to.y + static_cast<int>(firstLine + done);
        if (to.gc->translate != 0) {
            x += to.drawable->x;
            y += to.drawable->y;
        }
        to.gc->ops->PushPixels(to.gc, bitmap, to.drawable, static_cast<int>(width),
                               static_cast<int>(count), x, y);
    }
    return true;
}

int ActivateExportDrawable(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<DrawableExportState *>(rt->privateArea);
    const auto e = RawElement<wire::xie::FloExportDrawable>(element);
    BandRec *in = &rt->receptor[0].band[0];
    if (CurrentSourceLine(flo, rt, in) == nullptr) {
        flo->stripVec->freeInput(flo, rt, in);
        return 1;
    }
    ExportTarget to{nullptr, nullptr, e.dstX, e.dstY};
    if (!XieLookupDrawableAndGC(flo, element, e.drawable, e.gc, &to.drawable, &to.gc)) {
        return 0;
    }
    const bool plane = ElementType(element) == 34;
    const BandFormat &format = element->format[0];
    const std::uint32_t width = format.width;
    const int imageBits = plane ? 1 : static_cast<int>(format.stride);
    const std::uint64_t imagePitch = plane ? in->pitch : format.pitch / 8;
    const bool stippled = plane && to.gc->fillStyle == FillStippled;
    ScreenRec *screen = to.drawable->screen;
    PixmapRecord *bitmap = nullptr;
    GCRecord *scratch = nullptr;
    std::uint32_t savedFill = to.gc->fillStyle;
    if (stippled) {
        scratch = GetScratchGC(1, screen);
        bitmap = scratch != nullptr ? screen->CreatePixmap(screen, static_cast<int>(width), 64, 1)
                                    : nullptr;
        if (bitmap == nullptr) {
            if (scratch != nullptr) {
                FreeScratchGC(scratch);
            }
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        const std::uint32_t colours[2] = {1, 0};
        (void)ChangeGC(scratch, GCForeground | GCBackground, colours);
        const std::uint32_t solid = FillSolid;
        (void)ChangeGC(to.gc, GCFillStyle, &solid);
    }
    const ImageOrder order = ServerImageOrder();
    bool ok = true;
    while (ok && CurrentSourceLine(flo, rt, in) != nullptr) {
        DataStrip *strip = in->strip;
        const std::uint32_t first = in->current;
        const std::uint32_t lines = strip->end + 1 - first;
        std::uint8_t *image = in->data;
        if (own->direct == 0) {
            image = ScratchBuffer(flo, element, &own->buffer, &own->bufferSize, imagePitch * lines);
            if (image == nullptr) {
                ok = false;
                break;
            }
            std::memset(image, 0, imagePitch * lines);
            for (std::uint32_t i = 0; i < lines; ++i) {
                CanonicalLineToImage(in->data + std::uint64_t{i} * in->pitch,
                                     image + i * imagePitch, width, static_cast<int>(format.stride),
                                     imageBits, order);
            }
        }
        if (stippled) {
            ok = PushPlaneSlices(to, image, width, lines, imagePitch, first, bitmap, scratch);
        } else {
            const int depth = plane ? 1 : to.drawable->depth;
            const int kind = !plane ? static_cast<int>(ZPixmapFormat)
                             : to.drawable->type == DRAWABLE_PIXMAP && to.drawable->depth == 1
                                 ? static_cast<int>(XYPixmapFormat)
                                 : XYBitmapFormat;
            if (to.gc->serialNumber != to.drawable->serialNumber) {
                ValidateGC(to.drawable, to.gc);
            }
            to.gc->ops->PutImage(to.drawable, to.gc, depth, to.x, to.y + static_cast<int>(first),
                                 static_cast<int>(width), static_cast<int>(lines), 0, kind, image);
        }
        in->current = strip->end + 1;
        in->data = nullptr;
    }
    flo->stripVec->freeInput(flo, rt, in);
    if (stippled) {
        (void)ChangeGC(to.gc, GCFillStyle, &savedFill);
        ValidateGC(to.drawable, to.gc);
        (void)screen->DestroyPixmap(bitmap);
        FreeScratchGC(scratch);
    }
    return ok && !FloError(flo) ? 1 : 0;
}

int ResetExportDrawable(PhotofloPtr, ElementPtr element) {
    auto *own = static_cast<DrawableExportState *>(element->runtime->privateArea);
    own->buffer = static_cast<std::uint8_t *>(XieFree(own->buffer));
    own->bufferSize = 0;
    ResetReceptors(element);
    return 1;
}

} // namespace

constexpr ElementOps ImportDrawableVector =
    ElementVector(CreateWithArea<DrawableImportState>, InitImportDrawable, ActivateImportDrawable,
                  ResetImportDrawable);

constexpr ElementOps ExportDrawableVector =
    ElementVector(CreateWithArea<DrawableExportState>, InitExportDrawable, ActivateExportDrawable,
                  ResetExportDrawable);
