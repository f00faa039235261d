// Keymap loading through the keymap compiler: component names or a named keymap are compiled
// by xkbcomp into the server's private folder and read back with libxkbfile; rules files and
// the per-display keyboard configuration file give the names.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/input/input_device.h"
#include "xkb/xkb_device.h"
#include "xkb/xkb_keyboard.h"
#include "xkb/xkb_library.h"
#include "xkb/xkb_names.h"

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

// The compiler: $TESSELLAN_XKBCOMP, else /usr/bin/xkbcomp.
[[nodiscard]] std::string XkbCompilerPath();
// The compiler's warning level for the debugging flags: 1 to 10.
[[nodiscard]] int XkbCompilerWarningLevel(unsigned debugFlags);
// The server's private folder for compiled keymaps and compiler input (made on first use with
// mode 0700 under the temporary folder, removed at exit); empty when it cannot be made.
[[nodiscard]] const std::string &XkbPrivateDirectory();
// Removes the private folder and what is left in it (exit, tests).
void XkbRemovePrivateDirectory();

// The compiler's arguments (after the program name) for a named keymap "file(map)" compiled to
// outputPath; empty when the name holds a character other than letters, digits, "-", "_" and
// "/", or when it is too long.
[[nodiscard]] std::vector<std::string> XkbNamedKeymapArguments(const std::string &keymapName,
                                                               const std::string &outputPath,
                                                               std::string *outputName);
// The compiler's arguments for a keymap source read from standard input.
[[nodiscard]] std::vector<std::string> XkbComponentKeymapArguments(const std::string &outputPath);
// The output name of a keymap (the part after its last "/", made safe), or "server-<display>".
[[nodiscard]] std::string XkbKeymapOutputName(const char *keymapName);

// Runs the compiler with the arguments, its standard input from inputPath (or none), its
// messages to the log; true when it ended by itself within 10 s with exit status 0. A
// compiler that others may write is not run.
[[nodiscard]] bool XkbRunCompiler(const std::vector<std::string> &arguments, const char *inputPath);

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
