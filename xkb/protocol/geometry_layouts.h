// The wire layouts of GetGeometry and SetGeometry and of the geometry records their data is made
// of, field names as in the protocol's XML description. Strings travel as counted strings: a
// 16-bit length, the bytes, and padding to a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>

struct xkbGetGeometryReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad[2];
    std::uint32_t name;
};

struct xkbGetGeometryReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t name;
    std::uint8_t found;
    std::uint8_t pad;
    std::uint16_t widthMM;
    std::uint16_t heightMM;
    std::uint16_t nProperties;
    std::uint16_t nColors;
    std::uint16_t nShapes;
    std::uint16_t nSections;
    std::uint16_t nDoodads;
    std::uint16_t nKeyAliases;
    std::uint8_t baseColorNdx;
    std::uint8_t labelColorNdx;
};

// Followed by the label font, the properties, colours, shapes, sections, doodads and key
// aliases, in that order.
struct xkbSetGeometryReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t nShapes;
    std::uint8_t nSections;
    std::uint32_t name;
    std::uint16_t widthMM;
    std::uint16_t heightMM;
    std::uint16_t nProperties;
    std::uint16_t nColors;
    std::uint16_t nDoodads;
    std::uint16_t nKeyAliases;
    std::uint8_t baseColorNdx;
    std::uint8_t labelColorNdx;
    std::uint8_t pad[2];
};

struct xkbCountedStringHeader {
    std::uint16_t length;
};

struct xkbPointWireDesc {
    std::int16_t x;
    std::int16_t y;
};

// Followed by nPoints points.
struct xkbOutlineWireDesc {
    std::uint8_t nPoints;
    std::uint8_t cornerRadius;
    std::uint8_t pad[2];
};

// Followed by nOutlines outlines; an index of 255 names no outline.
struct xkbShapeWireDesc {
    std::uint32_t name;
    std::uint8_t nOutlines;
    std::uint8_t primaryNdx;
    std::uint8_t approxNdx;
    std::uint8_t pad;
};

// Followed by its rows (each with its keys), its doodads, then its overlays.
struct xkbSectionWireDesc {
    std::uint32_t name;
    std::int16_t top;
    std::int16_t left;
    std::uint16_t width;
    std::uint16_t height;
    std::int16_t angle;
    std::uint8_t priority;
    std::uint8_t nRows;
    std::uint8_t nDoodads;
    std::uint8_t nOverlays;
    std::uint8_t pad[2];
};

struct xkbRowWireDesc {
    std::int16_t top;
    std::int16_t left;
    std::uint8_t nKeys;
    std::uint8_t vertical;
    std::uint8_t pad[2];
};

struct xkbKeyWireDesc {
    char name[4];
    std::int16_t gap;
    std::uint8_t shapeNdx;
    std::uint8_t colorNdx;
};

// Followed by nRows overlay rows, each followed by its keys.
struct xkbOverlayWireDesc {
    std::uint32_t name;
    std::uint8_t nRows;
    std::uint8_t pad[3];
};

struct xkbOverlayRowWireDesc {
    std::uint8_t rowUnder;
    std::uint8_t nKeys;
    std::uint8_t pad[2];
};

struct xkbOverlayKeyWireDesc {
    char over[4];
    char under[4];
};

// The common part of every doodad.
struct xkbAnyDoodadWireDesc {
    std::uint32_t name;
    std::uint8_t type;
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::int16_t angle;
    std::uint8_t pad[8];
};

// Outline and solid doodads.
struct xkbShapeDoodadWireDesc {
    std::uint32_t name;
    std::uint8_t type;
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::int16_t angle;
    std::uint8_t colorNdx;
    std::uint8_t shapeNdx;
    std::uint8_t pad[6];
};

// Followed by its text and font strings.
struct xkbTextDoodadWireDesc {
    std::uint32_t name;
    std::uint8_t type;
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::int16_t angle;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t colorNdx;
    std::uint8_t pad[3];
};

struct xkbIndicatorDoodadWireDesc {
    std::uint32_t name;
    std::uint8_t type;
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::int16_t angle;
    std::uint8_t shapeNdx;
    std::uint8_t onColorNdx;
    std::uint8_t offColorNdx;
    std::uint8_t pad[5];
};

// Followed by its logo-name string.
struct xkbLogoDoodadWireDesc {
    std::uint32_t name;
    std::uint8_t type;
    std::uint8_t priority;
    std::int16_t top;
    std::int16_t left;
    std::int16_t angle;
    std::uint8_t colorNdx;
    std::uint8_t shapeNdx;
    std::uint8_t pad[6];
};

struct xkbKeyAliasWireDesc {
    char real[4];
    char alias[4];
};

static_assert(sizeof(xkbGetGeometryReq) == 12);
static_assert(sizeof(xkbGetGeometryReply) == 32);
static_assert(offsetof(xkbGetGeometryReply, baseColorNdx) == 30);
static_assert(sizeof(xkbSetGeometryReq) == 28);
static_assert(offsetof(xkbSetGeometryReq, name) == 8);
static_assert(offsetof(xkbSetGeometryReq, nKeyAliases) == 22);
static_assert(sizeof(xkbPointWireDesc) == 4);
static_assert(sizeof(xkbOutlineWireDesc) == 4);
static_assert(sizeof(xkbShapeWireDesc) == 8);
static_assert(sizeof(xkbSectionWireDesc) == 20);
static_assert(sizeof(xkbRowWireDesc) == 8);
static_assert(sizeof(xkbKeyWireDesc) == 8);
static_assert(sizeof(xkbOverlayWireDesc) == 8);
static_assert(sizeof(xkbOverlayRowWireDesc) == 4);
static_assert(sizeof(xkbOverlayKeyWireDesc) == 8);
static_assert(sizeof(xkbAnyDoodadWireDesc) == 20);
static_assert(sizeof(xkbShapeDoodadWireDesc) == 20);
static_assert(sizeof(xkbTextDoodadWireDesc) == 20);
static_assert(sizeof(xkbIndicatorDoodadWireDesc) == 20);
static_assert(sizeof(xkbLogoDoodadWireDesc) == 20);
static_assert(sizeof(xkbKeyAliasWireDesc) == 8);
