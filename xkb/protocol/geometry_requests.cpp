// GetGeometry and SetGeometry. The reply is sized once and written into a buffer of exactly
// that size (a disagreement sends nothing); SetGeometry builds a whole new geometry from the
// request, read strictly inside the request's length, and swaps it in only when every part
// was good, so a failure leaves the keyboard's geometry as it was.
#include "xkb/protocol/geometry_requests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "os/alloc.h"
#include "os/log.h"
#include "xkb/keymap/device.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/init.h"
#include "xkb/keymap/library.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"
#include "wire/xkb.h"
#include "xkb/protocol/wire_writer.h"

namespace {

using namespace xkb_io;

constexpr std::uint8_t kNoOutline = 255;
constexpr std::uint16_t kGeometryNameChanged = 0x0002;
constexpr std::uint16_t kGeometryChanged = 0x02;

// Packed error value (c, x, y, z).
std::uint32_t Packed4(unsigned code, unsigned x, unsigned y, unsigned z) {
    return (code << 24) | ((x & 0xff) << 16) | ((y & 0xff) << 8) | (z & 0xff);
}

// Counts that travel in 8 bits on the wire; the sizer and the writer both use this.
std::uint8_t Count8(unsigned n) {
    return static_cast<std::uint8_t>(std::min(n, 255u));
}

std::uint16_t StringLength(const char *text) {
    return text == nullptr
               ? 0
               : static_cast<std::uint16_t>(std::min<std::size_t>(std::strlen(text), 0xffff));
}

std::uint64_t StringSize(const char *text) {
    return (2u + StringLength(text) + 3u) & ~std::uint64_t{3};
}

// Sizing.

std::uint64_t ShapeSize(const XkbGeometryShape &shape) {
    std::uint64_t size = sizeof(wire::xkb::Shape);
    for (unsigned o = 0; o < Count8(shape.numOutlines); ++o) {
        size += sizeof(wire::xkb::Outline) +
                Count8(shape.outlines[o].numPoints) * sizeof(wire::xproto::POINT);
    }
    return size;
}

std::uint64_t DoodadSize(const XkbGeometryDoodad &doodad) {
    std::uint64_t size = sizeof(wire::xkb::CommonDoodad);
    if (doodad.type == XKB_TEXT_DOODAD) {
        size += StringSize(doodad.text) + StringSize(doodad.font);
    } else if (doodad.type == XKB_LOGO_DOODAD) {
        size += StringSize(doodad.logoName);
    }
    return size;
}

std::uint64_t SectionSize(const XkbGeometrySection &section) {
    std::uint64_t size = sizeof(wire::xkb::Section);
    for (unsigned r = 0; r < Count8(section.numRows); ++r) {
        size += sizeof(wire::xkb::Row) +
                Count8(section.rows[r].numKeys) * std::uint64_t{sizeof(wire::xkb::Key)};
    }
    for (unsigned i = 0; i < Count8(section.numDoodads); ++i) {
        size += DoodadSize(section.doodads[i]);
    }
    for (unsigned o = 0; o < Count8(section.numOverlays); ++o) {
        const XkbGeometryOverlay &overlay = section.overlays[o];
        size += sizeof(wire::xkb::Overlay);
        for (unsigned r = 0; r < Count8(overlay.numRows); ++r) {
            size += sizeof(wire::xkb::OverlayRow) +
                    Count8(overlay.rows[r].numKeys) * std::uint64_t{sizeof(wire::xkb::OverlayKey)};
        }
    }
    return size;
}

std::uint64_t GeometryDataSize(const XkbGeometry &g) {
    std::uint64_t size = StringSize(g.labelFont);
    for (int i = 0; i < g.numProperties; ++i) {
        size += StringSize(g.properties[i].name) + StringSize(g.properties[i].value);
    }
    for (int i = 0; i < g.numColors; ++i) {
        size += StringSize(g.colors[i].spec);
    }
    for (int i = 0; i < g.numShapes; ++i) {
        size += ShapeSize(g.shapes[i]);
    }
    for (int i = 0; i < g.numSections; ++i) {
        size += SectionSize(g.sections[i]);
    }
    for (int i = 0; i < g.numDoodads; ++i) {
        size += DoodadSize(g.doodads[i]);
    }
    size += g.numKeyAliases * std::uint64_t{sizeof(wire::xkb::KeyAlias)};
    return size;
}

// Writing.

// Puts one wire record, in the client's byte order, through its layout.
template <typename Wire> void PutWire(WireWriter &out, Wire wire, bool swap) {
    if (swap) {
        Wire::Swap(&wire);
    }
    out.Put(wire);
}

void WriteString(WireWriter &out, const char *text, bool swap) {
    wire::xkb::CountedString16 header{StringLength(text)};
    const std::uint16_t length = header.length;
    PutWire(out, header, swap);
    out.Bytes(text, length);
    out.Pad(StringSize(text) - 2 - length);
}

void WriteShape(WireWriter &out, const XkbGeometryShape &shape, bool swap) {
    auto indexOf = [&shape](const XkbGeometryOutline *o) -> std::uint8_t {
        if (o == nullptr) {
            return kNoOutline;
        }
        const long index = o - shape.outlines;
        return index >= 0 && index < Count8(shape.numOutlines) && index < kNoOutline
                   ? static_cast<std::uint8_t>(index)
                   : kNoOutline;
    };
    wire::xkb::Shape wire{};
    wire.name = shape.name;
    wire.nOutlines = Count8(shape.numOutlines);
    wire.primaryNdx = indexOf(shape.primary);
    wire.approxNdx = indexOf(shape.approx);
    PutWire(out, wire, swap);
    for (unsigned o = 0; o < Count8(shape.numOutlines); ++o) {
        const XkbGeometryOutline &outline = shape.outlines[o];
        wire::xkb::Outline head{};
        head.nPoints = Count8(outline.numPoints);
        head.cornerRadius = static_cast<std::uint8_t>(outline.cornerRadius);
        out.Put(head);
        for (unsigned p = 0; p < head.nPoints; ++p) {
            wire::xproto::POINT point{outline.points[p].x, outline.points[p].y};
            PutWire(out, point, swap);
        }
    }
}

// A shape or logo doodad's fixed part: the common part, then its colour and shape indices.
template <typename Wire>
void PutColorAndShape(WireWriter &out, const wire::xkb::CommonDoodad &any,
                      const XkbGeometryDoodad &d, bool swap) {
    Wire wire{};
    std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
    wire.colorNdx = static_cast<std::uint8_t>(d.colorIndex);
    wire.shapeNdx = static_cast<std::uint8_t>(d.shapeIndex);
    PutWire(out, wire, swap);
}

// Writes the doodads; the end is the writer's position.
void XkbWriteGeomDoodads(WireWriter &out, unsigned count, const XkbGeometryDoodad *doodads,
                         bool swap) {
    for (unsigned i = 0; i < count; ++i) {
        const XkbGeometryDoodad &d = doodads[i];
        wire::xkb::CommonDoodad any{};
        any.name = d.name;
        any.type = d.type;
        any.priority = d.priority;
        any.top = d.top;
        any.left = d.left;
        if (d.type != XKB_INDICATOR_DOODAD) {
            any.angle = d.angle;
        }
        // Each kind's layout starts with the common part and is swapped as a whole.
        switch (d.type) {
        case XKB_OUTLINE_DOODAD:
        case XKB_SOLID_DOODAD:
            PutColorAndShape<wire::xkb::ShapeDoodad>(out, any, d, swap);
            break;
        case XKB_TEXT_DOODAD: {
            wire::xkb::TextDoodad wire{};
            std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
            wire.width = d.width;
            wire.height = d.height;
            wire.colorNdx = static_cast<std::uint8_t>(d.colorIndex);
            PutWire(out, wire, swap);
            WriteString(out, d.text, swap);
            WriteString(out, d.font, swap);
            break;
        }
        case XKB_INDICATOR_DOODAD: {
            wire::xkb::IndicatorDoodad wire{};
            std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
            wire.shapeNdx = static_cast<std::uint8_t>(d.shapeIndex);
            wire.onColorNdx = static_cast<std::uint8_t>(d.onColorIndex);
            wire.offColorNdx = static_cast<std::uint8_t>(d.offColorIndex);
            PutWire(out, wire, swap);
            break;
        }
        case XKB_LOGO_DOODAD:
            PutColorAndShape<wire::xkb::LogoDoodad>(out, any, d, swap);
            WriteString(out, d.logoName, swap);
            break;
        default:
            LogPrintf("Unknown doodad type %d in XkbWriteGeomDoodads\n", d.type);
            LogPrintf("Ignored\n");
            PutWire(out, any, swap);
            break;
        }
    }
}

void XkbWriteGeomSections(WireWriter &out, const XkbGeometry &geom, bool swap) {
    for (int s = 0; s < geom.numSections; ++s) {
        const XkbGeometrySection &section = geom.sections[s];
        wire::xkb::Section wire{};
        wire.name = section.name;
        wire.top = section.top;
        wire.left = section.left;
        wire.width = section.width;
        wire.height = section.height;
        wire.angle = section.angle;
        wire.priority = section.priority;
        wire.nRows = Count8(section.numRows);
        wire.nDoodads = Count8(section.numDoodads);
        wire.nOverlays = Count8(section.numOverlays);
        PutWire(out, wire, swap);
        for (unsigned r = 0; r < Count8(section.numRows); ++r) {
            const XkbGeometryRow &row = section.rows[r];
            wire::xkb::Row rowWire{};
            rowWire.top = row.top;
            rowWire.left = row.left;
            rowWire.nKeys = Count8(row.numKeys);
            rowWire.vertical = row.vertical != 0 ? 1 : 0;
            PutWire(out, rowWire, swap);
            for (unsigned k = 0; k < rowWire.nKeys; ++k) {
                const XkbGeometryKey &key = row.keys[k];
                wire::xkb::Key keyWire{};
                std::memcpy(keyWire.name, key.name.name, sizeof keyWire.name);
                keyWire.gap = key.gap;
                keyWire.shapeNdx = key.shapeIndex;
                keyWire.colorNdx = key.colorIndex;
                PutWire(out, keyWire, swap);
            }
        }
        XkbWriteGeomDoodads(out, Count8(section.numDoodads), section.doodads, swap);
        for (unsigned o = 0; o < Count8(section.numOverlays); ++o) {
            const XkbGeometryOverlay &overlay = section.overlays[o];
            wire::xkb::Overlay overlayWire{};
            overlayWire.name = overlay.name;
            overlayWire.nRows = Count8(overlay.numRows);
            PutWire(out, overlayWire, swap);
            for (unsigned r = 0; r < overlayWire.nRows; ++r) {
                const XkbGeometryOverlayRow &row = overlay.rows[r];
                wire::xkb::OverlayRow rowWire{};
                rowWire.rowUnder = Count8(row.rowUnder);
                rowWire.nKeys = Count8(row.numKeys);
                out.Put(rowWire);
                for (unsigned k = 0; k < rowWire.nKeys; ++k) {
                    wire::xkb::OverlayKey keyWire{};
                    std::memcpy(keyWire.over, row.keys[k].over.name, sizeof keyWire.over);
                    std::memcpy(keyWire.under, row.keys[k].under.name, sizeof keyWire.under);
                    out.Put(keyWire);
                }
            }
        }
    }
}

} // namespace

void XkbSizeGeometryReply(const XkbGeometry *geom, wire::xkb::GetGeometryReply *reply, Atom name) {
    reply->length = 0;
    reply->name = name;
    reply->found = 0;
    reply->widthMM = reply->heightMM = 0;
    reply->nProperties = reply->nColors = reply->nShapes = 0;
    reply->nSections = reply->nDoodads = reply->nKeyAliases = 0;
    reply->baseColorNdx = reply->labelColorNdx = 0;
    if (geom == nullptr) {
        return;
    }
    reply->found = 1;
    reply->name = geom->name;
    reply->widthMM = geom->widthMM;
    reply->heightMM = geom->heightMM;
    reply->nProperties = geom->numProperties;
    reply->nColors = geom->numColors;
    reply->nShapes = geom->numShapes;
    reply->nSections = geom->numSections;
    reply->nDoodads = geom->numDoodads;
    reply->nKeyAliases = geom->numKeyAliases;
    auto indexOf = [geom](const XkbGeometryColor *c) -> std::uint8_t {
        const long index = c != nullptr ? c - geom->colors : 0;
        return index >= 0 && index < geom->numColors ? Count8(static_cast<unsigned>(index)) : 0;
    };
    reply->baseColorNdx = indexOf(geom->baseColor);
    reply->labelColorNdx = indexOf(geom->labelColor);
    // Kept in 32 bits of units; a geometry beyond that cannot be sent (the writer refuses).
    const std::uint64_t units = (GeometryDataSize(*geom) + 3) / 4;
    reply->length = static_cast<std::uint32_t>(std::min<std::uint64_t>(units, 0xffffffffu));
}

int XkbSendGeometry(ClientPtr client, XkbGeometry *geom, wire::xkb::GetGeometryReply *reply,
                    bool freeAfter) {
    std::uint8_t *data = nullptr;
    const std::uint64_t bytes = std::uint64_t{reply->length} * 4;
    int status = Success;
    if (geom != nullptr && bytes != 0) {
        data = bytes <= 0x7fffffff
                   ? static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(bytes)))
                   : nullptr;
        if (data == nullptr) {
            status = BadAlloc;
        } else {
            const bool swap = client->swapped;
            WireWriter out(data, bytes);
            WriteString(out, geom->labelFont, swap);
            for (int i = 0; i < geom->numProperties; ++i) {
                WriteString(out, geom->properties[i].name, swap);
                WriteString(out, geom->properties[i].value, swap);
            }
            for (int i = 0; i < geom->numColors; ++i) {
                WriteString(out, geom->colors[i].spec, swap);
            }
            for (int i = 0; i < geom->numShapes; ++i) {
                WriteShape(out, geom->shapes[i], swap);
            }
            XkbWriteGeomSections(out, *geom, swap);
            XkbWriteGeomDoodads(out, geom->numDoodads, geom->doodads, swap);
            for (int i = 0; i < geom->numKeyAliases; ++i) {
                wire::xkb::KeyAlias alias{};
                std::memcpy(alias.real, geom->keyAliases[i].real, sizeof alias.real);
                std::memcpy(alias.alias, geom->keyAliases[i].alias, sizeof alias.alias);
                out.Put(alias);
            }
            if (out.Overrun() || out.Written() != bytes) {
                LogPrintf("BOGUS LENGTH in XkbSendGeometry, expected %d, got %d\n",
                          static_cast<int>(bytes), static_cast<int>(out.Written()));
                status = BadImplementation;
            }
        }
    }
    if (status == Success) {
        const std::uint32_t length = reply->length;
        WriteFixedReply(client, reply);
        if (data != nullptr && length != 0) {
            WriteReply(client, data, static_cast<std::size_t>(length) * 4);
        }
    }
    ServerFree(data);
    if (freeAfter) {
        XkbReleaseGeometry(geom, XKB_GEOM_ALL_MASK, true);
    }
    return status;
}

XkbGeometry *XkbFindGeometry(InputDevice *device, Atom name, bool *freeAfter) {
    *freeAfter = false;
    XkbDeviceInfo *info = XkbInfoOf(device);
    XkbKeyboard *d = info != nullptr ? info->desc : nullptr;
    if (d == nullptr) {
        return nullptr;
    }
    if (name == 0) {
        if (d->geom != nullptr) {
            return d->geom;
        }
        name = d->names != nullptr ? d->names->geometry : 0;
    }
    if (d->geom != nullptr && d->geom->name == name) {
        return d->geom;
    }
    if (name != 0 && d->geom == nullptr && d->names != nullptr && d->names->geometry == name &&
        XkbInitialMapName != nullptr) {
        const std::string path = std::string(XkbInitialMapName) + ".xkm";
        if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
            XkbKeyboard *loaded = nullptr;
            unsigned defined = 0;
            std::string error;
            (void)XkbLibraryReadCompiledKeymap(file, 0, XKM_GEOMETRY_MASK, &loaded, &defined,
                                               &error);
            std::fclose(file);
            if (loaded != nullptr) {
                d->geom = loaded->geom;
                loaded->geom = nullptr;
                XkbReleaseKeyboard(loaded, XKB_ALL_COMPONENTS_MASK, true);
            }
            if (d->geom != nullptr) {
                return d->geom;
            }
        }
    }
    *freeAfter = true;
    return nullptr;
}

int ProcXkbGetGeometry(ClientPtr client) {
    wire::xkb::GetGeometryRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    if (req.name != 0 && !ValidAtom(req.name)) {
        return Fail(client, BadAtom, req.name);
    }
    bool freeAfter = false;
    XkbGeometry *geom = XkbFindGeometry(device, req.name, &freeAfter);
    wire::xkb::GetGeometryReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    XkbSizeGeometryReply(geom, &reply, req.name);
    if (const int status = XkbSendGeometry(client, geom, &reply, freeAfter); status != Success) {
        return status;
    }
    return client->noClientException;
}

int SProcXkbGetGeometry(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetGeometryRequest, ProcXkbGetGeometry>(client);
}

// SetGeometry.

namespace {

// Reads one wire record from the request; false when it passes the request's end.
template <typename T> bool ReadWire(BoundedReader &in, bool swap, T *into) {
    const std::uint8_t *p = in.Take(sizeof(T));
    if (p == nullptr) {
        return false;
    }
    std::memcpy(static_cast<void *>(into), p, sizeof(T));
    if (swap) {
        T::Swap(into);
    }
    return true;
}

// Reads a counted string into a new NUL-terminated copy (null when the copy cannot be made);
// false when the string passes the request's end.
bool XkbReadCountedString(BoundedReader &in, bool swap, char **copy) {
    *copy = nullptr;
    wire::xkb::CountedString16 header;
    if (!ReadWire(in, swap, &header)) {
        return false;
    }
    const std::uint64_t padded = (2u + header.length + 3u) & ~std::uint64_t{3};
    const std::uint8_t *text = in.Take(padded - 2);
    if (text == nullptr) {
        return false;
    }
    auto *result = static_cast<char *>(ServerAlloc(static_cast<long>(header.length) + 1));
    if (result != nullptr) {
        std::memcpy(result, text, header.length);
        result[header.length] = '\0';
    }
    *copy = result;
    return true;
}

// A key name of the wire as a NUL-terminated string.
struct KeyNameText {
    explicit KeyNameText(const char (&wire)[4]) { std::memcpy(text, wire, 4); }
    char text[5] = {};
};

class GeometryReader {
  public:
    GeometryReader(ClientPtr client, XkbGeometry *geom, BoundedReader in)
        : client_(client), geom_(geom), in_(in), swap_(client->swapped) {}

    int Read(const wire::xkb::SetGeometryRequest &req);
    [[nodiscard]] std::uint64_t Left() const { return in_.Left(); }

  private:
    int Colors(const wire::xkb::SetGeometryRequest &req);
    int Shapes(const wire::xkb::SetGeometryRequest &req);
    int Sections(const wire::xkb::SetGeometryRequest &req);
    int Section(const wire::xkb::Section &wire);
    int Overlay(XkbGeometrySection *section);
    int Doodad(XkbGeometrySection *section);
    int ColorAndShape(XkbGeometryDoodad *doodad, unsigned colorNdx, unsigned shapeNdx,
                      unsigned firstError);

    ClientPtr client_;
    XkbGeometry *geom_;
    BoundedReader in_;
    bool swap_;
};

int GeometryReader::Read(const wire::xkb::SetGeometryRequest &req) {
    char *labelFont = nullptr;
    if (!XkbReadCountedString(in_, swap_, &labelFont)) {
        return BadLength;
    }
    // Without a copy the geometry simply has no label font.
    geom_->labelFont = labelFont;
    for (unsigned i = 0; i < req.nProperties; ++i) {
        char *name = nullptr;
        char *value = nullptr;
        const bool read =
            XkbReadCountedString(in_, swap_, &name) && XkbReadCountedString(in_, swap_, &value);
        const bool added = read && name != nullptr && value != nullptr &&
                           XkbGeometryAddProperty(geom_, name, value) != nullptr;
        ServerFree(name);
        ServerFree(value);
        if (!read) {
            return BadLength;
        }
        if (!added) {
            return BadAlloc;
        }
    }
    if (const int status = Colors(req); status != Success) {
        return status;
    }
    if (const int status = Shapes(req); status != Success) {
        return status;
    }
    if (const int status = Sections(req); status != Success) {
        return status;
    }
    for (unsigned i = 0; i < req.nDoodads; ++i) {
        if (const int status = Doodad(nullptr); status != Success) {
            return status;
        }
    }
    for (unsigned i = 0; i < req.nKeyAliases; ++i) {
        wire::xkb::KeyAlias wire;
        if (!ReadWire(in_, swap_, &wire)) {
            return BadLength;
        }
        const KeyNameText alias(wire.alias);
        const KeyNameText real(wire.real);
        if (XkbGeometryAddKeyAlias(geom_, alias.text, real.text) == nullptr) {
            return BadAlloc;
        }
    }
    return Success;
}

int GeometryReader::Colors(const wire::xkb::SetGeometryRequest &req) {
    const unsigned count = req.nColors;
    if (count < 2) {
        return Fail(client_, BadValue, Packed(0x01, 2, count));
    }
    if (req.baseColorNdx >= count) {
        return Fail(client_, BadMatch, Packed(0x03, count, req.baseColorNdx));
    }
    if (req.labelColorNdx >= count) {
        return Fail(client_, BadMatch, Packed(0x03, count, req.labelColorNdx));
    }
    if (req.baseColorNdx == req.labelColorNdx) {
        return Fail(client_, BadMatch, Packed(0x04, req.baseColorNdx, req.labelColorNdx));
    }
    for (unsigned i = 0; i < count; ++i) {
        char *spec = nullptr;
        if (!XkbReadCountedString(in_, swap_, &spec)) {
            return BadLength;
        }
        const bool added =
            spec != nullptr && XkbGeometryAddColor(geom_, spec, geom_->numColors) != nullptr;
        ServerFree(spec);
        if (!added) {
            return BadAlloc;
        }
    }
    if (geom_->numColors != count) {
        return Fail(client_, BadMatch, Packed(0x05, count, geom_->numColors));
    }
    geom_->baseColor = &geom_->colors[req.baseColorNdx];
    geom_->labelColor = &geom_->colors[req.labelColorNdx];
    return Success;
}

int GeometryReader::Shapes(const wire::xkb::SetGeometryRequest &req) {
    if (req.nShapes == 0) {
        return Fail(client_, BadValue, Packed(0x06, 0));
    }
    for (unsigned i = 0; i < req.nShapes; ++i) {
        wire::xkb::Shape wire;
        if (!ReadWire(in_, swap_, &wire)) {
            return BadLength;
        }
        XkbGeometryShape *shape = XkbGeometryAddShape(geom_, wire.name, wire.nOutlines);
        if (shape == nullptr) {
            return BadAlloc;
        }
        for (unsigned o = 0; o < wire.nOutlines; ++o) {
            wire::xkb::Outline head;
            if (!ReadWire(in_, swap_, &head)) {
                return BadLength;
            }
            XkbGeometryOutline *outline = XkbShapeAddOutline(shape, head.nPoints);
            if (outline == nullptr) {
                return BadAlloc;
            }
            outline->cornerRadius = head.cornerRadius;
            for (unsigned p = 0; p < head.nPoints; ++p) {
                wire::xproto::POINT point;
                if (!ReadWire(in_, swap_, &point)) {
                    return BadLength;
                }
                outline->points[p] = XkbGeometryPoint{point.x, point.y};
                outline->numPoints = static_cast<std::uint16_t>(p + 1);
            }
        }
        // An outline index must name one of the shape's outlines: no reference may point
        // past them.
        if (wire.primaryNdx != kNoOutline) {
            if (wire.primaryNdx >= shape->numOutlines) {
                return Fail(client_, BadMatch, Packed(0x08, wire.primaryNdx, shape->numOutlines));
            }
            shape->primary = &shape->outlines[wire.primaryNdx];
        }
        if (wire.approxNdx != kNoOutline) {
            if (wire.approxNdx >= shape->numOutlines) {
                return Fail(client_, BadMatch, Packed(0x09, wire.approxNdx, shape->numOutlines));
            }
            shape->approx = &shape->outlines[wire.approxNdx];
        }
    }
    if (geom_->numShapes != req.nShapes) {
        return Fail(client_, BadMatch, Packed(0x07, geom_->numShapes, req.nShapes));
    }
    return Success;
}

int GeometryReader::Sections(const wire::xkb::SetGeometryRequest &req) {
    for (unsigned i = 0; i < req.nSections; ++i) {
        wire::xkb::Section wire;
        if (!ReadWire(in_, swap_, &wire)) {
            return BadLength;
        }
        if (const int status = Section(wire); status != Success) {
            return status;
        }
    }
    return Success;
}

int GeometryReader::Section(const wire::xkb::Section &wire) {
    if (wire.name == 0 || !ValidAtom(wire.name)) {
        return Fail(client_, BadAtom, wire.name);
    }
    XkbGeometrySection *section =
        XkbGeometryAddSection(geom_, wire.name, wire.nRows, wire.nDoodads, wire.nOverlays);
    if (section == nullptr) {
        return BadAlloc;
    }
    section->priority = wire.priority;
    section->top = wire.top;
    section->left = wire.left;
    section->width = wire.width;
    section->height = wire.height;
    section->angle = wire.angle;
    for (unsigned r = 0; r < wire.nRows; ++r) {
        wire::xkb::Row rowWire;
        if (!ReadWire(in_, swap_, &rowWire)) {
            return BadLength;
        }
        XkbGeometryRow *row = XkbSectionAddRow(section, rowWire.nKeys);
        if (row == nullptr) {
            return BadAlloc;
        }
        row->top = rowWire.top;
        row->left = rowWire.left;
        row->vertical = rowWire.vertical;
        for (unsigned k = 0; k < rowWire.nKeys; ++k) {
            wire::xkb::Key keyWire;
            if (!ReadWire(in_, swap_, &keyWire)) {
                return BadLength;
            }
            XkbGeometryKey *key = XkbRowAddKey(row);
            if (key == nullptr) {
                return BadAlloc;
            }
            std::memcpy(key->name.name, keyWire.name, sizeof key->name.name);
            key->gap = keyWire.gap;
            key->shapeIndex = keyWire.shapeNdx;
            key->colorIndex = keyWire.colorNdx;
            if (keyWire.shapeNdx >= geom_->numShapes) {
                return Fail(client_, BadMatch, Packed(0x10, keyWire.shapeNdx, geom_->numShapes));
            }
            if (keyWire.colorNdx >= geom_->numColors) {
                return Fail(client_, BadMatch, Packed(0x11, keyWire.colorNdx, geom_->numColors));
            }
        }
    }
    for (unsigned i = 0; i < wire.nDoodads; ++i) {
        if (const int status = Doodad(section); status != Success) {
            return status;
        }
    }
    for (unsigned o = 0; o < wire.nOverlays; ++o) {
        if (const int status = Overlay(section); status != Success) {
            return status;
        }
    }
    return Success;
}

int GeometryReader::Overlay(XkbGeometrySection *section) {
    wire::xkb::Overlay wire;
    if (!ReadWire(in_, swap_, &wire)) {
        return BadLength;
    }
    if (wire.name == 0 || !ValidAtom(wire.name)) {
        return Fail(client_, BadAtom, wire.name);
    }
    if (wire.nRows == 0) {
        // An overlay without rows covers nothing and is not kept.
        return Success;
    }
    XkbGeometryOverlay *overlay = XkbSectionAddOverlay(section, wire.name, wire.nRows);
    if (overlay == nullptr) {
        return BadAlloc;
    }
    for (unsigned r = 0; r < wire.nRows; ++r) {
        wire::xkb::OverlayRow rowWire;
        if (!ReadWire(in_, swap_, &rowWire)) {
            return BadLength;
        }
        if (rowWire.rowUnder > section->numRows) {
            return Fail(client_, BadMatch, Packed4(0x20, r, section->numRows, rowWire.rowUnder));
        }
        // None is made when the covered row does not exist; its keys then fail below.
        XkbGeometryOverlayRow *row = XkbOverlayAddRow(overlay, rowWire.rowUnder, rowWire.nKeys);
        for (unsigned k = 0; k < rowWire.nKeys; ++k) {
            wire::xkb::OverlayKey keyWire;
            if (!ReadWire(in_, swap_, &keyWire)) {
                return BadLength;
            }
            const KeyNameText over(keyWire.over);
            const KeyNameText under(keyWire.under);
            if (row == nullptr ||
                XkbOverlayRowAddKey(overlay, row, over.text, under.text) == nullptr) {
                return Fail(client_, BadMatch, Packed(0x21, r, k));
            }
        }
    }
    return Success;
}

// A shape or logo doodad's colour and shape indices, checked against the geometry's tables
// (the errors firstError and the one after it) and kept.
int GeometryReader::ColorAndShape(XkbGeometryDoodad *doodad, unsigned colorNdx,
                                  unsigned shapeNdx, unsigned firstError) {
    const unsigned colors = geom_->numColors;
    const unsigned shapes = geom_->numShapes;
    if (colorNdx >= colors) {
        return Fail(client_, BadMatch, Packed(firstError, colors, colorNdx));
    }
    if (shapeNdx >= shapes) {
        return Fail(client_, BadMatch, Packed(firstError + 1, shapes, shapeNdx));
    }
    doodad->colorIndex = colorNdx;
    doodad->shapeIndex = shapeNdx;
    return Success;
}

int GeometryReader::Doodad(XkbGeometrySection *section) {
    wire::xkb::CommonDoodad any;
    if (!ReadWire(in_, swap_, &any)) {
        return BadLength;
    }
    if (any.name == 0 || !ValidAtom(any.name)) {
        return Fail(client_, BadAtom, any.name);
    }
    XkbGeometryDoodad *doodad = XkbGeometryAddDoodad(geom_, section, any.name);
    if (doodad == nullptr) {
        return BadAlloc;
    }
    doodad->type = any.type;
    doodad->priority = any.priority;
    doodad->top = any.top;
    doodad->left = any.left;
    doodad->angle = any.angle;
    const unsigned colors = geom_->numColors;
    const unsigned shapes = geom_->numShapes;
    switch (any.type) {
    case XKB_OUTLINE_DOODAD:
    case XKB_SOLID_DOODAD: {
        wire::xkb::ShapeDoodad wire;
        std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
        return ColorAndShape(doodad, wire.colorNdx, wire.shapeNdx, 0x40);
    }
    case XKB_TEXT_DOODAD: {
        wire::xkb::TextDoodad wire;
        std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
        if (wire.colorNdx >= colors) {
            return Fail(client_, BadMatch, Packed(0x42, colors, wire.colorNdx));
        }
        if (swap_) {
            Swap(&wire.width);
            Swap(&wire.height);
        }
        doodad->width = wire.width;
        doodad->height = wire.height;
        doodad->colorIndex = wire.colorNdx;
        // A doodad named twice keeps the last strings.
        ServerFree(doodad->text);
        ServerFree(doodad->font);
        doodad->text = doodad->font = nullptr;
        if (!XkbReadCountedString(in_, swap_, &doodad->text) ||
            !XkbReadCountedString(in_, swap_, &doodad->font)) {
            return BadLength;
        }
        return Success;
    }
    case XKB_INDICATOR_DOODAD: {
        wire::xkb::IndicatorDoodad wire;
        std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
        if (wire.onColorNdx >= colors) {
            return Fail(client_, BadMatch, Packed(0x43, colors, wire.onColorNdx));
        }
        if (wire.offColorNdx >= colors) {
            return Fail(client_, BadMatch, Packed(0x44, colors, wire.offColorNdx));
        }
        if (wire.shapeNdx >= shapes) {
            return Fail(client_, BadMatch, Packed(0x45, shapes, wire.shapeNdx));
        }
        doodad->shapeIndex = wire.shapeNdx;
        doodad->onColorIndex = wire.onColorNdx;
        doodad->offColorIndex = wire.offColorNdx;
        return Success;
    }
    case XKB_LOGO_DOODAD: {
        wire::xkb::LogoDoodad wire;
        std::memcpy(static_cast<void *>(&wire), &any, sizeof wire);
        if (const int status = ColorAndShape(doodad, wire.colorNdx, wire.shapeNdx, 0x46);
            status != Success) {
            return status;
        }
        ServerFree(doodad->logoName);
        doodad->logoName = nullptr;
        if (!XkbReadCountedString(in_, swap_, &doodad->logoName)) {
            return BadLength;
        }
        return Success;
    }
    default:
        return Fail(client_, BadValue, Packed(0x4F, any.type));
    }
}

} // namespace

int ProcXkbSetGeometry(ClientPtr client) {
    wire::xkb::SetGeometryRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &req, &device);
        status != Success) {
        return status;
    }
    if (req.name != 0 && !ValidAtom(req.name)) {
        return Fail(client, BadAtom, req.name);
    }
    // Room is made for the announced counts before the data is read: a request too short for
    // them (each element takes at least its fixed part) is refused first.
    const std::uint64_t least = 4 + 8 * std::uint64_t{req.nProperties} +
                                4 * std::uint64_t{req.nColors} +
                                sizeof(wire::xkb::Shape) * std::uint64_t{req.nShapes} +
                                sizeof(wire::xkb::Section) * std::uint64_t{req.nSections} +
                                sizeof(wire::xkb::CommonDoodad) * std::uint64_t{req.nDoodads} +
                                sizeof(wire::xkb::KeyAlias) * std::uint64_t{req.nKeyAliases};
    if (least > VariablePart<wire::xkb::SetGeometryRequest>(client).Left()) {
        return BadLength;
    }
    XkbKeyboard *desc = XkbInfoOf(device)->desc;
    // The new geometry is built apart and takes the old one's place only when complete.
    XkbKeyboard building{};
    const XkbGeometrySizes sizes{XKB_GEOM_ALL_MASK, req.nProperties, req.nColors,    req.nShapes,
                                 req.nSections,     req.nDoodads,    req.nKeyAliases};
    if (const int status = XkbAllocateGeometry(&building, &sizes); status != XKB_SUCCESS) {
        return status;
    }
    XkbGeometry *geom = building.geom;
    geom->name = req.name;
    geom->widthMM = req.widthMM;
    geom->heightMM = req.heightMM;
    GeometryReader reader(client, geom, VariablePart<wire::xkb::SetGeometryRequest>(client));
    int status = reader.Read(req);
    if (status == Success && reader.Left() >= 4) {
        status = BadLength;
    }
    if (status != Success) {
        XkbReleaseGeometry(geom, XKB_GEOM_ALL_MASK, true);
        return status;
    }
    XkbGeometry *old = desc->geom;
    desc->geom = geom;
    XkbReleaseGeometry(old, XKB_GEOM_ALL_MASK, true);
    if (desc->names != nullptr && desc->names->geometry != geom->name) {
        desc->names->geometry = geom->name;
        wire::xkb::NamesNotifyEvent names{};
        names.changed = kGeometryNameChanged;
        XkbNotifyNames(device, &names);
    }
    wire::xkb::NewKeyboardNotifyEvent event{};
    event.deviceID = event.oldDeviceID = static_cast<std::uint8_t>(device->id);
    event.minKeyCode = event.oldMinKeyCode = desc->minKeyCode;
    event.maxKeyCode = event.oldMaxKeyCode = desc->maxKeyCode;
    event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
    event.requestMinor = wire::xkb::SetGeometryRequest::kMinor;
    event.changed = kGeometryChanged;
    XkbNotifyNewKeyboard(device, &event);
    return Success;
}

int SProcXkbSetGeometry(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetGeometryRequest, ProcXkbSetGeometry, FixedPart::kAtLeast>(client);
}
