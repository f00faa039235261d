// The colormap record (fields only; colormap behaviour comes with the colormap code).
#pragma once

#include <cstdint>

#include "core/client.h"

struct ColorEntry;
struct ScreenRec;
struct Visual;

using Pixel = std::uint32_t;

// Visual classes (Visual::visualClass); bit 0 set: the colormap's cells are writable.
constexpr int StaticGray = 0;
constexpr int GrayScale = 1;
constexpr int StaticColor = 2;
constexpr int PseudoColor = 3;
constexpr int TrueColor = 4;
constexpr int DirectColor = 5;

// Flag bits of ColormapRecord::flags.
constexpr std::uint16_t IsDefault = 1;
constexpr std::uint16_t AllAllocated = 2;
constexpr std::uint16_t BeingCreated = 4;

struct ColormapRecord {
    Visual *visual;
    std::int16_t colormapClass; // the visual's class; bit 0 set: dynamic (writable)
    XID id;
    ScreenRec *screen;
    std::uint16_t flags;   // IsDefault, AllAllocated, BeingCreated
    std::uint32_t freeRed; // free cells per table (freeRed only for one table)
    std::uint32_t freeGreen;
    std::uint32_t freeBlue;
    int *numPixelsRed; // MAXCLIENTS counts, by client index
    int *numPixelsGreen;
    int *numPixelsBlue;
    Pixel **clientPixelsRed; // MAXCLIENTS pixel lists, by client index
    Pixel **clientPixelsGreen;
    Pixel **clientPixelsBlue;
    ColorEntry *red; // cells; the one-table classes use red only
    ColorEntry *green;
    ColorEntry *blue;
    std::uint32_t devPriv; // the device layer's word
    void **devPrivates;    // colormap private slots; null while none is registered
};
