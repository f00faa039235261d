// Reserving room in, adding to and releasing keyboard geometries.
#include "xkb/keymap/geometry.h"

#include <cstring>

#include "os/alloc.h"

namespace {

char *CopyString(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(text);
    if (length >= 0x7fffffff) {
        return nullptr;
    }
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(length + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

// Reserves room for one more element when the count has reached the room.
template <typename T> bool ReserveOne(T *&array, std::uint16_t &count, std::uint16_t &room) {
    if (count < room && array != nullptr) {
        return true;
    }
    void *raw = array;
    bool ok = XkbGeometryReserve(&raw, &count, &room, 1, sizeof(T)) == XKB_SUCCESS;
    array = static_cast<T *>(raw);
    return ok;
}

template <typename T>
bool ReserveRoom(T *&array, std::uint16_t &count, std::uint16_t &room, int n) {
    void *raw = array;
    bool ok = XkbGeometryReserve(&raw, &count, &room, n, sizeof(T)) == XKB_SUCCESS;
    array = static_cast<T *>(raw);
    return ok;
}

void CopyKeyName(char *into, const char *from) {
    std::memset(into, 0, XKB_KEY_NAME_LENGTH);
    for (int i = 0; i < XKB_KEY_NAME_LENGTH && from[i] != '\0'; ++i) {
        into[i] = from[i];
    }
}

void FreeDoodad(XkbGeometryDoodad *doodad) {
    ServerFree(doodad->text);
    ServerFree(doodad->font);
    ServerFree(doodad->logoName);
    doodad->text = doodad->font = doodad->logoName = nullptr;
}

void FreeSection(XkbGeometrySection *section) {
    for (int r = 0; r < section->numRows; ++r) {
        ServerFree(section->rows[r].keys);
    }
    ServerFree(section->rows);
    for (int i = 0; i < section->numDoodads; ++i) {
        FreeDoodad(&section->doodads[i]);
    }
    ServerFree(section->doodads);
    for (int o = 0; o < section->numOverlays; ++o) {
        XkbGeometryOverlay &overlay = section->overlays[o];
        for (int r = 0; r < overlay.numRows; ++r) {
            ServerFree(overlay.rows[r].keys);
        }
        ServerFree(overlay.rows);
        ServerFree(overlay.bounds);
    }
    ServerFree(section->overlays);
}

// Frees each element of a counted array with freeOne, then the array, and leaves it empty.
template <typename T, typename FreeOne>
void ReleaseArray(T *&array, std::uint16_t &count, std::uint16_t &room, FreeOne freeOne) {
    for (int i = 0; i < count; ++i) {
        freeOne(array[i]);
    }
    ServerFree(array);
    array = nullptr;
    count = room = 0;
}

} // namespace

int XkbGeometryReserve(void **array, std::uint16_t *count, std::uint16_t *room, int n,
                       std::size_t elementSize) {
    if (n < 1) {
        return XKB_SUCCESS;
    }
    if (*array == nullptr) {
        *count = 0;
        *room = 0;
    }
    const long wanted = static_cast<long>(*count) + n;
    if (wanted <= *room) {
        return XKB_SUCCESS;
    }
    if (wanted > 0xffff) {
        return XKB_BAD_ALLOC;
    }
    void *grown = ServerRealloc(*array, wanted * static_cast<long>(elementSize));
    if (grown == nullptr) {
        // The old elements stay with their count; only the room is not made.
        return XKB_BAD_ALLOC;
    }
    std::memset(static_cast<char *>(grown) + *count * elementSize, 0,
                static_cast<std::size_t>(wanted - *count) * elementSize);
    *array = grown;
    *room = static_cast<std::uint16_t>(wanted);
    return XKB_SUCCESS;
}

int XkbAllocateGeometry(XkbKeyboard *d, const XkbGeometrySizes *sizes) {
    if (d == nullptr || sizes == nullptr) {
        return XKB_BAD_MATCH;
    }
    if (d->geom == nullptr) {
        d->geom = static_cast<XkbGeometry *>(ServerAllocZeroed(sizeof(XkbGeometry)));
        if (d->geom == nullptr) {
            return XKB_BAD_ALLOC;
        }
    }
    XkbGeometry *g = d->geom;
    bool ok = true;
    if (sizes->which & XKB_GEOM_PROPERTIES_MASK) {
        ok = ok &&
             ReserveRoom(g->properties, g->numProperties, g->szProperties, sizes->numProperties);
    }
    if (sizes->which & XKB_GEOM_COLORS_MASK) {
        ok = ok && ReserveRoom(g->colors, g->numColors, g->szColors, sizes->numColors);
    }
    if (sizes->which & XKB_GEOM_SHAPES_MASK) {
        ok = ok && ReserveRoom(g->shapes, g->numShapes, g->szShapes, sizes->numShapes);
    }
    if (sizes->which & XKB_GEOM_SECTIONS_MASK) {
        ok = ok && ReserveRoom(g->sections, g->numSections, g->szSections, sizes->numSections);
    }
    if (sizes->which & XKB_GEOM_DOODADS_MASK) {
        ok = ok && ReserveRoom(g->doodads, g->numDoodads, g->szDoodads, sizes->numDoodads);
    }
    if (sizes->which & XKB_GEOM_KEY_ALIASES_MASK) {
        ok = ok &&
             ReserveRoom(g->keyAliases, g->numKeyAliases, g->szKeyAliases, sizes->numKeyAliases);
    }
    if (!ok) {
        XkbReleaseGeometry(g, XKB_GEOM_ALL_MASK, true);
        d->geom = nullptr;
        return XKB_BAD_ALLOC;
    }
    return XKB_SUCCESS;
}

XkbGeometryProperty *XkbGeometryAddProperty(XkbGeometry *geom, const char *name,
                                            const char *value) {
    if (geom == nullptr || name == nullptr || value == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < geom->numProperties; ++i) {
        XkbGeometryProperty &p = geom->properties[i];
        if (p.name != nullptr && std::strcmp(p.name, name) == 0) {
            ServerFree(p.value);
            p.value = CopyString(value);
            return &p;
        }
    }
    if (!ReserveOne(geom->properties, geom->numProperties, geom->szProperties)) {
        return nullptr;
    }
    XkbGeometryProperty &p = geom->properties[geom->numProperties];
    p.name = CopyString(name);
    if (p.name == nullptr) {
        return nullptr;
    }
    p.value = CopyString(value);
    if (p.value == nullptr) {
        ServerFree(p.name);
        p.name = nullptr;
        return nullptr;
    }
    ++geom->numProperties;
    return &p;
}

XkbGeometryColor *XkbGeometryAddColor(XkbGeometry *geom, const char *spec, std::uint32_t pixel) {
    if (geom == nullptr || spec == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < geom->numColors; ++i) {
        XkbGeometryColor &c = geom->colors[i];
        if (c.spec != nullptr && std::strcmp(c.spec, spec) == 0) {
            c.pixel = pixel;
            return &c;
        }
    }
    // Label and base colours point into the array: keep their indexes across a move.
    long label = geom->labelColor ? geom->labelColor - geom->colors : -1;
    long base = geom->baseColor ? geom->baseColor - geom->colors : -1;
    if (!ReserveOne(geom->colors, geom->numColors, geom->szColors)) {
        return nullptr;
    }
    geom->labelColor = label >= 0 ? &geom->colors[label] : nullptr;
    geom->baseColor = base >= 0 ? &geom->colors[base] : nullptr;
    XkbGeometryColor &c = geom->colors[geom->numColors];
    c.pixel = pixel;
    c.spec = CopyString(spec);
    if (c.spec == nullptr) {
        return nullptr;
    }
    ++geom->numColors;
    return &c;
}

XkbKeyAlias *XkbGeometryAddKeyAlias(XkbGeometry *geom, const char *aliasName,
                                    const char *realName) {
    if (geom == nullptr || aliasName == nullptr || realName == nullptr || !aliasName[0] ||
        !realName[0]) {
        return nullptr;
    }
    for (int i = 0; i < geom->numKeyAliases; ++i) {
        XkbKeyAlias &a = geom->keyAliases[i];
        if (std::strncmp(a.alias, aliasName, XKB_KEY_NAME_LENGTH) == 0) {
            CopyKeyName(a.real, realName);
            return &a;
        }
    }
    if (!ReserveOne(geom->keyAliases, geom->numKeyAliases, geom->szKeyAliases)) {
        return nullptr;
    }
    XkbKeyAlias &a = geom->keyAliases[geom->numKeyAliases++];
    CopyKeyName(a.alias, aliasName);
    CopyKeyName(a.real, realName);
    return &a;
}

XkbGeometryShape *XkbGeometryAddShape(XkbGeometry *geom, Atom name, int szOutlines) {
    if (geom == nullptr || name == 0 || szOutlines < 0) {
        return nullptr;
    }
    for (int i = 0; i < geom->numShapes; ++i) {
        if (geom->shapes[i].name == name) {
            return &geom->shapes[i];
        }
    }
    if (!ReserveOne(geom->shapes, geom->numShapes, geom->szShapes)) {
        return nullptr;
    }
    XkbGeometryShape &s = geom->shapes[geom->numShapes];
    std::memset(&s, 0, sizeof s);
    if (szOutlines > 0 && !ReserveRoom(s.outlines, s.numOutlines, s.szOutlines, szOutlines)) {
        return nullptr;
    }
    s.name = name;
    ++geom->numShapes;
    return &s;
}

XkbGeometryOutline *XkbShapeAddOutline(XkbGeometryShape *shape, int szPoints) {
    if (shape == nullptr || szPoints < 0) {
        return nullptr;
    }
    long approx = shape->approx ? shape->approx - shape->outlines : -1;
    long primary = shape->primary ? shape->primary - shape->outlines : -1;
    if (!ReserveOne(shape->outlines, shape->numOutlines, shape->szOutlines)) {
        return nullptr;
    }
    shape->approx = approx >= 0 ? &shape->outlines[approx] : nullptr;
    shape->primary = primary >= 0 ? &shape->outlines[primary] : nullptr;
    XkbGeometryOutline &o = shape->outlines[shape->numOutlines];
    std::memset(&o, 0, sizeof o);
    if (szPoints > 0 && !ReserveRoom(o.points, o.numPoints, o.szPoints, szPoints)) {
        return nullptr;
    }
    ++shape->numOutlines;
    return &o;
}

XkbGeometrySection *XkbGeometryAddSection(XkbGeometry *geom, Atom name, int szRows, int szDoodads,
                                          int szOverlays) {
    if (geom == nullptr || name == 0 || szRows < 0) {
        return nullptr;
    }
    for (int i = 0; i < geom->numSections; ++i) {
        XkbGeometrySection &s = geom->sections[i];
        if (s.name == name) {
            if ((szRows > 0 && !ReserveRoom(s.rows, s.numRows, s.szRows, szRows)) ||
                (szDoodads > 0 && !ReserveRoom(s.doodads, s.numDoodads, s.szDoodads, szDoodads)) ||
                (szOverlays > 0 &&
                 !ReserveRoom(s.overlays, s.numOverlays, s.szOverlays, szOverlays))) {
                return nullptr;
            }
            return &s;
        }
    }
    // Overlays point at their sections: a moved array must not leave them behind.
    XkbGeometrySection *old = geom->sections;
    if (!ReserveOne(geom->sections, geom->numSections, geom->szSections)) {
        return nullptr;
    }
    if (old != geom->sections) {
        for (int i = 0; i < geom->numSections; ++i) {
            for (int o = 0; o < geom->sections[i].numOverlays; ++o) {
                XkbGeometryOverlay &overlay = geom->sections[i].overlays[o];
                if (overlay.sectionUnder != nullptr) {
                    overlay.sectionUnder = &geom->sections[overlay.sectionUnder - old];
                }
            }
        }
    }
    XkbGeometrySection &s = geom->sections[geom->numSections];
    std::memset(&s, 0, sizeof s);
    if (szRows > 0 && !ReserveRoom(s.rows, s.numRows, s.szRows, szRows)) {
        return nullptr;
    }
    if (szDoodads > 0 && !ReserveRoom(s.doodads, s.numDoodads, s.szDoodads, szDoodads)) {
        ServerFree(s.rows);
        s.rows = nullptr;
        s.numRows = s.szRows = 0;
        return nullptr;
    }
    s.name = name;
    ++geom->numSections;
    return &s;
}

XkbGeometryRow *XkbSectionAddRow(XkbGeometrySection *section, int szKeys) {
    if (section == nullptr || szKeys < 0) {
        return nullptr;
    }
    if (!ReserveOne(section->rows, section->numRows, section->szRows)) {
        return nullptr;
    }
    XkbGeometryRow &r = section->rows[section->numRows];
    std::memset(&r, 0, sizeof r);
    if (szKeys > 0 && !ReserveRoom(r.keys, r.numKeys, r.szKeys, szKeys)) {
        return nullptr;
    }
    ++section->numRows;
    return &r;
}

XkbGeometryKey *XkbRowAddKey(XkbGeometryRow *row) {
    if (row == nullptr || !ReserveOne(row->keys, row->numKeys, row->szKeys)) {
        return nullptr;
    }
    XkbGeometryKey &k = row->keys[row->numKeys++];
    std::memset(&k, 0, sizeof k);
    return &k;
}

XkbGeometryDoodad *XkbGeometryAddDoodad(XkbGeometry *geom, XkbGeometrySection *section, Atom name) {
    if (geom == nullptr || name == 0) {
        return nullptr;
    }
    XkbGeometryDoodad *list = geom->doodads;
    int count = geom->numDoodads;
    if (section != nullptr && section->numDoodads > 0) {
        list = section->doodads;
        count = section->numDoodads;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i].name == name) {
            return &list[i];
        }
    }
    XkbGeometryDoodad *d = nullptr;
    if (section != nullptr) {
        if (!ReserveOne(section->doodads, section->numDoodads, section->szDoodads)) {
            return nullptr;
        }
        d = &section->doodads[section->numDoodads++];
    } else {
        if (!ReserveOne(geom->doodads, geom->numDoodads, geom->szDoodads)) {
            return nullptr;
        }
        d = &geom->doodads[geom->numDoodads++];
    }
    std::memset(d, 0, sizeof *d);
    d->name = name;
    return d;
}

XkbGeometryOverlay *XkbSectionAddOverlay(XkbGeometrySection *section, Atom name, int szRows) {
    if (section == nullptr || name == 0 || szRows == 0) {
        return nullptr;
    }
    for (int i = 0; i < section->numOverlays; ++i) {
        XkbGeometryOverlay &o = section->overlays[i];
        if (o.name == name) {
            if (szRows > 0 && !ReserveRoom(o.rows, o.numRows, o.szRows, szRows)) {
                return nullptr;
            }
            return &o;
        }
    }
    if (!ReserveOne(section->overlays, section->numOverlays, section->szOverlays)) {
        return nullptr;
    }
    XkbGeometryOverlay &o = section->overlays[section->numOverlays];
    std::memset(&o, 0, sizeof o);
    if (szRows > 0 && !ReserveRoom(o.rows, o.numRows, o.szRows, szRows)) {
        return nullptr;
    }
    o.name = name;
    o.sectionUnder = section;
    ++section->numOverlays;
    return &o;
}

XkbGeometryOverlayRow *XkbOverlayAddRow(XkbGeometryOverlay *overlay, int rowUnder, int szKeys) {
    if (overlay == nullptr || overlay->sectionUnder == nullptr || rowUnder < 0 ||
        rowUnder >= overlay->sectionUnder->numRows || szKeys < 0) {
        return nullptr;
    }
    for (int i = 0; i < overlay->numRows; ++i) {
        XkbGeometryOverlayRow &r = overlay->rows[i];
        if (r.rowUnder == rowUnder) {
            if (r.szKeys < szKeys &&
                !ReserveRoom(r.keys, r.numKeys, r.szKeys, szKeys - r.numKeys)) {
                return nullptr;
            }
            return &r;
        }
    }
    if (!ReserveOne(overlay->rows, overlay->numRows, overlay->szRows)) {
        return nullptr;
    }
    XkbGeometryOverlayRow &r = overlay->rows[overlay->numRows];
    std::memset(&r, 0, sizeof r);
    if (szKeys > 0 && !ReserveRoom(r.keys, r.numKeys, r.szKeys, szKeys)) {
        return nullptr;
    }
    r.rowUnder = static_cast<std::uint16_t>(rowUnder);
    ++overlay->numRows;
    return &r;
}

XkbGeometryOverlayKey *XkbOverlayRowAddKey(XkbGeometryOverlay *overlay, XkbGeometryOverlayRow *row,
                                           const char *over, const char *under) {
    if (overlay == nullptr || row == nullptr || over == nullptr || under == nullptr ||
        overlay->sectionUnder == nullptr || row->rowUnder >= overlay->sectionUnder->numRows) {
        return nullptr;
    }
    const XkbGeometryRow &covered = overlay->sectionUnder->rows[row->rowUnder];
    bool found = false;
    for (int i = 0; i < covered.numKeys && !found; ++i) {
        found = std::strncmp(covered.keys[i].name.name, under, XKB_KEY_NAME_LENGTH) == 0;
    }
    if (!found || !ReserveOne(row->keys, row->numKeys, row->szKeys)) {
        return nullptr;
    }
    XkbGeometryOverlayKey &k = row->keys[row->numKeys++];
    CopyKeyName(k.under.name, under);
    CopyKeyName(k.over.name, over);
    return &k;
}

void XkbReleaseGeometry(XkbGeometry *geom, unsigned which, bool freeAll) {
    if (geom == nullptr) {
        return;
    }
    if (freeAll) {
        which = XKB_GEOM_ALL_MASK;
    }
    if (which & XKB_GEOM_PROPERTIES_MASK) {
        ReleaseArray(geom->properties, geom->numProperties, geom->szProperties,
                     [](XkbGeometryProperty &p) {
                         ServerFree(p.name);
                         ServerFree(p.value);
                     });
    }
    if (which & XKB_GEOM_COLORS_MASK) {
        ReleaseArray(geom->colors, geom->numColors, geom->szColors,
                     [](XkbGeometryColor &c) { ServerFree(c.spec); });
        geom->labelColor = geom->baseColor = nullptr;
    }
    if (which & XKB_GEOM_SHAPES_MASK) {
        ReleaseArray(geom->shapes, geom->numShapes, geom->szShapes, [](XkbGeometryShape &s) {
            for (int o = 0; o < s.numOutlines; ++o) {
                ServerFree(s.outlines[o].points);
            }
            ServerFree(s.outlines);
        });
    }
    if (which & XKB_GEOM_SECTIONS_MASK) {
        ReleaseArray(geom->sections, geom->numSections, geom->szSections,
                     [](XkbGeometrySection &s) { FreeSection(&s); });
    }
    if (which & XKB_GEOM_DOODADS_MASK) {
        ReleaseArray(geom->doodads, geom->numDoodads, geom->szDoodads,
                     [](XkbGeometryDoodad &d) { FreeDoodad(&d); });
    }
    if (which & XKB_GEOM_KEY_ALIASES_MASK) {
        ReleaseArray(geom->keyAliases, geom->numKeyAliases, geom->szKeyAliases,
                     [](XkbKeyAlias &) {});
    }
    if (freeAll) {
        ServerFree(geom->labelFont);
        ServerFree(geom);
    }
}
