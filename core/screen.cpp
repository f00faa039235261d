#include "core/screen.h"

#include "core/assert.h"
#include "core/resources/privates.h"
#include "core/windows/window.h"
#include "os/alloc.h"

ScreenInfoRec ScreenInfo = {};
WindowRecord **RootWindowTable = nullptr;
unsigned long ServerGeneration = 0;
PaddingInfo PixmapPadTable[33];

namespace {

// Indexes of the answer table's rows and columns.
int BitsPerPixelIndex(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    case 16:
        return 3;
    case 24:
        return 4;
    case 32:
        return 5;
    default:
        return -1;
    }
}

int ScanlinePadIndex(int pad) {
    switch (pad) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 32:
        return 2;
    case 64:
        return 3;
    default:
        return -1;
    }
}

// log2 of the pixels per pad unit, by bits per pixel and scanline pad.
constexpr int kPadShift[6][4] = {
    {3,  4,  5, 6},
    {1,  2,  3, 4},
    {0,  1,  2, 3},
    {-1, 0,  1, 2},
    {-1, -1, 0, 1},
    {-1, -1, 0, 1},
};

} // namespace

void SetPixmapPadding(int depth, int bitsPerPixel, int pad) {
    int row = BitsPerPixelIndex(bitsPerPixel);
    int column = ScanlinePadIndex(pad);
    TX_ASSERT(depth >= 1 && depth <= 32 && row >= 0 && column >= 0);
    PaddingInfo &entry = PixmapPadTable[depth];
    entry.padRoundUp = pad / bitsPerPixel - 1;
    entry.padPixelsLog2 = kPadShift[row][column];
    entry.padBytesLog2 = kPadShift[BitsPerPixelIndex(8)][column];
    entry.bitsPerPixel = bitsPerPixel;
    entry.scanlinePad = pad;
}

std::uint64_t PixmapBytePad(std::uint64_t width, int depth) {
    const PaddingInfo &entry = PixmapPadTable[depth];
    if (entry.bitsPerPixel == 24) {
        std::uint64_t pad = static_cast<std::uint64_t>(entry.scanlinePad);
        return (width * 24 + pad - 1) / pad * (pad / 8);
    }
    return ((width + static_cast<std::uint64_t>(entry.padRoundUp)) >> entry.padPixelsLog2)
           << entry.padBytesLog2;
}

int AddScreen(ScreenInitProc init, int argc, char **argv) {
    int index = ScreenInfo.numScreens;
    if (index >= MAXSCREENS) {
        return -1;
    }
    auto *screen = static_cast<ScreenRec *>(ServerAllocZeroed(sizeof(ScreenRec)));
    if (screen == nullptr) {
        return -1;
    }
    int privates = ScreenPrivateCount();
    if (privates > 0) {
        screen->devPrivates =
            static_cast<void **>(ServerAllocZeroed(static_cast<long>(sizeof(void *)) * privates));
        if (screen->devPrivates == nullptr) {
            ServerFree(screen);
            return -1;
        }
    }
    screen->index = index;
    screen->windowPrivateCount = 0;
    screen->windowPrivateSizes = nullptr;
    screen->totalWindowSize = sizeof(WindowRecord);
    screen->gcPrivateCount = 0;
    screen->gcPrivateSizes = nullptr;
    // The GC private area beyond the record (CreateGC adds the record's own size).
    screen->totalGCSize = 0;
    screen->ClipNotify = nullptr;
    screen->CreateScreenResources = nullptr;

    for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
        const PixmapFormatRec &format = ScreenInfo.formats[i];
        SetPixmapPadding(format.depth, format.bitsPerPixel, format.scanlinePad);
    }

    screen->scratchGCFlags = ~std::uint32_t{0};
    if (RootWindowTable != nullptr) {
        RootWindowTable[index] = nullptr;
    }
    ScreenInfo.screens[index] = screen;
    ++ScreenInfo.numScreens;
    if (!init(index, screen, argc, argv)) {
        FreeScreen(screen);
        --ScreenInfo.numScreens;
        ScreenInfo.screens[index] = nullptr;
        return -1;
    }
    TX_ASSERT(screen->CloseScreen != nullptr);
    return index;
}

void FreeScreen(ScreenRec *screen) {
    if (screen == nullptr) {
        return;
    }
    ServerFree(screen->windowPrivateSizes);
    ServerFree(screen->gcPrivateSizes);
    ServerFree(screen->devPrivates);
    ServerFree(screen);
}

bool CreateScratchPixmapsForScreen(int index) {
    ScreenInfo.screens[index]->ScratchPixmapSlot = nullptr;
    return true;
}

void FreeScratchPixmapsForScreen(int index) {
    ScreenRec *screen = ScreenInfo.screens[index];
    if (screen->ScratchPixmapSlot != nullptr) {
        // Nothing in this server fills the slot; a pixmap left there is destroyed whole.
        (void)screen->DestroyPixmap(screen->ScratchPixmapSlot);
        screen->ScratchPixmapSlot = nullptr;
    }
}
