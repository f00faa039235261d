// The server's calls into libxkbfile: the compiled-keymap reader, the keymap source writer, the
// rules lookup and the keyboard configuration parser, each with the server's own records on
// its side of the bridge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "xkb/keymap/keyboard.h"
#include "xkb/keymap/names.h"

// Reads a compiled keymap: the components of want and need present in the file become *desc
// (null when none could be read or the bridge refused them), *defined their compiled-keymap
// bits. Answers the components of need | want that are missing. On failure *error holds the
// reader's error text and location.
unsigned XkbLibraryReadCompiledKeymap(std::FILE *file, unsigned need, unsigned want,
                                      XkbKeyboard **desc, unsigned *defined, std::string *error);
// Writes the keymap source naming the components ("%" names expand from d when given).
[[nodiscard]] bool XkbLibraryWriteKeymapSource(std::FILE *file, const KeymapComponentNames &names,
                                               const XkbKeyboard *d, unsigned want, unsigned need);
// Looks up the component names of the rules variables in an open rules file; the names are
// ServerAlloc copies (out is cleared first).
[[nodiscard]] bool XkbLibraryComponentsFromRules(std::FILE *rules, const char *model,
                                                 const char *layout, const char *variant,
                                                 const char *options, KeymapComponentNames *out);

// A parsed keyboard configuration file.
struct XkbKeyboardConfig;
// The values of a configuration the start-up takes over (empty strings: not given; a negative
// volume or a pitch or duration of 0 or less: not given).
struct XkbConfigValues {
    std::string rulesFile, model, layout, variant, options;
    std::string keycodes, geometry, physSymbols, symbols, types, compat;
    int clickVolume;
    int bellVolume;
    int bellPitch;
    int bellDuration;
    bool replaceInitialMods;
    std::uint8_t initialMods;
    std::uint8_t initialModsClear;
};
// Parses an open configuration file; null with the parser's report logged after "Error parsing
// config file: " on a parse error.
[[nodiscard]] XkbKeyboardConfig *XkbLibraryParseConfig(std::FILE *file, const char *path,
                                                       XkbConfigValues *values);
// The values parsed (valid while the configuration lives).
[[nodiscard]] const XkbConfigValues *XkbLibraryConfigValues(const XkbKeyboardConfig *config);
// Lets the library apply the configuration's values to a copy of d and copies the controls
// back; the library's answer.
bool XkbLibraryApplyConfig(XkbKeyboardConfig *config, XkbKeyboard *d);
// Null allowed.
void XkbLibraryFreeConfig(XkbKeyboardConfig *config);
