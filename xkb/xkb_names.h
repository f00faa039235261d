// The names of a keymap's components, as the loader, the rules and the configuration file
// hand them on.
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
