// The DOUBLE-BUFFER back end that holds a window's back buffer as a pixmap of the screen, with
// a second pixmap of the same size for the Untouched swap action.
#pragma once

#include "extensions/dbe/dbe.h"

struct PixmapRecord;

// The back end's slot in each window record.
struct BackBufferPixmaps {
    PixmapRecord *backPixmap; // every back-buffer name of the window names it
    PixmapRecord *frontPixmap;
    BackBufferWindowPrivate *windowRecord;
};

// Sets the back end up for the screen: reserves its window slot, wraps PositionWindow and fills
// the screen record's operations. False when the slot cannot be reserved.
[[nodiscard]] bool DbePixmapInit(ScreenRec *screen, BackBufferScreenPrivate *priv);
