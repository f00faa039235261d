// Copies keyboard descriptions between libxkbfile's records and the server's, both ways, with
// every count, index, range and offset of the library's side checked before use.
#include "xkb/keymap/bridge.h"

#include <cstdlib>
#include <cstring>

#include "os/alloc.h"
#include "os/log.h"
#include "xkb/keymap/geometry.h"
// Last: it renames and undefines names for what follows.
// clang-format off
#include "xkb/keymap/libxkbfile.h"
// clang-format on

namespace {

bool libraryAtomsReady = false;

// The server atom of a library atom (0 for none or an unknown one).
Atom FromLibraryAtom(LibAtom atom) {
    if (atom == 0) {
        return 0;
    }
    // The library hands out a copy of the name, which is ours to free.
    char *name = XkbAtomGetString(nullptr, atom);
    if (name == nullptr) {
        return 0;
    }
    Atom made = MakeAtom(name, std::strlen(name), true);
    std::free(name);
    return made == BAD_RESOURCE ? 0 : made;
}

LibAtom ToLibraryAtom(Atom atom) {
    const char *name = atom != 0 ? NameForAtom(atom) : nullptr;
    return name != nullptr ? XkbInternAtom(nullptr, name, 0) : 0;
}

// The one atom the two names records spell differently.
Atom &PhysSymbolsOf(XkbNames &names) {
    return names.physSymbols;
}
Atom PhysSymbolsOf(const XkbNames &names) {
    return names.physSymbols;
}
LibAtom &PhysSymbolsOf(XkbNamesRec &names) {
    return names.phys_symbols;
}
LibAtom PhysSymbolsOf(const XkbNamesRec &names) {
    return names.phys_symbols;
}

// Arrays of one length, element by element.
template <typename To, typename From, std::size_t N, typename Convert>
void ConvertEach(To (&into)[N], const From (&source)[N], Convert convert) {
    for (std::size_t i = 0; i < N; ++i) {
        into[i] = convert(source[i]);
    }
}

// The atoms of a names record outside its lists (the component names, virtual modifiers,
// indicators and groups): both directions copy them here, convert being FromLibraryAtom or
// ToLibraryAtom.
template <typename From, typename To, typename Convert>
void CopyNameAtoms(const From &from, To *to, Convert convert) {
    to->keycodes = convert(from.keycodes);
    to->geometry = convert(from.geometry);
    to->symbols = convert(from.symbols);
    to->types = convert(from.types);
    to->compat = convert(from.compat);
    PhysSymbolsOf(*to) = convert(PhysSymbolsOf(from));
    ConvertEach(to->vmods, from.vmods, convert);
    ConvertEach(to->indicators, from.indicators, convert);
    ConvertEach(to->groups, from.groups, convert);
}

template <typename T> T *ServerArray(long n) {
    if (n <= 0 || static_cast<unsigned long>(n) > 0x7fffffffUL / sizeof(T)) {
        return nullptr;
    }
    return static_cast<T *>(ServerAllocZeroed(n * static_cast<long>(sizeof(T))));
}

template <typename T> T *LibraryArray(long n) {
    return n > 0 ? static_cast<T *>(std::calloc(static_cast<std::size_t>(n), sizeof(T))) : nullptr;
}

char *ServerString(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = strnlen(text, 0xffff);
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(length + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char *LibraryString(const char *text) {
    return text != nullptr ? strdup(text) : nullptr;
}

XkbModifiers FromMods(const XkbModsRec &m) {
    return {m.mask, m.real_mods, m.vmods};
}

XkbModsRec ToMods(const XkbModifiers &m) {
    XkbModsRec r{};
    r.mask = m.mask;
    r.real_mods = m.realMods;
    r.vmods = m.vmods;
    return r;
}

// Fails the conversion with a log line.
bool Refuse(const char *what) {
    LogPrintf("XKB: the loaded keymap has a bad %s; not used\n", what);
    return false;
}

// The controls' plain fields, ours beside the library's: both directions copy them through
// this one list (visit gets our member, then the library's).
template <typename Visit> void ForEachControlField(Visit visit) {
    visit(&XkbControls::mkDfltBtn, &XkbControlsRec::mk_dflt_btn);
    visit(&XkbControls::numGroups, &XkbControlsRec::num_groups);
    visit(&XkbControls::groupsWrap, &XkbControlsRec::groups_wrap);
    visit(&XkbControls::enabledCtrls, &XkbControlsRec::enabled_ctrls);
    visit(&XkbControls::repeatDelay, &XkbControlsRec::repeat_delay);
    visit(&XkbControls::repeatInterval, &XkbControlsRec::repeat_interval);
    visit(&XkbControls::slowKeysDelay, &XkbControlsRec::slow_keys_delay);
    visit(&XkbControls::debounceDelay, &XkbControlsRec::debounce_delay);
    visit(&XkbControls::mkDelay, &XkbControlsRec::mk_delay);
    visit(&XkbControls::mkInterval, &XkbControlsRec::mk_interval);
    visit(&XkbControls::mkTimeToMax, &XkbControlsRec::mk_time_to_max);
    visit(&XkbControls::mkMaxSpeed, &XkbControlsRec::mk_max_speed);
    visit(&XkbControls::mkCurve, &XkbControlsRec::mk_curve);
    visit(&XkbControls::axOptions, &XkbControlsRec::ax_options);
    visit(&XkbControls::axTimeout, &XkbControlsRec::ax_timeout);
    visit(&XkbControls::axtOptsMask, &XkbControlsRec::axt_opts_mask);
    visit(&XkbControls::axtOptsValues, &XkbControlsRec::axt_opts_values);
    visit(&XkbControls::axtCtrlsMask, &XkbControlsRec::axt_ctrls_mask);
    visit(&XkbControls::axtCtrlsValues, &XkbControlsRec::axt_ctrls_values);
}

bool CopyControls(const XkbControlsRec &from, XkbControls *to) {
    ForEachControlField([&](auto ours, auto library) { to->*ours = from.*library; });
    to->internal = FromMods(from.internal);
    to->ignoreLock = FromMods(from.ignore_lock);
    std::memcpy(to->perKeyRepeat, from.per_key_repeat, sizeof to->perKeyRepeat);
    return from.num_groups <= XKB_NUM_GROUPS || Refuse("group count");
}

void ToControls(const XkbControls &from, XkbControlsRec *to) {
    ForEachControlField([&](auto ours, auto library) { to->*library = from.*ours; });
    to->internal = ToMods(from.internal);
    to->ignore_lock = ToMods(from.ignoreLock);
    std::memcpy(to->per_key_repeat, from.perKeyRepeat, sizeof to->per_key_repeat);
}

bool CopyClientMap(const XkbDescRec *from, XkbKeyboard *d) {
    const XkbClientMapRec *m = from->map;
    if (m->num_types > XKB_MAX_TYPES || (m->num_types > 0 && m->types == nullptr)) {
        return Refuse("key type count");
    }
    const int typeRoom = m->num_types >= 4 ? m->num_types : (m->num_types > 0 ? 4 : 0);
    unsigned parts = XKB_KEY_TYPES_MASK;
    parts |= m->key_sym_map != nullptr ? XKB_KEY_SYMS_MASK : 0;
    parts |= m->modmap != nullptr ? XKB_MODIFIER_MAP_MASK : 0;
    if (XkbAllocateClientMap(d, parts, typeRoom) != XKB_SUCCESS) {
        return false;
    }
    XkbClientMap *map = d->map;
    for (int i = 0; i < m->num_types; ++i) {
        const XkbKeyTypeRec &t = m->types[i];
        XkbKeyType &type = map->types[i];
        if (t.num_levels < 1 || t.num_levels > XKB_MAX_LEVELS ||
            (t.map_count > 0 && t.map == nullptr)) {
            map->numTypes = static_cast<std::uint8_t>(i);
            return Refuse("key type");
        }
        type.mods = FromMods(t.mods);
        type.numLevels = t.num_levels;
        type.name = FromLibraryAtom(t.name);
        map->numTypes = static_cast<std::uint8_t>(i + 1);
        if (t.map_count > 0) {
            type.map = ServerArray<XkbKeyTypeEntry>(t.map_count);
            if (type.map == nullptr) {
                return false;
            }
            type.mapCount = t.map_count;
            for (int e = 0; e < t.map_count; ++e) {
                if (t.map[e].level >= t.num_levels) {
                    return Refuse("key type level");
                }
                type.map[e] = {static_cast<std::uint32_t>(t.map[e].active != 0), t.map[e].level,
                               FromMods(t.map[e].mods)};
            }
            if (t.preserve != nullptr) {
                type.preserve = ServerArray<XkbModifiers>(t.map_count);
                if (type.preserve == nullptr) {
                    return false;
                }
                for (int e = 0; e < t.map_count; ++e) {
                    type.preserve[e] = FromMods(t.preserve[e]);
                }
            }
        }
        if (t.level_names != nullptr) {
            type.levelNames = ServerArray<Atom>(t.num_levels);
            if (type.levelNames == nullptr) {
                return false;
            }
            for (int l = 0; l < t.num_levels; ++l) {
                type.levelNames[l] = FromLibraryAtom(t.level_names[l]);
            }
        }
    }
    if (m->key_sym_map != nullptr) {
        if (m->syms == nullptr || m->num_syms < 1 || m->num_syms > m->size_syms) {
            return Refuse("keysym pool");
        }
        ServerFree(map->syms);
        map->syms = ServerArray<std::uint32_t>(m->num_syms);
        if (map->syms == nullptr) {
            map->numSyms = map->sizeSyms = 0;
            return false;
        }
        map->sizeSyms = map->numSyms = m->num_syms;
        for (int i = 0; i < m->num_syms; ++i) {
            if (m->syms[i] > 0xffffffffUL) {
                return Refuse("keysym");
            }
            map->syms[i] = static_cast<std::uint32_t>(m->syms[i]);
        }
        map->syms[0] = 0;
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            const XkbSymMapRec &km = m->key_sym_map[k];
            const int groups = km.group_info & 0x0f;
            const long count = static_cast<long>(groups) * km.width;
            if (groups > XKB_NUM_GROUPS || km.width > XKB_MAX_LEVELS ||
                (count > 0 && (km.offset == 0 || km.offset + count > m->num_syms))) {
                return Refuse("key symbol map");
            }
            for (int g = 0; g < groups; ++g) {
                if (km.kt_index[g] >= m->num_types) {
                    return Refuse("key type index");
                }
            }
            XkbKeySymMap &to = map->keySymMap[k];
            std::memcpy(to.ktIndex, km.kt_index, sizeof to.ktIndex);
            to.groupInfo = km.group_info;
            to.width = km.width;
            to.offset = count > 0 ? km.offset : 0;
        }
    }
    if (m->modmap != nullptr) {
        std::memcpy(map->modmap, m->modmap, d->maxKeyCode + 1u);
    }
    return true;
}

bool CopyServerMap(const XkbDescRec *from, XkbKeyboard *d) {
    const XkbServerMapRec *s = from->server;
    if (XkbAllocateServerMap(d, XKB_ALL_SERVER_INFO_MASK, 0) != XKB_SUCCESS) {
        return false;
    }
    XkbServerMap *server = d->server;
    std::memcpy(server->vmods, s->vmods, sizeof server->vmods);
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        if (s->c_explicit != nullptr) {
            server->explicitComponents[k] = s->c_explicit[k];
        }
        if (s->behaviors != nullptr) {
            server->behaviors[k] = {s->behaviors[k].type, s->behaviors[k].data};
        }
        if (s->vmodmap != nullptr) {
            server->vmodmap[k] = s->vmodmap[k];
        }
    }
    if (s->key_acts != nullptr && s->acts != nullptr && s->num_acts > 0) {
        if (s->num_acts > s->size_acts) {
            return Refuse("action pool");
        }
        ServerFree(server->acts);
        server->acts = ServerArray<XkbAction>(s->num_acts);
        if (server->acts == nullptr) {
            server->numActs = server->sizeActs = 0;
            return false;
        }
        server->numActs = server->sizeActs = s->num_acts;
        for (int i = 0; i < s->num_acts; ++i) {
            server->acts[i].type = s->acts[i].type;
            std::memcpy(server->acts[i].data, s->acts[i].any.data, sizeof server->acts[i].data);
        }
        server->acts[0] = XkbAction{};
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            const unsigned offset = s->key_acts[k];
            if (offset == 0) {
                continue;
            }
            const long count = d->map != nullptr && d->map->keySymMap != nullptr
                                   ? static_cast<long>(d->map->keySymMap[k].groupInfo & 0x0f) *
                                         d->map->keySymMap[k].width
                                   : 0;
            if (offset + count > s->num_acts) {
                return Refuse("key action offset");
            }
            server->keyActs[k] = static_cast<std::uint16_t>(offset);
        }
    }
    return true;
}

bool CopyCompatMap(const XkbCompatMapRec *c, XkbKeyboard *d) {
    if (c->num_si > c->size_si || (c->num_si > 0 && c->sym_interpret == nullptr)) {
        return Refuse("compatibility map");
    }
    if (XkbAllocateCompatMap(d, 0, c->num_si) != XKB_SUCCESS) {
        return false;
    }
    for (int i = 0; i < c->num_si; ++i) {
        const XkbSymInterpretRec &si = c->sym_interpret[i];
        XkbSymInterpretation &to = d->compat->symInterpret[i];
        to.sym = static_cast<std::uint32_t>(si.sym);
        to.flags = si.flags;
        to.match = si.match;
        to.mods = si.mods;
        to.virtualMod = si.virtual_mod;
        to.act.type = si.act.type;
        std::memcpy(to.act.data, si.act.data, sizeof to.act.data);
    }
    d->compat->numSi = c->num_si;
    for (int g = 0; g < XKB_NUM_GROUPS; ++g) {
        d->compat->groups[g] = FromMods(c->groups[g]);
    }
    return true;
}

bool CopyNames(const XkbNamesRec *n, XkbKeyboard *d) {
    if (n->num_key_aliases > 0 && n->key_aliases == nullptr) {
        return Refuse("key alias list");
    }
    if (n->num_rg > 0 && n->radio_groups == nullptr) {
        return Refuse("radio group list");
    }
    unsigned parts = XKB_KT_LEVEL_NAMES_MASK;
    parts |= n->keys != nullptr ? XKB_KEY_NAMES_MASK : 0;
    parts |= n->num_key_aliases > 0 ? XKB_KEY_ALIASES_MASK : 0;
    parts |= n->num_rg > 0 ? XKB_RG_NAMES_MASK : 0;
    if (XkbAllocateNames(d, parts, n->num_rg, n->num_key_aliases) != XKB_SUCCESS) {
        return false;
    }
    XkbNames *names = d->names;
    CopyNameAtoms(*n, names, FromLibraryAtom);
    if (n->keys != nullptr) {
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            std::memcpy(names->keys[k].name, n->keys[k].name, XKB_KEY_NAME_LENGTH);
        }
        names->numKeys = static_cast<std::uint8_t>(d->maxKeyCode - d->minKeyCode + 1);
    }
    for (int i = 0; i < n->num_key_aliases; ++i) {
        std::memcpy(names->keyAliases[i].real, n->key_aliases[i].real, XKB_KEY_NAME_LENGTH);
        std::memcpy(names->keyAliases[i].alias, n->key_aliases[i].alias, XKB_KEY_NAME_LENGTH);
    }
    for (int i = 0; i < n->num_rg; ++i) {
        names->radioGroups[i] = FromLibraryAtom(n->radio_groups[i]);
    }
    return true;
}

bool CopyGeometry(const XkbGeometryRec *g, XkbKeyboard *d) {
    XkbGeometrySizes sizes{XKB_GEOM_ALL_MASK, g->num_properties, g->num_colors,     g->num_shapes,
                           g->num_sections,   g->num_doodads,    g->num_key_aliases};
    if (XkbAllocateGeometry(d, &sizes) != XKB_SUCCESS) {
        return false;
    }
    XkbGeometry *geom = d->geom;
    geom->name = FromLibraryAtom(g->name);
    geom->widthMM = g->width_mm;
    geom->heightMM = g->height_mm;
    geom->labelFont = ServerString(g->label_font);
    for (int i = 0; i < g->num_properties; ++i) {
        if (XkbGeometryAddProperty(geom, g->properties[i].name, g->properties[i].value) ==
            nullptr) {
            return false;
        }
    }
    for (int i = 0; i < g->num_colors; ++i) {
        // Colours are kept in order, duplicates included, so indexes stay valid.
        XkbGeometryColor &c = geom->colors[geom->numColors];
        c.pixel = g->colors[i].pixel;
        c.spec = ServerString(g->colors[i].spec != nullptr ? g->colors[i].spec : "");
        if (c.spec == nullptr) {
            return false;
        }
        ++geom->numColors;
    }
    auto colorIndex = [&](const XkbColorRec *color) -> XkbGeometryColor * {
        if (color == nullptr || color < g->colors || color >= g->colors + g->num_colors) {
            return nullptr;
        }
        return &geom->colors[color - g->colors];
    };
    geom->labelColor = colorIndex(g->label_color);
    geom->baseColor = colorIndex(g->base_color);
    for (int i = 0; i < g->num_shapes; ++i) {
        const XkbShapeRec &s = g->shapes[i];
        XkbGeometryShape &to = geom->shapes[geom->numShapes];
        to.name = FromLibraryAtom(s.name);
        to.bounds = {s.bounds.x1, s.bounds.y1, s.bounds.x2, s.bounds.y2};
        ++geom->numShapes;
        if (s.num_outlines > 0 &&
            (s.outlines == nullptr ||
             XkbGeometryReserve(reinterpret_cast<void **>(&to.outlines), &to.numOutlines,
                                &to.szOutlines, s.num_outlines,
                                sizeof(XkbGeometryOutline)) != XKB_SUCCESS)) {
            return false;
        }
        for (int o = 0; o < s.num_outlines; ++o) {
            const XkbOutlineRec &ol = s.outlines[o];
            XkbGeometryOutline *outline = &to.outlines[to.numOutlines++];
            outline->cornerRadius = ol.corner_radius;
            if (ol.num_points > 0 &&
                (ol.points == nullptr ||
                 XkbGeometryReserve(reinterpret_cast<void **>(&outline->points),
                                    &outline->numPoints, &outline->szPoints, ol.num_points,
                                    sizeof(XkbGeometryPoint)) != XKB_SUCCESS)) {
                return false;
            }
            for (int p = 0; p < ol.num_points; ++p) {
                outline->points[p] = {ol.points[p].x, ol.points[p].y};
            }
            outline->numPoints = ol.num_points;
        }
        auto outlineAt = [&](const XkbOutlineRec *ol) -> XkbGeometryOutline * {
            if (ol == nullptr || ol < s.outlines || ol >= s.outlines + s.num_outlines) {
                return nullptr;
            }
            return &to.outlines[ol - s.outlines];
        };
        to.approx = outlineAt(s.approx);
        to.primary = outlineAt(s.primary);
    }
    auto copyDoodad = [&](const XkbDoodadRec &from, XkbGeometryDoodad *to) {
        to->name = FromLibraryAtom(from.any.name);
        to->type = from.any.type;
        to->priority = from.any.priority;
        to->top = from.any.top;
        to->left = from.any.left;
        to->angle = from.any.angle;
        switch (from.any.type) {
        case XKB_OUTLINE_DOODAD:
        case XKB_SOLID_DOODAD:
            to->colorIndex = from.shape.color_ndx;
            to->shapeIndex = from.shape.shape_ndx;
            break;
        case XKB_TEXT_DOODAD:
            to->width = from.text.width;
            to->height = from.text.height;
            to->colorIndex = from.text.color_ndx;
            to->text = ServerString(from.text.text);
            to->font = ServerString(from.text.font);
            break;
        case XKB_INDICATOR_DOODAD:
            to->shapeIndex = from.indicator.shape_ndx;
            to->onColorIndex = from.indicator.on_color_ndx;
            to->offColorIndex = from.indicator.off_color_ndx;
            break;
        case XKB_LOGO_DOODAD:
            to->colorIndex = from.logo.color_ndx;
            to->shapeIndex = from.logo.shape_ndx;
            to->logoName = ServerString(from.logo.logo_name);
            break;
        default:
            break;
        }
    };
    for (int i = 0; i < g->num_sections; ++i) {
        const XkbSectionRec &s = g->sections[i];
        XkbGeometrySection &to = geom->sections[geom->numSections++];
        to.name = FromLibraryAtom(s.name);
        to.priority = s.priority;
        to.top = s.top;
        to.left = s.left;
        to.width = s.width;
        to.height = s.height;
        to.angle = s.angle;
        to.bounds = {s.bounds.x1, s.bounds.y1, s.bounds.x2, s.bounds.y2};
        if ((s.num_rows > 0 && s.rows == nullptr) || (s.num_doodads > 0 && s.doodads == nullptr) ||
            (s.num_overlays > 0 && s.overlays == nullptr)) {
            return Refuse("geometry section");
        }
        for (int r = 0; r < s.num_rows; ++r) {
            const XkbRowRec &row = s.rows[r];
            XkbGeometryRow *toRow = XkbSectionAddRow(&to, row.num_keys);
            if (toRow == nullptr || (row.num_keys > 0 && row.keys == nullptr)) {
                return false;
            }
            toRow->top = row.top;
            toRow->left = row.left;
            toRow->vertical = row.vertical;
            toRow->bounds = {row.bounds.x1, row.bounds.y1, row.bounds.x2, row.bounds.y2};
            for (int k = 0; k < row.num_keys; ++k) {
                XkbGeometryKey *key = XkbRowAddKey(toRow);
                if (key == nullptr) {
                    return false;
                }
                std::memcpy(key->name.name, row.keys[k].name.name, XKB_KEY_NAME_LENGTH);
                key->gap = row.keys[k].gap;
                key->shapeIndex = row.keys[k].shape_ndx;
                key->colorIndex = row.keys[k].color_ndx;
            }
        }
        if (s.num_doodads > 0 && XkbGeometryReserve(reinterpret_cast<void **>(&to.doodads),
                                                    &to.numDoodads, &to.szDoodads, s.num_doodads,
                                                    sizeof(XkbGeometryDoodad)) != XKB_SUCCESS) {
            return false;
        }
        for (int i2 = 0; i2 < s.num_doodads; ++i2) {
            copyDoodad(s.doodads[i2], &to.doodads[to.numDoodads++]);
        }
        for (int o = 0; o < s.num_overlays; ++o) {
            const XkbOverlayRec &ov = s.overlays[o];
            if (XkbGeometryReserve(reinterpret_cast<void **>(&to.overlays), &to.numOverlays,
                                   &to.szOverlays, 1, sizeof(XkbGeometryOverlay)) != XKB_SUCCESS) {
                return false;
            }
            XkbGeometryOverlay &toOverlay = to.overlays[to.numOverlays++];
            toOverlay.name = FromLibraryAtom(ov.name);
            toOverlay.sectionUnder = &to;
            if (ov.num_rows > 0 && ov.rows == nullptr) {
                return Refuse("geometry overlay");
            }
            for (int r = 0; r < ov.num_rows; ++r) {
                const XkbOverlayRowRec &orow = ov.rows[r];
                if (orow.row_under >= s.num_rows || (orow.num_keys > 0 && orow.keys == nullptr)) {
                    return Refuse("geometry overlay row");
                }
                if (XkbGeometryReserve(reinterpret_cast<void **>(&toOverlay.rows),
                                       &toOverlay.numRows, &toOverlay.szRows, 1,
                                       sizeof(XkbGeometryOverlayRow)) != XKB_SUCCESS) {
                    return false;
                }
                XkbGeometryOverlayRow &toRow = toOverlay.rows[toOverlay.numRows++];
                toRow.rowUnder = orow.row_under;
                if (orow.num_keys > 0 &&
                    XkbGeometryReserve(reinterpret_cast<void **>(&toRow.keys), &toRow.numKeys,
                                       &toRow.szKeys, orow.num_keys,
                                       sizeof(XkbGeometryOverlayKey)) != XKB_SUCCESS) {
                    return false;
                }
                for (int k = 0; k < orow.num_keys; ++k) {
                    std::memcpy(toRow.keys[k].over.name, orow.keys[k].over.name, 4);
                    std::memcpy(toRow.keys[k].under.name, orow.keys[k].under.name, 4);
                }
                toRow.numKeys = orow.num_keys;
            }
        }
    }
    for (int i = 0; i < g->num_doodads; ++i) {
        copyDoodad(g->doodads[i], &geom->doodads[geom->numDoodads++]);
    }
    for (int i = 0; i < g->num_key_aliases; ++i) {
        XkbKeyAlias &a = geom->keyAliases[geom->numKeyAliases++];
        std::memcpy(a.real, g->key_aliases[i].real, XKB_KEY_NAME_LENGTH);
        std::memcpy(a.alias, g->key_aliases[i].alias, XKB_KEY_NAME_LENGTH);
    }
    return true;
}

bool GeometryArraysPresent(const XkbGeometryRec *g) {
    return (g->num_properties == 0 || g->properties != nullptr) &&
           (g->num_colors == 0 || g->colors != nullptr) &&
           (g->num_shapes == 0 || g->shapes != nullptr) &&
           (g->num_sections == 0 || g->sections != nullptr) &&
           (g->num_doodads == 0 || g->doodads != nullptr) &&
           (g->num_key_aliases == 0 || g->key_aliases != nullptr);
}

} // namespace

void XkbInitLibraryAtoms() {
    if (!libraryAtomsReady) {
        XkbInitAtoms(nullptr);
        libraryAtomsReady = true;
    }
}

XkbKeyboard *XkbFromLibraryDescription(const _XkbDesc *from) {
    if (from == nullptr) {
        return nullptr;
    }
    // A keymap compiled from some components only (a geometry, a compatibility map) has no
    // key codes and an empty range: it is taken as long as nothing in it is per key.
    bool keyless = from->min_key_code == 0 && from->max_key_code == 0 && from->map == nullptr &&
                   from->server == nullptr &&
                   (from->names == nullptr || from->names->keys == nullptr);
    if (!keyless && !XkbLegalKeyRange(from->min_key_code, from->max_key_code)) {
        Refuse("key code range");
        return nullptr;
    }
    XkbKeyboard *d = XkbAllocateKeyboard();
    if (d == nullptr) {
        return nullptr;
    }
    d->flags = from->flags;
    d->minKeyCode = from->min_key_code;
    d->maxKeyCode = from->max_key_code;
    bool ok = true;
    if (ok && from->map != nullptr) {
        ok = CopyClientMap(from, d);
    }
    if (ok && from->server != nullptr) {
        ok = CopyServerMap(from, d);
    }
    if (ok && from->compat != nullptr) {
        ok = CopyCompatMap(from->compat, d);
    }
    if (ok && from->indicators != nullptr) {
        ok = XkbAllocateIndicatorMaps(d) == XKB_SUCCESS;
        if (ok) {
            d->indicators->physIndicators = from->indicators->phys_indicators;
            for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
                const XkbIndicatorMapRec &m = from->indicators->maps[i];
                d->indicators->maps[i] = {m.flags,      m.which_groups,   m.groups,
                                          m.which_mods, FromMods(m.mods), m.ctrls};
            }
        }
    }
    if (ok && from->names != nullptr) {
        ok = CopyNames(from->names, d);
    }
    if (ok && from->ctrls != nullptr) {
        ok = XkbAllocateControls(d) == XKB_SUCCESS && CopyControls(*from->ctrls, d->ctrls);
    }
    if (ok && from->geom != nullptr) {
        ok = GeometryArraysPresent(from->geom) ? CopyGeometry(from->geom, d) : Refuse("geometry");
    }
    if (!ok) {
        XkbReleaseKeyboard(d, XKB_ALL_COMPONENTS_MASK, true);
        return nullptr;
    }
    return d;
}

_XkbDesc *XkbToLibraryDescription(const XkbKeyboard *from) {
    if (from == nullptr) {
        return nullptr;
    }
    XkbDescRec *x = XkbAllocKeyboard();
    if (x == nullptr) {
        return nullptr;
    }
    x->flags = from->flags;
    x->device_spec = from->deviceSpec;
    x->min_key_code = from->minKeyCode;
    x->max_key_code = from->maxKeyCode;
    const int perKey = from->maxKeyCode + 1;
    bool ok = true;
    if (from->map != nullptr) {
        const XkbClientMap *m = from->map;
        x->map = LibraryArray<XkbClientMapRec>(1);
        ok = x->map != nullptr;
        if (ok && m->numTypes > 0) {
            x->map->types = LibraryArray<XkbKeyTypeRec>(m->numTypes);
            ok = x->map->types != nullptr;
            if (ok) {
                x->map->size_types = x->map->num_types = m->numTypes;
            }
            for (int i = 0; ok && i < m->numTypes; ++i) {
                const XkbKeyType &t = m->types[i];
                XkbKeyTypeRec &to = x->map->types[i];
                to.mods = ToMods(t.mods);
                to.num_levels = t.numLevels;
                to.name = ToLibraryAtom(t.name);
                if (t.mapCount > 0 && t.map != nullptr) {
                    to.map = LibraryArray<XkbKTMapEntryRec>(t.mapCount);
                    ok = to.map != nullptr;
                    for (int e = 0; ok && e < t.mapCount; ++e) {
                        to.map[e].active = t.map[e].active != 0;
                        to.map[e].level = t.map[e].level;
                        to.map[e].mods = ToMods(t.map[e].mods);
                    }
                    to.map_count = ok ? t.mapCount : 0;
                    if (ok && t.preserve != nullptr) {
                        to.preserve = LibraryArray<XkbModsRec>(t.mapCount);
                        ok = to.preserve != nullptr;
                        for (int e = 0; ok && e < t.mapCount; ++e) {
                            to.preserve[e] = ToMods(t.preserve[e]);
                        }
                    }
                }
                if (ok && t.levelNames != nullptr) {
                    to.level_names = LibraryArray<LibAtom>(t.numLevels);
                    ok = to.level_names != nullptr;
                    for (int l = 0; ok && l < t.numLevels; ++l) {
                        to.level_names[l] = ToLibraryAtom(t.levelNames[l]);
                    }
                }
            }
        }
        if (ok && m->syms != nullptr && m->keySymMap != nullptr) {
            x->map->syms = LibraryArray<KeySym>(m->numSyms);
            x->map->key_sym_map = LibraryArray<XkbSymMapRec>(perKey);
            ok = x->map->syms != nullptr && x->map->key_sym_map != nullptr;
            if (ok) {
                x->map->size_syms = x->map->num_syms = m->numSyms;
                for (int i = 0; i < m->numSyms; ++i) {
                    x->map->syms[i] = m->syms[i];
                }
                for (int k = 0; k < perKey; ++k) {
                    std::memcpy(x->map->key_sym_map[k].kt_index, m->keySymMap[k].ktIndex, 4);
                    x->map->key_sym_map[k].group_info = m->keySymMap[k].groupInfo;
                    x->map->key_sym_map[k].width = m->keySymMap[k].width;
                    x->map->key_sym_map[k].offset = m->keySymMap[k].offset;
                }
            }
        }
        if (ok && m->modmap != nullptr) {
            x->map->modmap = LibraryArray<unsigned char>(perKey);
            ok = x->map->modmap != nullptr;
            if (ok) {
                std::memcpy(x->map->modmap, m->modmap, perKey);
            }
        }
    }
    if (ok && from->server != nullptr) {
        const XkbServerMap *s = from->server;
        x->server = LibraryArray<XkbServerMapRec>(1);
        ok = x->server != nullptr;
        if (ok) {
            std::memcpy(x->server->vmods, s->vmods, sizeof s->vmods);
        }
        if (ok && s->explicitComponents != nullptr) {
            x->server->c_explicit = LibraryArray<unsigned char>(perKey);
            ok = x->server->c_explicit != nullptr;
            if (ok) {
                std::memcpy(x->server->c_explicit, s->explicitComponents, perKey);
            }
        }
        if (ok && s->behaviors != nullptr) {
            x->server->behaviors = LibraryArray<LibXkbBehavior>(perKey);
            ok = x->server->behaviors != nullptr;
            for (int k = 0; ok && k < perKey; ++k) {
                x->server->behaviors[k].type = s->behaviors[k].type;
                x->server->behaviors[k].data = s->behaviors[k].data;
            }
        }
        if (ok && s->vmodmap != nullptr) {
            x->server->vmodmap = LibraryArray<unsigned short>(perKey);
            ok = x->server->vmodmap != nullptr;
            if (ok) {
                std::memcpy(x->server->vmodmap, s->vmodmap, perKey * sizeof(unsigned short));
            }
        }
        if (ok && s->acts != nullptr && s->keyActs != nullptr && s->numActs > 0) {
            x->server->acts = LibraryArray<LibXkbAction>(s->numActs);
            x->server->key_acts = LibraryArray<unsigned short>(perKey);
            ok = x->server->acts != nullptr && x->server->key_acts != nullptr;
            if (ok) {
                x->server->num_acts = x->server->size_acts = s->numActs;
                for (int i = 0; i < s->numActs; ++i) {
                    x->server->acts[i].type = s->acts[i].type;
                    std::memcpy(x->server->acts[i].any.data, s->acts[i].data, 7);
                }
                std::memcpy(x->server->key_acts, s->keyActs, perKey * sizeof(unsigned short));
            }
        }
    }
    if (ok && from->compat != nullptr) {
        const XkbCompatMap *c = from->compat;
        x->compat = LibraryArray<XkbCompatMapRec>(1);
        ok = x->compat != nullptr;
        if (ok && c->numSi > 0) {
            x->compat->sym_interpret = LibraryArray<XkbSymInterpretRec>(c->numSi);
            ok = x->compat->sym_interpret != nullptr;
            for (int i = 0; ok && i < c->numSi; ++i) {
                const XkbSymInterpretation &si = c->symInterpret[i];
                XkbSymInterpretRec &to = x->compat->sym_interpret[i];
                to.sym = si.sym;
                to.flags = si.flags;
                to.match = si.match;
                to.mods = si.mods;
                to.virtual_mod = si.virtualMod;
                to.act.type = si.act.type;
                std::memcpy(to.act.data, si.act.data, 7);
            }
            if (ok) {
                x->compat->num_si = x->compat->size_si = c->numSi;
            }
        }
        for (int g = 0; ok && g < XKB_NUM_GROUPS; ++g) {
            x->compat->groups[g] = ToMods(c->groups[g]);
        }
    }
    if (ok && from->indicators != nullptr) {
        x->indicators = LibraryArray<XkbIndicatorRec>(1);
        ok = x->indicators != nullptr;
        if (ok) {
            x->indicators->phys_indicators = from->indicators->physIndicators;
            for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
                const XkbIndicatorMap &m = from->indicators->maps[i];
                XkbIndicatorMapRec &to = x->indicators->maps[i];
                to.flags = m.flags;
                to.which_groups = m.whichGroups;
                to.groups = m.groups;
                to.which_mods = m.whichMods;
                to.mods = ToMods(m.mods);
                to.ctrls = m.ctrls;
            }
        }
    }
    if (ok && from->names != nullptr) {
        const XkbNames *n = from->names;
        x->names = LibraryArray<XkbNamesRec>(1);
        ok = x->names != nullptr;
        if (ok) {
            XkbNamesRec *to = x->names;
            CopyNameAtoms(*n, to, ToLibraryAtom);
            if (n->keys != nullptr) {
                to->keys = LibraryArray<XkbKeyNameRec>(perKey);
                ok = to->keys != nullptr;
                if (ok) {
                    std::memcpy(to->keys, n->keys, perKey * sizeof(XkbKeyNameRec));
                    to->num_keys = n->numKeys;
                }
            }
            if (ok && n->numKeyAliases > 0) {
                to->key_aliases = LibraryArray<XkbKeyAliasRec>(n->numKeyAliases);
                ok = to->key_aliases != nullptr;
                if (ok) {
                    std::memcpy(to->key_aliases, n->keyAliases,
                                n->numKeyAliases * sizeof(XkbKeyAliasRec));
                    to->num_key_aliases = n->numKeyAliases;
                }
            }
            if (ok && n->numRg > 0) {
                to->radio_groups = LibraryArray<LibAtom>(n->numRg);
                ok = to->radio_groups != nullptr;
                for (int i = 0; ok && i < n->numRg; ++i) {
                    to->radio_groups[i] = ToLibraryAtom(n->radioGroups[i]);
                }
                to->num_rg = ok ? static_cast<unsigned char>(n->numRg) : 0;
            }
        }
    }
    if (ok && from->ctrls != nullptr) {
        x->ctrls = LibraryArray<XkbControlsRec>(1);
        ok = x->ctrls != nullptr;
        if (ok) {
            ToControls(*from->ctrls, x->ctrls);
        }
    }
    if (ok && from->geom != nullptr) {
        const XkbGeometry *g = from->geom;
        XkbGeometryRec *to = LibraryArray<XkbGeometryRec>(1);
        x->geom = to;
        ok = to != nullptr;
        if (ok) {
            to->name = ToLibraryAtom(g->name);
            to->width_mm = g->widthMM;
            to->height_mm = g->heightMM;
            to->label_font = LibraryString(g->labelFont);
            to->properties = LibraryArray<XkbPropertyRec>(g->numProperties);
            to->colors = LibraryArray<XkbColorRec>(g->numColors);
            to->shapes = LibraryArray<XkbShapeRec>(g->numShapes);
            to->sections = LibraryArray<XkbSectionRec>(g->numSections);
            to->doodads = LibraryArray<XkbDoodadRec>(g->numDoodads);
            to->key_aliases = LibraryArray<XkbKeyAliasRec>(g->numKeyAliases);
            ok = (g->numProperties == 0 || to->properties) && (g->numColors == 0 || to->colors) &&
                 (g->numShapes == 0 || to->shapes) && (g->numSections == 0 || to->sections) &&
                 (g->numDoodads == 0 || to->doodads) && (g->numKeyAliases == 0 || to->key_aliases);
        }
        if (ok) {
            to->sz_properties = to->num_properties = g->numProperties;
            for (int i = 0; i < g->numProperties; ++i) {
                to->properties[i].name = LibraryString(g->properties[i].name);
                to->properties[i].value = LibraryString(g->properties[i].value);
            }
            to->sz_colors = to->num_colors = g->numColors;
            for (int i = 0; i < g->numColors; ++i) {
                to->colors[i].pixel = g->colors[i].pixel;
                to->colors[i].spec = LibraryString(g->colors[i].spec);
            }
            to->label_color = g->labelColor ? &to->colors[g->labelColor - g->colors] : nullptr;
            to->base_color = g->baseColor ? &to->colors[g->baseColor - g->colors] : nullptr;
            to->sz_shapes = to->num_shapes = g->numShapes;
            for (int i = 0; ok && i < g->numShapes; ++i) {
                const XkbGeometryShape &s = g->shapes[i];
                XkbShapeRec &ts = to->shapes[i];
                ts.name = ToLibraryAtom(s.name);
                ts.bounds = {s.bounds.x1, s.bounds.y1, s.bounds.x2, s.bounds.y2};
                ts.outlines = LibraryArray<XkbOutlineRec>(s.numOutlines);
                ok = s.numOutlines == 0 || ts.outlines != nullptr;
                ts.sz_outlines = ts.num_outlines = ok ? s.numOutlines : 0;
                for (int o = 0; ok && o < s.numOutlines; ++o) {
                    const XkbGeometryOutline &ol = s.outlines[o];
                    XkbOutlineRec &tol = ts.outlines[o];
                    tol.corner_radius = ol.cornerRadius;
                    tol.points = LibraryArray<XkbPointRec>(ol.numPoints);
                    ok = ol.numPoints == 0 || tol.points != nullptr;
                    tol.sz_points = tol.num_points = ok ? ol.numPoints : 0;
                    for (int p = 0; ok && p < ol.numPoints; ++p) {
                        tol.points[p] = {ol.points[p].x, ol.points[p].y};
                    }
                }
                ts.approx = s.approx ? &ts.outlines[s.approx - s.outlines] : nullptr;
                ts.primary = s.primary ? &ts.outlines[s.primary - s.outlines] : nullptr;
            }
            auto toDoodad = [&](const XkbGeometryDoodad &from, XkbDoodadRec *d) {
                d->any.name = ToLibraryAtom(from.name);
                d->any.type = from.type;
                d->any.priority = from.priority;
                d->any.top = from.top;
                d->any.left = from.left;
                d->any.angle = from.angle;
                switch (from.type) {
                case XKB_OUTLINE_DOODAD:
                case XKB_SOLID_DOODAD:
                    d->shape.color_ndx = from.colorIndex;
                    d->shape.shape_ndx = from.shapeIndex;
                    break;
                case XKB_TEXT_DOODAD:
                    d->text.width = from.width;
                    d->text.height = from.height;
                    d->text.color_ndx = from.colorIndex;
                    d->text.text = LibraryString(from.text);
                    d->text.font = LibraryString(from.font);
                    break;
                case XKB_INDICATOR_DOODAD:
                    d->indicator.shape_ndx = from.shapeIndex;
                    d->indicator.on_color_ndx = from.onColorIndex;
                    d->indicator.off_color_ndx = from.offColorIndex;
                    break;
                case XKB_LOGO_DOODAD:
                    d->logo.color_ndx = from.colorIndex;
                    d->logo.shape_ndx = from.shapeIndex;
                    d->logo.logo_name = LibraryString(from.logoName);
                    break;
                default:
                    break;
                }
            };
            to->sz_sections = to->num_sections = g->numSections;
            for (int i = 0; ok && i < g->numSections; ++i) {
                const XkbGeometrySection &s = g->sections[i];
                XkbSectionRec &ts = to->sections[i];
                ts.name = ToLibraryAtom(s.name);
                ts.priority = s.priority;
                ts.top = s.top;
                ts.left = s.left;
                ts.width = s.width;
                ts.height = s.height;
                ts.angle = s.angle;
                ts.bounds = {s.bounds.x1, s.bounds.y1, s.bounds.x2, s.bounds.y2};
                ts.rows = LibraryArray<XkbRowRec>(s.numRows);
                ts.doodads = LibraryArray<XkbDoodadRec>(s.numDoodads);
                ts.overlays = LibraryArray<XkbOverlayRec>(s.numOverlays);
                ok = (s.numRows == 0 || ts.rows) && (s.numDoodads == 0 || ts.doodads) &&
                     (s.numOverlays == 0 || ts.overlays);
                if (!ok) {
                    break;
                }
                ts.sz_rows = ts.num_rows = s.numRows;
                ts.sz_doodads = ts.num_doodads = s.numDoodads;
                ts.sz_overlays = ts.num_overlays = s.numOverlays;
                for (int r = 0; ok && r < s.numRows; ++r) {
                    const XkbGeometryRow &row = s.rows[r];
                    XkbRowRec &tr = ts.rows[r];
                    tr.top = row.top;
                    tr.left = row.left;
                    tr.vertical = row.vertical;
                    tr.bounds = {row.bounds.x1, row.bounds.y1, row.bounds.x2, row.bounds.y2};
                    tr.keys = LibraryArray<XkbKeyRec>(row.numKeys);
                    ok = row.numKeys == 0 || tr.keys != nullptr;
                    tr.sz_keys = tr.num_keys = ok ? row.numKeys : 0;
                    for (int k = 0; ok && k < row.numKeys; ++k) {
                        std::memcpy(tr.keys[k].name.name, row.keys[k].name.name, 4);
                        tr.keys[k].gap = row.keys[k].gap;
                        tr.keys[k].shape_ndx = row.keys[k].shapeIndex;
                        tr.keys[k].color_ndx = row.keys[k].colorIndex;
                    }
                }
                for (int i2 = 0; i2 < s.numDoodads; ++i2) {
                    toDoodad(s.doodads[i2], &ts.doodads[i2]);
                }
                for (int o = 0; ok && o < s.numOverlays; ++o) {
                    const XkbGeometryOverlay &ov = s.overlays[o];
                    XkbOverlayRec &to2 = ts.overlays[o];
                    to2.name = ToLibraryAtom(ov.name);
                    to2.section_under = &ts;
                    to2.rows = LibraryArray<XkbOverlayRowRec>(ov.numRows);
                    ok = ov.numRows == 0 || to2.rows != nullptr;
                    to2.sz_rows = to2.num_rows = ok ? ov.numRows : 0;
                    for (int r = 0; ok && r < ov.numRows; ++r) {
                        XkbOverlayRowRec &tr = to2.rows[r];
                        tr.row_under = ov.rows[r].rowUnder;
                        tr.keys = LibraryArray<XkbOverlayKeyRec>(ov.rows[r].numKeys);
                        ok = ov.rows[r].numKeys == 0 || tr.keys != nullptr;
                        tr.sz_keys = tr.num_keys = ok ? ov.rows[r].numKeys : 0;
                        for (int k = 0; ok && k < ov.rows[r].numKeys; ++k) {
                            std::memcpy(tr.keys[k].over.name, ov.rows[r].keys[k].over.name, 4);
                            std::memcpy(tr.keys[k].under.name, ov.rows[r].keys[k].under.name, 4);
                        }
                    }
                }
            }
            to->sz_doodads = to->num_doodads = g->numDoodads;
            for (int i = 0; i < g->numDoodads; ++i) {
                toDoodad(g->doodads[i], &to->doodads[i]);
            }
            to->sz_key_aliases = to->num_key_aliases = g->numKeyAliases;
            if (g->numKeyAliases > 0) {
                std::memcpy(to->key_aliases, g->keyAliases,
                            g->numKeyAliases * sizeof(XkbKeyAliasRec));
            }
        }
    }
    if (!ok) {
        XkbFreeLibraryDescription(x);
        return nullptr;
    }
    return x;
}

void XkbFreeLibraryDescription(_XkbDesc *desc) {
    if (desc == nullptr) {
        return;
    }
    // The library's geometry free leaves the sections' overlays behind: they are freed here,
    // and emptied so that a library that does free them finds nothing left.
    if (desc->geom != nullptr) {
        for (int i = 0; i < desc->geom->num_sections; ++i) {
            XkbSectionRec &section = desc->geom->sections[i];
            for (int o = 0; o < section.num_overlays; ++o) {
                XkbOverlayRec &overlay = section.overlays[o];
                for (int r = 0; r < overlay.num_rows; ++r) {
                    std::free(overlay.rows[r].keys);
                }
                std::free(overlay.rows);
            }
            std::free(section.overlays);
            section.overlays = nullptr;
            section.num_overlays = section.sz_overlays = 0;
        }
    }
    XkbFreeKeyboard(desc, XkbAllComponentsMask, 1);
}
