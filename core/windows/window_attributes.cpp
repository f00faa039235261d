// ChangeWindowAttributes, GetWindowAttributes and the event-mask change.
#include <bit>

#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap_ops.h"
#include "core/events/events.h"
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"

namespace {

// The window's background pixmap is released when the background stops being one.
void DropBackgroundPixmap(WindowRecord *window) {
    if (window->backgroundState == BackgroundPixmap) {
        ReleasePixmap(window->background.pixmap);
    }
}

void DropBorderPixmap(WindowRecord *window) {
    if (!window->borderIsPixel) {
        ReleasePixmap(window->border.pixmap);
    }
}

// A pixmap the window can use as background or border, with a reference held for the window:
// BadPixmap for an unknown id, BadMatch for another depth or screen (nothing held then).
int HoldWindowPixmap(WindowRecord *window, XID id, ClientPtr client, PixmapRecord **result) {
    auto *pixmap = static_cast<PixmapRecord *>(LookupIDByType(id, RT_PIXMAP));
    if (pixmap == nullptr) {
        client->errorValue = id;
        return BadPixmap;
    }
    const DrawableHeader *header = PixmapDrawable(pixmap);
    if (header->depth != window->drawable.depth || header->screen != window->drawable.screen) {
        return BadMatch;
    }
    HoldPixmap(pixmap);
    *result = pixmap;
    return Success;
}

// Gives every child of the window that inherits through it an optional record of its own, so
// that a change of the window's value leaves the child's value alone.
bool DetachInheritingChildren(WindowRecord *window, bool cursorOnly) {
    for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
        if (child->optional != nullptr || (cursorOnly && child->cursorIsNone)) {
            continue;
        }
        if (!MakeWindowOptional(child)) {
            return false;
        }
    }
    return true;
}

int SetColormapAttribute(WindowRecord *window, XID colormapId, ClientPtr client,
                         bool *checkOptional) {
    if (colormapId == CopyFromParent) {
        if (window->parent == nullptr) {
            return BadMatch;
        }
        XID inherited = 0;
        ClientPtr owner = LookupClient(window->drawable.id, client);
        if (owner != nullptr && window->parent->parent == nullptr) {
            inherited = AppGroupDefaultColormap(owner);
        }
        if (inherited == 0 && (window->optional == nullptr ||
                               window->optional->visual == WindowVisual(window->parent))) {
            inherited = WindowColormap(window->parent);
        }
        if (inherited == 0) {
            return BadMatch;
        }
        colormapId = inherited;
    }
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(colormapId, RT_COLORMAP));
    if (colormap == nullptr) {
        client->errorValue = colormapId;
        return BadColor;
    }
    if (colormap->visual == nullptr || colormap->visual->vid != WindowVisual(window) ||
        colormap->screen != window->drawable.screen) {
        return BadMatch;
    }
    if (colormapId == WindowColormap(window)) {
        return Success;
    }
    if (!DetachInheritingChildren(window, false) || !MakeWindowOptional(window)) {
        return BadAlloc;
    }
    window->optional->colormap = colormapId;
    for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
        if (child->optional != nullptr && child->optional->colormap == colormapId) {
            FreeWindowOptionalIfDefault(child);
        }
    }
    *checkOptional = true;

    ProtocolEvent event{};
    event.u.type = ColormapNotify;
    event.colormap.window = window->drawable.id;
    event.colormap.colormap = colormapId;
    event.colormap.isNew = 1;
    event.colormap.state = IsMapInstalled(colormapId, window) ? 1 : 0;
    DeliverEvents(window, &event, 1, nullptr);
    return Success;
}

int SetCursorAttribute(WindowRecord *window, XID cursorId, ClientPtr client, bool *checkOptional) {
    CursorRecord *cursor = nullptr;
    if (cursorId == 0) {
        cursor = window->parent == nullptr ? rootCursor : GetTopLevelNoneCursor(window);
    } else {
        cursor = static_cast<CursorRecord *>(LookupIDByType(cursorId, RT_CURSOR));
        if (cursor == nullptr) {
            client->errorValue = cursorId;
            return BadCursor;
        }
    }
    if (cursor == WindowCursor(window)) {
        return Success;
    }
    if (!DetachInheritingChildren(window, true)) {
        return BadAlloc;
    }
    CursorRecord *old = nullptr;
    if (cursor == nullptr) {
        if (window->optional != nullptr) {
            old = window->optional->cursor;
            window->optional->cursor = nullptr;
            *checkOptional = true;
        }
        window->cursorIsNone = 1;
    } else {
        if (!MakeWindowOptional(window)) {
            return BadAlloc;
        }
        old = window->optional->cursor;
        window->optional->cursor = cursor;
        HoldCursor(cursor);
        window->cursorIsNone = 0;
        for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
            if (child->optional != nullptr && child->optional->cursor == cursor) {
                FreeWindowOptionalIfDefault(child);
            }
        }
    }
    if (window->realized) {
        WindowHasNewCursor(window);
    }
    ReleaseCursor(old);
    return Success;
}

int SetSaveUnder(WindowRecord *window, bool value) {
    ScreenRec *screen = window->drawable.screen;
    if (window->parent == nullptr || value == static_cast<bool>(window->saveUnder) ||
        !window->viewable || screen->saveUnderSupport != SaveUnderThroughBackingStore) {
        window->saveUnder = value;
        return Success;
    }
    deltaSaveUndersViewable += value ? 1 : -1;
    window->saveUnder = value;
    // The window's own first layer child has the window as parent, so the bookkeeping
    // starts from the window in both cases.
    WindowRecord *start =
        window->firstChild != nullptr ? screen->FirstLayerChild(window)->parent : window;
    if (screen->ChangeSaveUnder(start, window->nextSib)) {
        screen->PostChangeSaveUnder(start, window->nextSib);
    }
    return Success;
}

} // namespace

int ChangeWindowAttributes(WindowRecord *window, std::uint32_t mask,
                           std::span<const std::uint32_t> values, ClientPtr client) {
    if (window->drawable.drawableClass == InputOnly && (mask & ~CWInputOnlyAttributes) != 0) {
        return BadMatch;
    }
    if (values.size() < static_cast<std::size_t>(std::popcount(mask))) {
        return BadLength;
    }
    ScreenRec *screen = window->drawable.screen;
    std::uint32_t applied = 0;
    bool checkOptional = false;
    bool borderRelative = false;
    int error = Success;
    std::size_t next = 0;
    std::uint32_t remaining = mask;

    while (remaining != 0 && error == Success) {
        std::uint32_t bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        applied |= bit;
        std::uint32_t value = values[next++];
        switch (bit) {
        case CWBackPixmap: {
            bool wasRelative = window->backgroundState == ParentRelative;
            if (value == 0 || value == ParentRelative) {
                if (value == ParentRelative && window->parent != nullptr &&
                    window->parent->drawable.depth != window->drawable.depth) {
                    error = BadMatch;
                    break;
                }
                DropBackgroundPixmap(window);
                if (window->parent == nullptr) {
                    // Out of pixmaps at run time is the client's failure, not the server's.
                    if (!MakeRootTile(window)) {
                        window->backgroundState = BackgroundNone;
                        error = BadAlloc;
                        break;
                    }
                } else {
                    window->backgroundState = value == 0 ? BackgroundNone : ParentRelative;
                    borderRelative = borderRelative || value == ParentRelative;
                }
            } else {
                PixmapRecord *pixmap = nullptr;
                error = HoldWindowPixmap(window, value, client, &pixmap);
                if (error != Success) {
                    break;
                }
                DropBackgroundPixmap(window);
                window->backgroundState = BackgroundPixmap;
                window->background.pixmap = pixmap;
            }
            borderRelative = borderRelative || wasRelative;
            break;
        }
        case CWBackPixel:
            borderRelative = borderRelative || window->backgroundState == ParentRelative;
            DropBackgroundPixmap(window);
            window->backgroundState = BackgroundPixel;
            window->background.pixel = value;
            applied &= ~CWBackPixmap;
            break;
        case CWBorderPixmap:
            if (value == CopyFromParent) {
                WindowRecord *parent = window->parent;
                if (parent == nullptr || parent->drawable.depth != window->drawable.depth) {
                    error = BadMatch;
                    break;
                }
                if (!parent->borderIsPixel) {
                    HoldPixmap(parent->border.pixmap);
                }
                DropBorderPixmap(window);
                window->borderIsPixel = parent->borderIsPixel;
                window->border = parent->border;
                if (parent->borderIsPixel) {
                    applied = (applied & ~CWBorderPixmap) | CWBorderPixel;
                }
            } else {
                PixmapRecord *pixmap = nullptr;
                error = HoldWindowPixmap(window, value, client, &pixmap);
                if (error != Success) {
                    break;
                }
                DropBorderPixmap(window);
                window->borderIsPixel = 0;
                window->border.pixmap = pixmap;
            }
            break;
        case CWBorderPixel:
            DropBorderPixmap(window);
            window->borderIsPixel = 1;
            window->border.pixel = value;
            applied &= ~CWBorderPixmap;
            break;
        case CWBitGravity:
        case CWWinGravity:
            if (value > StaticGravity) {
                client->errorValue = value;
                error = BadValue;
                break;
            }
            if (bit == CWBitGravity) {
                window->bitGravity = value;
            } else {
                window->winGravity = value;
            }
            break;
        case CWBackingStore:
            if (value > Always) {
                client->errorValue = value;
                error = BadValue;
                break;
            }
            window->backingStore = value;
            window->forcedBS = 0;
            break;
        case CWBackingPlanes:
        case CWBackingPixel: {
            std::uint32_t byDefault = bit == CWBackingPlanes ? ~std::uint32_t{0} : 0;
            if (window->optional == nullptr && value == byDefault) {
                break;
            }
            if (!MakeWindowOptional(window)) {
                error = BadAlloc;
                break;
            }
            if (bit == CWBackingPlanes) {
                window->optional->backingBitPlanes = value;
            } else {
                window->optional->backingPixel = value;
            }
            checkOptional = checkOptional || value == byDefault;
            break;
        }
        case CWOverrideRedirect:
        case CWSaveUnder:
            if (value > 1) {
                client->errorValue = value;
                error = BadValue;
                break;
            }
            if (bit == CWOverrideRedirect) {
                window->overrideRedirect = value;
            } else {
                error = SetSaveUnder(window, value != 0);
            }
            break;
        case CWEventMask:
            error = SelectWindowEvents(window, client, value);
            checkOptional = true;
            break;
        case CWDontPropagate:
            error = SetDontPropagateMask(window, client, value, &checkOptional);
            break;
        case CWColormap:
            error = SetColormapAttribute(window, value, client, &checkOptional);
            break;
        case CWCursor:
            error = SetCursorAttribute(window, value, client, &checkOptional);
            break;
        default:
            client->errorValue = mask;
            error = BadValue;
            break;
        }
    }

    if (checkOptional) {
        FreeWindowOptionalIfDefault(window);
    }
    screen->ScreenChangeWindowAttributes(window, applied);
    if (((applied & (CWBorderPixel | CWBorderPixmap)) != 0 || borderRelative) && window->viewable &&
        HasBorder(window)) {
        Region exposed;
        RegionInitInPlace(&exposed, nullptr, 1);
        RegionSubtraction(&exposed, &window->borderClip, &window->winSize);
        screen->PaintWindowBorder(window, &exposed, 1);
        RegionUninit(&exposed);
    }
    return error;
}

void GetWindowAttributes(WindowRecord *window, ClientPtr client, xGetWindowAttributesReply *reply) {
    reply->type = 1;
    reply->backingStore =
        window->forcedBS && window->backingStore != Always ? NotUseful : window->backingStore;
    reply->length = 3;
    reply->visualID = WindowVisual(window);
    reply->c_class = window->drawable.drawableClass;
    reply->bitGravity = static_cast<std::uint8_t>(window->bitGravity);
    reply->winGravity = static_cast<std::uint8_t>(window->winGravity);
    reply->backingBitPlanes =
        window->optional != nullptr ? window->optional->backingBitPlanes : ~std::uint32_t{0};
    reply->backingPixel = window->optional != nullptr ? window->optional->backingPixel : 0;
    reply->saveUnder = static_cast<std::uint8_t>(window->saveUnder);
    reply->colormap = WindowColormap(window);
    reply->mapInstalled = reply->colormap != 0 && IsMapInstalled(reply->colormap, window) ? 1 : 0;
    if (!window->mapped) {
        reply->mapState = IsUnmapped;
    } else if (window->realized) {
        reply->mapState = IsViewable;
    } else {
        reply->mapState = IsUnviewable;
    }
    reply->override = static_cast<std::uint8_t>(window->overrideRedirect);
    reply->allEventMasks = WindowAllEventMasks(window);
    reply->yourEventMask = GetClientEventMask(window, client);
    reply->doNotPropagateMask = static_cast<std::uint16_t>(WindowDontPropagateMask(window));
    reply->pad = 0;
}

int SelectWindowEvents(WindowRecord *window, ClientPtr client, std::uint32_t mask) {
    if (window->parent == nullptr && (mask & SubstructureRedirectMask) != 0) {
        XWindowManagerStarted(window, mask, client);
    }
    return SetWindowEventMask(window, client, mask);
}
