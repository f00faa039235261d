// The names of a keymap's components and the compiled-keymap component bits, as the loader, the
// rules and the configuration file hand them on.
#pragma once

// Six optional names; each is a ServerAlloc copy owned by the record's holder, or null.
struct KeymapComponentNames {
    char *keymap;
    char *keycodes;
    char *types;
    char *compat;
    char *symbols;
    char *geometry;
};

// Frees the six names and clears them; null allowed.
void XkbFreeComponentNames(KeymapComponentNames *names);

// Compiled-keymap component bits (the loaders' defined and wanted masks).
constexpr unsigned XKM_TYPES_MASK = 0x01;
constexpr unsigned XKM_COMPAT_MAP_MASK = 0x02;
constexpr unsigned XKM_SYMBOLS_MASK = 0x04;
constexpr unsigned XKM_INDICATORS_MASK = 0x08;
constexpr unsigned XKM_KEY_NAMES_MASK = 0x10;
constexpr unsigned XKM_GEOMETRY_MASK = 0x20;
constexpr unsigned XKM_VIRTUAL_MODS_MASK = 0x40;
constexpr unsigned XKM_ALL_MASK = 0x7f;
