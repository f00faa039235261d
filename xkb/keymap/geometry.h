// The physical description of a keyboard: properties, colours, key shapes, sections with rows
// of keys, doodads, overlays and key aliases, with the operations that reserve room, add
// elements and release a geometry. Every array has a count (in use) and a room (allocated).
#pragma once

#include <cstdint>

#include "core/resources/atom.h"
#include "xkb/keymap/keyboard.h"

// Geometry components.
constexpr unsigned XKB_GEOM_PROPERTIES_MASK = 0x01;
constexpr unsigned XKB_GEOM_COLORS_MASK = 0x02;
constexpr unsigned XKB_GEOM_SHAPES_MASK = 0x04;
constexpr unsigned XKB_GEOM_SECTIONS_MASK = 0x08;
constexpr unsigned XKB_GEOM_DOODADS_MASK = 0x10;
constexpr unsigned XKB_GEOM_KEY_ALIASES_MASK = 0x20;
constexpr unsigned XKB_GEOM_ALL_MASK = 0x3f;

// Doodad kinds are the protocol's (XKB_OUTLINE_DOODAD ...).

struct XkbGeometryProperty {
    char *name;  // owned
    char *value; // owned
};

struct XkbGeometryColor {
    std::uint32_t pixel;
    char *spec; // owned
};

struct XkbGeometryPoint {
    std::int16_t x;
    std::int16_t y;
};

struct XkbGeometryBounds {
    std::int16_t x1;
    std::int16_t y1;
    std::int16_t x2;
    std::int16_t y2;
};

struct XkbGeometryOutline {
    std::uint16_t numPoints;
    std::uint16_t szPoints;
    std::uint16_t cornerRadius;
    XkbGeometryPoint *points;
};

struct XkbGeometryShape {
    Atom name;
    std::uint16_t numOutlines;
    std::uint16_t szOutlines;
    XkbGeometryOutline *outlines;
    XkbGeometryOutline *approx;  // one of outlines, or null
    XkbGeometryOutline *primary; // one of outlines, or null
    XkbGeometryBounds bounds;
};

struct XkbGeometryKey {
    XkbKeyName name;
    std::int16_t gap;
    std::uint8_t shapeIndex;
    std::uint8_t colorIndex;
};

struct XkbGeometryRow {
    std::int16_t top;
    std::int16_t left;
    std::uint16_t numKeys;
    std::uint16_t szKeys;
    std::uint32_t vertical;
    XkbGeometryKey *keys;
    XkbGeometryBounds bounds;
};

struct XkbGeometryDoodad {
    Atom name;
    std::uint8_t type; // XKB_*_DOODAD
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::int16_t angle;
    // By kind: shape (outline, solid): colorIndex, shapeIndex; text: width, height,
    // colorIndex, text, font; indicator: shapeIndex, onColorIndex, offColorIndex; logo:
    // colorIndex, shapeIndex, logoName.
    std::uint16_t colorIndex;
    std::uint16_t shapeIndex;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t onColorIndex;
    std::uint16_t offColorIndex;
    char *text;     // owned; text doodads
    char *font;     // owned; text doodads
    char *logoName; // owned; logo doodads
};

struct XkbGeometryOverlayKey {
    XkbKeyName over;
    XkbKeyName under;
};

struct XkbGeometryOverlayRow {
    std::uint16_t rowUnder; // index of the covered row in the covered section
    std::uint16_t numKeys;
    std::uint16_t szKeys;
    XkbGeometryOverlayKey *keys;
};

struct XkbGeometrySection;

struct XkbGeometryOverlay {
    Atom name;
    XkbGeometrySection *sectionUnder; // not owned
    std::uint16_t numRows;
    std::uint16_t szRows;
    XkbGeometryOverlayRow *rows;
    XkbGeometryBounds *bounds; // null
};

struct XkbGeometrySection {
    Atom name;
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::uint16_t width;
    std::uint16_t height;
    std::int16_t angle;
    std::uint16_t numRows;
    std::uint16_t numDoodads;
    std::uint16_t numOverlays;
    std::uint16_t szRows;
    std::uint16_t szDoodads;
    std::uint16_t szOverlays;
    XkbGeometryRow *rows;
    XkbGeometryDoodad *doodads;
    XkbGeometryBounds bounds;
    XkbGeometryOverlay *overlays;
};

struct XkbGeometry {
    Atom name;
    std::uint16_t widthMM;
    std::uint16_t heightMM;
    char *labelFont;              // owned
    XkbGeometryColor *labelColor; // an entry of colors, or null
    XkbGeometryColor *baseColor;  // an entry of colors, or null
    std::uint16_t szProperties;
    std::uint16_t szColors;
    std::uint16_t szShapes;
    std::uint16_t szSections;
    std::uint16_t szDoodads;
    std::uint16_t szKeyAliases;
    std::uint16_t numProperties;
    std::uint16_t numColors;
    std::uint16_t numShapes;
    std::uint16_t numSections;
    std::uint16_t numDoodads;
    std::uint16_t numKeyAliases;
    XkbGeometryProperty *properties;
    XkbGeometryColor *colors;
    XkbGeometryShape *shapes;
    XkbGeometrySection *sections;
    XkbGeometryDoodad *doodads;
    XkbKeyAlias *keyAliases;
};

struct XkbGeometrySizes {
    std::uint32_t which;
    std::uint16_t numProperties;
    std::uint16_t numColors;
    std::uint16_t numShapes;
    std::uint16_t numSections;
    std::uint16_t numDoodads;
    std::uint16_t numKeyAliases;
};

// Room for n more elements of size elementSize in *array (count and room are the array's).
[[nodiscard]] int XkbGeometryReserve(void **array, std::uint16_t *count, std::uint16_t *room, int n,
                                     std::size_t elementSize);
[[nodiscard]] int XkbAllocateGeometry(XkbKeyboard *d, const XkbGeometrySizes *sizes);
XkbGeometryProperty *XkbGeometryAddProperty(XkbGeometry *geom, const char *name, const char *value);
XkbGeometryColor *XkbGeometryAddColor(XkbGeometry *geom, const char *spec, std::uint32_t pixel);
XkbKeyAlias *XkbGeometryAddKeyAlias(XkbGeometry *geom, const char *aliasName, const char *realName);
XkbGeometryShape *XkbGeometryAddShape(XkbGeometry *geom, Atom name, int szOutlines);
XkbGeometryOutline *XkbShapeAddOutline(XkbGeometryShape *shape, int szPoints);
XkbGeometrySection *XkbGeometryAddSection(XkbGeometry *geom, Atom name, int szRows, int szDoodads,
                                          int szOverlays);
XkbGeometryRow *XkbSectionAddRow(XkbGeometrySection *section, int szKeys);
XkbGeometryKey *XkbRowAddKey(XkbGeometryRow *row);
XkbGeometryDoodad *XkbGeometryAddDoodad(XkbGeometry *geom, XkbGeometrySection *section, Atom name);
XkbGeometryOverlay *XkbSectionAddOverlay(XkbGeometrySection *section, Atom name, int szRows);
XkbGeometryOverlayRow *XkbOverlayAddRow(XkbGeometryOverlay *overlay, int rowUnder, int szKeys);
XkbGeometryOverlayKey *XkbOverlayRowAddKey(XkbGeometryOverlay *overlay, XkbGeometryOverlayRow *row,
                                           const char *over, const char *under);
// Null allowed; freeAll releases every component and the record.
void XkbReleaseGeometry(XkbGeometry *geom, unsigned which, bool freeAll);
