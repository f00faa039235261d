#include "core/resources/privates.h"

#include <algorithm>
#include <climits>

#include "core/assert.h"
#include "core/client.h"
#include "core/colormaps/colormap.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "os/alloc.h"

std::size_t TotalClientSize = sizeof(ClientRec);

namespace {

// Data areas follow each other, so each is kept a multiple of what pointers and doubles need.
constexpr unsigned kPrivateAlignment = std::max(alignof(void *), alignof(double));

int clientPrivateIndexCount = 0;
int clientPrivateCount = 0; // length of clientPrivateSizes
unsigned *clientPrivateSizes = nullptr;
int screenPrivateCount = 0;
int windowPrivateIndexCount = 0;
int gcPrivateIndexCount = 0;
int colormapPrivateCount = 0;

// Grows sizes to index + 1 entries and raises the index's size to bytes, keeping total in step.
bool AllocatePrivateSize(unsigned *&sizes, int &count, std::size_t &total, int index,
                         unsigned bytes) {
    TX_ASSERT(index >= 0);
    if (bytes > UINT_MAX - (kPrivateAlignment - 1)) {
        return false;
    }
    bytes = (bytes + kPrivateAlignment - 1) / kPrivateAlignment * kPrivateAlignment;
    if (index >= count) {
        auto newCount = static_cast<std::size_t>(index) + 1;
        void *grown = ServerRealloc(sizes, static_cast<long>(newCount * sizeof(unsigned)));
        if (grown == nullptr) {
            return false;
        }
        sizes = static_cast<unsigned *>(grown);
        for (std::size_t i = static_cast<std::size_t>(count); i < newCount; ++i) {
            sizes[i] = 0;
        }
        total += (newCount - static_cast<std::size_t>(count)) * sizeof(void *);
        count = static_cast<int>(newCount);
    }
    if (bytes > sizes[index]) {
        total += bytes - sizes[index];
        sizes[index] = bytes;
    }
    return true;
}

// Grows a pointer array to count entries, the last one null. False leaves it as it was.
bool GrowPointerArray(void **&array, int count) {
    void *grown =
        ServerRealloc(array, static_cast<long>(count) * static_cast<long>(sizeof(void *)));
    if (grown == nullptr) {
        return false;
    }
    array = static_cast<void **>(grown);
    array[count - 1] = nullptr;
    return true;
}

} // namespace

void ResetClientPrivates() {
    clientPrivateIndexCount = 0;
    ServerFree(clientPrivateSizes);
    clientPrivateSizes = nullptr;
    clientPrivateCount = 0;
    TotalClientSize = sizeof(ClientRec);
}

void ResetScreenPrivates() {
    screenPrivateCount = 0;
}

void ResetWindowPrivates() {
    windowPrivateIndexCount = 0;
}

void ResetGCPrivates() {
    gcPrivateIndexCount = 0;
}

void ResetColormapPrivates() {
    colormapPrivateCount = 0;
}

int AllocateClientPrivateIndex() {
    return clientPrivateIndexCount++;
}

int AllocateWindowPrivateIndex() {
    return windowPrivateIndexCount++;
}

int AllocateGCPrivateIndex() {
    return gcPrivateIndexCount++;
}

bool AllocateClientPrivate(int index, unsigned bytes) {
    return AllocatePrivateSize(clientPrivateSizes, clientPrivateCount, TotalClientSize, index,
                               bytes);
}

bool AllocateWindowPrivate(ScreenRec *screen, int index, unsigned bytes) {
    return AllocatePrivateSize(screen->windowPrivateSizes, screen->windowPrivateCount,
                               screen->totalWindowSize, index, bytes);
}

bool AllocateGCPrivate(ScreenRec *screen, int index, unsigned bytes) {
    return AllocatePrivateSize(screen->gcPrivateSizes, screen->gcPrivateCount, screen->totalGCSize,
                               index, bytes);
}

int AllocateScreenPrivateIndex() {
    int index = screenPrivateCount++;
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        if (!GrowPointerArray(ScreenInfo.screens[i]->devPrivates, screenPrivateCount)) {
            --screenPrivateCount;
            return -1;
        }
    }
    return index;
}

int AllocateColormapPrivateIndex(ColormapPrivateInitProc init) {
    int index = colormapPrivateCount++;
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        auto *colormap = static_cast<ColormapRecord *>(
            LookupIDByType(ScreenInfo.screens[i]->defaultColormap, RT_COLORMAP));
        if (colormap == nullptr) {
            continue;
        }
        if (!GrowPointerArray(colormap->devPrivates, colormapPrivateCount) ||
            !init(colormap, index)) {
            --colormapPrivateCount;
            return -1;
        }
    }
    return index;
}

int ScreenPrivateCount() {
    return screenPrivateCount;
}

int ColormapPrivateCount() {
    return colormapPrivateCount;
}

std::span<const unsigned> ClientPrivateSizes() {
    return {clientPrivateSizes, static_cast<std::size_t>(clientPrivateCount)};
}

void **InitPrivateArea(void *area, std::span<const unsigned> sizes) {
    auto **pointers = static_cast<void **>(area);
    auto *data = reinterpret_cast<unsigned char *>(pointers + sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == 0) {
            pointers[i] = nullptr;
        } else {
            pointers[i] = data;
            data += sizes[i];
        }
    }
    return pointers;
}
