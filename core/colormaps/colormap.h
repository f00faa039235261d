// The colormap record and its cells. The behaviour is in core/colormaps/: creation,
// installation and notification (colormap_ops.h), allocation, freeing and storing
// (color_alloc.h), the requests (colormap_requests.h).
#pragma once

#include <cstdint>

#include "core/client.h"
#include "wire/xproto_constants.h" // visual classes (StaticGray ...), DoRed/DoGreen/DoBlue

struct ScreenRec;
struct Visual;

using Pixel = std::uint32_t;

// Visual classes (Visual::visualClass) are the protocol's: bit 0 set, the colormap's cells are
// writable.

// Flag bits of ColormapRecord::flags.
constexpr std::uint16_t IsDefault = 1;
constexpr std::uint16_t AllAllocated = 2;
constexpr std::uint16_t BeingCreated = 4;

// One component shared by the writable cells that AllocColorPlanes makes: the value and the
// number of cells that point at it.
struct SharedColor {
    std::uint16_t color;
    std::int16_t refcnt;
};

// One colour cell. refcnt: 0 free, -1 writable cell of one client (AllocatedWritable), -2
// temporary (AllocatedTemporary), above 0 the number of read-only references. A shared cell
// reads its components through three SharedColor records; any other cell holds them itself.
struct ColorEntry {
    union {
        struct {
            std::uint16_t red;
            std::uint16_t green;
            std::uint16_t blue;
        } local;
        struct {
            SharedColor *red;
            SharedColor *green;
            SharedColor *blue;
        } shco;
    } co;
    std::int16_t refcnt;
    bool fShared;
};

constexpr std::int16_t AllocatedWritable = -1;
constexpr std::int16_t AllocatedTemporary = -2;

// One colour definition of a store or a query: the pixel, 16-bit components and which of them
// count (DoRed, DoGreen, DoBlue).
struct ColorItem {
    std::uint32_t pixel;
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
    std::uint8_t flags;
    std::uint8_t pad;
};

// Which table (or component) an operation works on: the one table of the one-table classes
// (all three components), or one channel's table of TrueColor and DirectColor.
enum class ColorChannel { Single, Red, Green, Blue };

struct ColormapRecord {
    Visual *visual;
    std::int16_t colormapClass; // the visual's class; bit 0 set: dynamic (writable)
    XID id;
    ScreenRec *screen;
    std::uint16_t flags;   // IsDefault, AllAllocated, BeingCreated
    std::uint32_t freeRed; // free cells per table (freeRed only for one table)
    std::uint32_t freeGreen;
    std::uint32_t freeBlue;
    // The record, its cells, the list-pointer arrays and the count arrays are one block; the
    // per-client lists are separate ServerAlloc blocks.
    int *numPixelsRed; // MAXCLIENTS counts, by client index
    int *numPixelsGreen;
    int *numPixelsBlue;
    Pixel **clientPixelsRed; // MAXCLIENTS pixel lists (table indexes), by client index
    Pixel **clientPixelsGreen;
    Pixel **clientPixelsBlue;
    ColorEntry *red; // cells; the one-table classes use red only
    ColorEntry *green;
    ColorEntry *blue;
    std::uint32_t devPriv; // the device layer's word
    void **devPrivates;    // colormap private slots; null while none is registered
};
