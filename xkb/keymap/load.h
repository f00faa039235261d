// Keymap loading through the keymap compiler: component names or a named keymap are compiled
// by xkbcomp into the server's private folder and read back with libxkbfile; rules files and
// the per-display keyboard configuration file give the names.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/input/input_device.h"
#include "xkb/keymap/compiler.h"
#include "xkb/keymap/device.h"
#include "xkb/keymap/keyboard.h"
#include "xkb/keymap/library.h"
#include "xkb/keymap/names.h"

// The result of a load: the components the file defined and the loaded description (owned by
// the holder; null when nothing was loaded).
struct XkbLoadResult {
    unsigned defined;
    XkbKeyboard *desc;
};

struct XkbRulesVariables {
    std::string model;
    std::string layout;
    std::string variant;
    std::string options;
};

// Loads the keymap of the component names: the mask of loaded components ((want | need)
// without the missing ones), 0 on failure. The compiled map's name goes to nameBuffer.
[[nodiscard]] unsigned XkbLoadKeymap(InputDevice *device, const KeymapComponentNames *names,
                                     unsigned want, unsigned need, XkbLoadResult *result,
                                     char *nameBuffer, std::size_t bufferSize);
[[nodiscard]] bool XkbCompileKeymapByName(XkbKeyboard *d, const KeymapComponentNames *names,
                                          char *nameBuffer, std::size_t bufferSize);
[[nodiscard]] bool XkbCompileKeymapFromComponents(XkbKeyboard *d, const KeymapComponentNames *names,
                                                  unsigned want, unsigned need, char *nameBuffer,
                                                  std::size_t bufferSize);
// Opens <private folder>/<name>.xkm for reading; the path goes to pathBuffer when given.
[[nodiscard]] std::FILE *XkbOpenCompiledKeymap(const char *name, char *pathBuffer,
                                               std::size_t bufferSize);
// Reads the "-xkbmap" file NAME.xkm (a path): true with the description and its defined
// components; logs and answers false otherwise.
[[nodiscard]] bool XkbReadInitialKeymap(const char *name, XkbKeyboard **desc, unsigned *defined);

[[nodiscard]] bool XkbComponentsFromRules(InputDevice *device, const std::string &rulesFile,
                                          const XkbRulesVariables &variables,
                                          KeymapComponentNames *names);
// Reads <base>/X<display>-config.<device name>: the configuration (null when there is none or
// it cannot be parsed), the rules file and variables it replaces and the component names it
// gives.
[[nodiscard]] XkbKeyboardConfig *XkbReadKeyboardConfig(std::string &rulesFile,
                                                       XkbRulesVariables &variables,
                                                       KeymapComponentNames *names,
                                                       InputDevice *device);
bool XkbApplyKeyboardConfig(XkbKeyboardConfig *config, XkbDeviceInfo *info);
// Null allowed.
void XkbFreeKeyboardConfig(XkbKeyboardConfig *config);
