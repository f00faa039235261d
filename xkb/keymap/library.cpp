// libxkbfile's reader, writer, rules and configuration parser, with the bridge on our side.
#include "xkb/keymap/library.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "os/alloc.h"
#include "os/log.h"
#include "xkb/keymap/bridge.h"
#include "xkb/keymap/compiler.h"
// Last: it renames and undefines names for what follows.
// clang-format off
#include "xkb/keymap/libxkbfile.h"
// clang-format on

struct XkbKeyboardConfig {
    XkbConfigRtrnRec rtrn;
    XkbConfigValues values;
};

namespace {

char *ServerCopy(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(length + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

std::string Text(const char *text) {
    return text != nullptr ? text : "";
}

// Each component name of the library's record beside the server's.
struct ComponentField {
    char *XkbComponentNamesRec::*library;
    char *KeymapComponentNames::*server;
};
constexpr ComponentField ComponentFields[] = {
    {&XkbComponentNamesRec::keymap,   &KeymapComponentNames::keymap  },
    {&XkbComponentNamesRec::keycodes, &KeymapComponentNames::keycodes},
    {&XkbComponentNamesRec::types,    &KeymapComponentNames::types   },
    {&XkbComponentNamesRec::compat,   &KeymapComponentNames::compat  },
    {&XkbComponentNamesRec::symbols,  &KeymapComponentNames::symbols },
    {&XkbComponentNamesRec::geometry, &KeymapComponentNames::geometry},
};

} // namespace

unsigned XkbLibraryReadCompiledKeymap(std::FILE *file, unsigned need, unsigned want,
                                      XkbKeyboard **desc, unsigned *defined, std::string *error) {
    XkbInitLibraryAtoms();
    *desc = nullptr;
    *defined = 0;
    XkbFileInfo result{};
    const unsigned missing = XkmReadFile(file, need, want, &result);
    if (result.xkb == nullptr) {
        if (error != nullptr) {
            const char *message = _XkbErrCode <= _XkbErrBadImplementation
                                      ? _XkbErrMessages[_XkbErrCode]
                                      : "unknown error";
            *error = std::string(message != nullptr ? message : "unknown error") + " in " +
                     (_XkbErrLocation != nullptr ? _XkbErrLocation : "unknown");
        }
        return missing | need | want;
    }
    *desc = XkbFromLibraryDescription(result.xkb);
    *defined = result.defined;
    // The reader builds the geometry's overlays too, which the library's own free leaves.
    XkbFreeLibraryDescription(result.xkb);
    if (*desc == nullptr) {
        *defined = 0;
        if (error != nullptr) {
            *error = "description refused";
        }
        return need | want;
    }
    return missing;
}

bool XkbLibraryWriteKeymapSource(std::FILE *file, const KeymapComponentNames &names,
                                 const XkbKeyboard *d, unsigned want, unsigned need) {
    XkbInitLibraryAtoms();
    XkbComponentNamesRec list{};
    for (const ComponentField &field : ComponentFields) {
        list.*field.library = names.*field.server;
    }
    XkbDescPtr library = d != nullptr ? XkbToLibraryDescription(d) : nullptr;
    if (d != nullptr && library == nullptr) {
        return false;
    }
    const XkbComponentNamesRec given = list;
    const bool ok = XkbWriteXKBKeymapForNames(file, &list, nullptr, library, want, need) != 0;
    // The library may replace names with copies of its own (it does given a keymap name
    // alone), which the caller owns.
    for (const ComponentField &field : ComponentFields) {
        if (list.*field.library != given.*field.library) {
            std::free(list.*field.library);
        }
    }
    XkbFreeLibraryDescription(library);
    return ok;
}

bool XkbLibraryComponentsFromRules(std::FILE *rules, const char *model, const char *layout,
                                   const char *variant, const char *options,
                                   KeymapComponentNames *out) {
    *out = KeymapComponentNames{};
    XkbRF_RulesPtr set = XkbRF_Create(0, 0);
    if (set == nullptr) {
        return false;
    }
    bool ok = XkbRF_LoadRules(rules, set) != 0;
    XkbComponentNamesRec names{};
    if (ok) {
        XkbRF_VarDefsRec vars{};
        vars.model = const_cast<char *>(model);
        vars.layout = const_cast<char *>(layout);
        vars.variant = variant != nullptr && *variant ? const_cast<char *>(variant) : nullptr;
        vars.options = options != nullptr && *options ? const_cast<char *>(options) : nullptr;
        ok = XkbRF_GetComponents(set, &vars, &names) != 0;
    }
    for (const ComponentField &field : ComponentFields) {
        if (ok) {
            out->*field.server = ServerCopy(names.*field.library);
        }
        std::free(names.*field.library);
    }
    XkbRF_Free(set, 1);
    return ok;
}

XkbKeyboardConfig *XkbLibraryParseConfig(std::FILE *file, const char *path,
                                         XkbConfigValues *values) {
    XkbInitLibraryAtoms();
    auto *config = new (std::nothrow) XkbKeyboardConfig{};
    if (config == nullptr) {
        return nullptr;
    }
    if (!XkbCFParse(file, XkbCFDflts, nullptr, &config->rtrn)) {
        LogPrintf("Error parsing config file: ");
        // The library reports to a stream: a file of the private folder, copied to the log.
        const std::string &folder = XkbPrivateDirectory();
        const std::string reportPath = folder + "/config-report.txt";
        std::FILE *report = folder.empty() ? nullptr : std::fopen(reportPath.c_str(), "wx+");
        if (report != nullptr) {
            XkbCFReportError(report, const_cast<char *>(path), config->rtrn.error,
                             config->rtrn.line);
            std::rewind(report);
            char line[1024];
            while (std::fgets(line, sizeof line, report) != nullptr) {
                LogPrintf("%s", line);
            }
            std::fclose(report);
            std::remove(reportPath.c_str());
        } else {
            LogPrintf("%s\n", path);
        }
        XkbCFFreeRtrn(&config->rtrn, XkbCFDflts, nullptr);
        delete config;
        return nullptr;
    }
    const XkbConfigRtrnRec &r = config->rtrn;
    values->rulesFile = Text(r.rules_file);
    values->model = Text(r.model);
    values->layout = Text(r.layout);
    values->variant = Text(r.variant);
    values->options = Text(r.options);
    values->keycodes = Text(r.keycodes);
    values->geometry = Text(r.geometry);
    values->physSymbols = Text(r.phys_symbols);
    values->symbols = Text(r.symbols);
    values->types = Text(r.types);
    values->compat = Text(r.compat);
    values->clickVolume = r.click_volume;
    values->bellVolume = r.bell_volume;
    values->bellPitch = r.bell_pitch;
    values->bellDuration = r.bell_duration;
    values->replaceInitialMods = r.initial_mods.replace != 0;
    values->initialMods = static_cast<std::uint8_t>(r.initial_mods.mods);
    values->initialModsClear = static_cast<std::uint8_t>(r.initial_mods.mods_clear);
    config->values = *values;
    // The names are taken over: the record keeps none of them.
    for (char **name : {&config->rtrn.rules_file, &config->rtrn.model, &config->rtrn.layout,
                        &config->rtrn.variant, &config->rtrn.options, &config->rtrn.keymap,
                        &config->rtrn.keycodes, &config->rtrn.geometry, &config->rtrn.phys_symbols,
                        &config->rtrn.symbols, &config->rtrn.types, &config->rtrn.compat}) {
        std::free(*name);
        *name = nullptr;
    }
    return config;
}

bool XkbLibraryApplyConfig(XkbKeyboardConfig *config, XkbKeyboard *d) {
    if (config == nullptr) {
        return true;
    }
    XkbDescPtr library = XkbToLibraryDescription(d);
    if (library == nullptr) {
        return false;
    }
    const bool ok = XkbCFApplyRtrnValues(&config->rtrn, XkbCFDflts, library) != 0;
    if (d->ctrls != nullptr && library->ctrls != nullptr) {
        // Only the controls come back: the rest of the configuration the server applies itself.
        XkbKeyboard *back = XkbFromLibraryDescription(library);
        if (back != nullptr && back->ctrls != nullptr) {
            *d->ctrls = *back->ctrls;
        }
        XkbReleaseKeyboard(back, XKB_ALL_COMPONENTS_MASK, true);
    }
    XkbFreeLibraryDescription(library);
    return ok;
}

const XkbConfigValues *XkbLibraryConfigValues(const XkbKeyboardConfig *config) {
    return &config->values;
}

void XkbLibraryFreeConfig(XkbKeyboardConfig *config) {
    if (config != nullptr) {
        XkbCFFreeRtrn(&config->rtrn, XkbCFDflts, nullptr);
        delete config;
    }
}
