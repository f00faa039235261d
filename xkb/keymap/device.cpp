// Start-up of an XKB keyboard: component names from rules and the keyboard configuration
// file, the keymap load, the core maps fitted to the loaded key range, the per-keyboard
// record with the defaults a keymap did not supply, soft repeat and the rules-names property.
#include "xkb/keymap/device.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/work_queue.h"
#include "os/alloc.h"
#include "os/log.h"
#include "xkb/input/accessx.h"
#include "xkb/input/actions.h"
#include "xkb/keymap/geometry.h"
#include "xkb/input/indicators.h"
#include "xkb/init.h"
#include "xkb/keymap/load.h"
#include "xkb/utils.h"

namespace {

constexpr std::uint8_t Shift = 0x01;
constexpr std::uint8_t Lock = 0x02;
constexpr std::uint8_t Control = 0x04;

struct DefaultEntry {
    std::uint8_t realMods;
    std::uint16_t vmods;
    std::uint8_t level;
    std::uint8_t preserve; // real modifiers kept
};

struct DefaultType {
    const char *name;
    std::uint8_t realMods;
    std::uint16_t vmods;
    std::uint8_t levels;
    std::uint8_t entryCount;
    DefaultEntry entries[3];
    const char *levelNames[3];
};

// clang-format off
const DefaultType kDefaultTypes[] = {
    {"ONE_LEVEL",   0,             0,     1, 0, {},                                                      {"Any"}                       },
    {"TWO_LEVEL",   Shift,         0,     2, 1, {{Shift, 0, 1, 0}},                                      {"Base", "Shift"}             },
    {"ALPHABETIC",  Shift | Lock,  0,     2, 2, {{Shift, 0, 1, 0}, {Lock, 0, 0, Lock}},                  {"Base", "Caps"}              },
    {"KEYPAD",      Shift,         0x01,  2, 2, {{Shift, 0, 1, 0}, {0, 0x01, 1, 0}},                     {"Base", "Number"}            },
    {"PC_BREAK",    Control,       0,     2, 1, {{Control, 0, 1, 0}},                                    {"Base", "Control"}           },
    {"PC_SYSRQ",    0,             0x02,  2, 1, {{0, 0x02, 1, 0}},                                       {"Base", "Alt"}               },
    {"CTRL+ALT",    Control,       0x02,  2, 1, {{Control, 0x02, 1, 0}},                                 {"Base", "Ctrl+Alt"}          },
    {"THREE_LEVEL", Shift,         0x04,  3, 3, {{Shift, 0, 1, 0}, {0, 0x04, 2, 0}, {Shift, 0x04, 2, 0}}, {"Base", "Shift", "Level3"}},
    {"SHIFT+ALT",   Shift,         0x02,  2, 1, {{Shift, 0x02, 1, 0}},                                   {"Base", "Shift+Alt"}         },
};
// clang-format on
constexpr int kDefaultTypeCount = sizeof kDefaultTypes / sizeof kDefaultTypes[0];
static_assert(kDefaultTypeCount == 9);

// Action bytes after the type (see XkbAction).
constexpr XkbAction Mods(std::uint8_t type, std::uint8_t flags, std::uint8_t mods,
                         std::uint16_t vmods) {
    return {
        type,
        {flags, mods, mods, static_cast<std::uint8_t>(vmods >> 8),
          static_cast<std::uint8_t>(vmods & 0xff), 0, 0}
    };
}
constexpr XkbAction Group(std::uint8_t type, std::uint8_t flags, std::int8_t group) {
    return {
        type, {flags, static_cast<std::uint8_t>(group), 0, 0, 0, 0, 0}
    };
}
constexpr XkbAction MovePtr(int x, int y) {
    return {
        7,
        {0, static_cast<std::uint8_t>((x >> 8) & 0xff), static_cast<std::uint8_t>(x & 0xff),
          static_cast<std::uint8_t>((y >> 8) & 0xff), static_cast<std::uint8_t>(y & 0xff), 0, 0}
    };
}
constexpr XkbAction PtrBtn(std::uint8_t type, std::uint8_t flags, std::uint8_t count,
                           std::uint8_t button) {
    return {
        type, {flags, count, button, 0, 0, 0, 0}
    };
}
constexpr XkbAction SetPtrDflt(std::uint8_t flags, std::int8_t value) {
    return {
        10, {flags, 1, static_cast<std::uint8_t>(value), 0, 0, 0, 0}
    };
}
constexpr XkbAction LockControls(std::uint8_t controls) {
    return {
        15, {0, 0, 0, 0, controls, 0, 0}
    };
}

constexpr std::uint8_t ClearLocks = 0x01;
constexpr std::uint8_t LatchToLock = 0x02;
constexpr std::uint8_t UseModMap = 0x04;
constexpr std::uint8_t GroupAbsolute = 0x04;
constexpr std::uint8_t LockNoLock = 0x01;
constexpr std::uint8_t LockNoUnlock = 0x02;
constexpr std::uint8_t DfltBtnAbsolute = 0x04;
constexpr std::uint8_t L1 = XKB_SI_LEVEL_ONE_ONLY;
constexpr std::uint8_t All = 0xff;
constexpr std::uint8_t None = XKB_NO_VIRTUAL_MOD;
constexpr std::uint8_t Repeat = XKB_SI_AUTO_REPEAT;
constexpr std::uint8_t AnyOrNone = XKB_SI_ANY_OF_OR_NONE;

// clang-format off
const XkbSymInterpretation kDefaultInterpretations[] = {
    {0xfe02, 0,      XKB_SI_EXACTLY | L1,    Shift,        None, Mods(2, ClearLocks | LatchToLock, Shift, 0)},
    {0xff2f, 0,      XKB_SI_EXACTLY,         Lock,         None, {}},
    {0xff30, 0,      XKB_SI_EXACTLY,         Lock,         None, {}},
    {0xff2e, 0,      XKB_SI_EXACTLY,         Lock,         None, {}},
    {0xff2d, 0,      XKB_SI_EXACTLY,         Lock,         None, {}},
    {0xffe6, 0,      XKB_SI_ANY_OF,          Shift | Lock, None, Mods(3, 0, Shift, 0)},
    {0xff7f, 0,      XKB_SI_ANY_OF,          All,          0,    Mods(3, 0, 0, 0x01)},
    {0xffe9, 0,      XKB_SI_ANY_OF,          All,          1,    Mods(1, UseModMap | ClearLocks, 0, 0)},
    {0xffea, 0,      XKB_SI_ANY_OF,          All,          1,    Mods(1, UseModMap | ClearLocks, 0, 0)},
    {0xff14, 0,      XKB_SI_ANY_OF,          All,          4,    Mods(3, UseModMap, 0, 0)},
    {0xfe01, 0,      XKB_SI_ANY_OF,          All,          None, {11, {UseModMap, 0, 0, 0, 0, 0, 0}}},
    {0xfe03, 0,      XKB_SI_ANY_OF | L1,     All,          2,    Mods(1, ClearLocks, 0, 0x04)},
    {0xfe04, 0,      XKB_SI_ANY_OF | L1,     All,          2,    Mods(2, ClearLocks | LatchToLock, 0, 0x04)},
    {0xff7e, 0,      AnyOrNone | L1,         All,          3,    Group(4, ClearLocks | GroupAbsolute, 1)},
    {0xffb1, Repeat, AnyOrNone,              All,          None, MovePtr(-1, 1)},
    {0xff9c, Repeat, AnyOrNone,              All,          None, MovePtr(-1, 1)},
    {0xffb2, Repeat, AnyOrNone,              All,          None, MovePtr(0, 1)},
    {0xff99, Repeat, AnyOrNone,              All,          None, MovePtr(0, 1)},
    {0xffb3, Repeat, AnyOrNone,              All,          None, MovePtr(1, 1)},
    {0xff9b, Repeat, AnyOrNone,              All,          None, MovePtr(1, 1)},
    {0xffb4, Repeat, AnyOrNone,              All,          None, MovePtr(-1, 0)},
    {0xff96, Repeat, AnyOrNone,              All,          None, MovePtr(-1, 0)},
    {0xffb6, Repeat, AnyOrNone,              All,          None, MovePtr(1, 0)},
    {0xff98, Repeat, AnyOrNone,              All,          None, MovePtr(1, 0)},
    {0xffb7, Repeat, AnyOrNone,              All,          None, MovePtr(-1, -1)},
    {0xff95, Repeat, AnyOrNone,              All,          None, MovePtr(-1, -1)},
    {0xffb8, Repeat, AnyOrNone,              All,          None, MovePtr(0, -1)},
    {0xff97, Repeat, AnyOrNone,              All,          None, MovePtr(0, -1)},
    {0xffb9, Repeat, AnyOrNone,              All,          None, MovePtr(1, -1)},
    {0xff9a, Repeat, AnyOrNone,              All,          None, MovePtr(1, -1)},
    {0xffb5, Repeat, AnyOrNone,              All,          None, PtrBtn(8, 0, 0, 0)},
    {0xff9d, Repeat, AnyOrNone,              All,          None, PtrBtn(8, 0, 0, 0)},
    {0xff91, Repeat, AnyOrNone,              All,          None, SetPtrDflt(DfltBtnAbsolute, 1)},
    {0xffaf, Repeat, AnyOrNone,              All,          None, SetPtrDflt(DfltBtnAbsolute, 1)},
    {0xff92, Repeat, AnyOrNone,              All,          None, SetPtrDflt(DfltBtnAbsolute, 2)},
    {0xffaa, Repeat, AnyOrNone,              All,          None, SetPtrDflt(DfltBtnAbsolute, 2)},
    {0xff93, Repeat, AnyOrNone,              All,          None, SetPtrDflt(DfltBtnAbsolute, 3)},
    {0xffad, Repeat, AnyOrNone,              All,          None, SetPtrDflt(DfltBtnAbsolute, 3)},
    {0xffac, Repeat, AnyOrNone,              All,          None, PtrBtn(8, 0, 2, 0)},
    {0xffab, Repeat, AnyOrNone,              All,          None, PtrBtn(8, 0, 2, 0)},
    {0xffb0, Repeat, AnyOrNone,              All,          None, PtrBtn(9, LockNoUnlock, 0, 0)},
    {0xff9e, Repeat, AnyOrNone,              All,          None, PtrBtn(9, LockNoUnlock, 0, 0)},
    {0xffae, Repeat, AnyOrNone,              All,          None, PtrBtn(9, LockNoLock, 0, 0)},
    {0xff9f, Repeat, AnyOrNone,              All,          None, PtrBtn(9, LockNoLock, 0, 0)},
    {0xfee8, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 0, 0)},
    {0xfee9, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 0, 1)},
    {0xfeea, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 0, 2)},
    {0xfeeb, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 0, 3)},
    {0xfeee, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 2, 0)},
    {0xfeef, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 2, 1)},
    {0xfef0, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 2, 2)},
    {0xfef1, 0,      AnyOrNone,              All,          None, PtrBtn(8, 0, 2, 3)},
    {0xfef4, 0,      AnyOrNone,              All,          None, PtrBtn(9, 0, 0, 0)},
    {0xfef5, 0,      AnyOrNone,              All,          None, PtrBtn(9, 0, 0, 1)},
    {0xfef6, 0,      AnyOrNone,              All,          None, PtrBtn(9, 0, 0, 2)},
    {0xfef7, 0,      AnyOrNone,              All,          None, PtrBtn(9, 0, 0, 3)},
    {0xfef9, 0,      AnyOrNone,              All,          None, LockControls(0x10)},
    {0xfefa, 0,      AnyOrNone,              All,          None, LockControls(0x20)},
    {0xfefb, 0,      AnyOrNone,              All,          None, SetPtrDflt(0, 1)},
    {0xfefc, 0,      AnyOrNone,              All,          None, SetPtrDflt(0, -1)},
    {0xfe70, 0,      AnyOrNone,              All,          None, LockControls(0x40)},
    {0xfed5, 0,      AnyOrNone,              All,          None, {12, {}}},
    {0xfe06, 0,      AnyOrNone | L1,         All,          3,    Group(5, GroupAbsolute, 1)},
    {0xfe08, 0,      AnyOrNone | L1,         All,          3,    Group(6, 0, 1)},
    {0xfe0a, 0,      AnyOrNone | L1,         All,          3,    Group(6, 0, -1)},
    {0xfe0c, 0,      AnyOrNone,              All,          None, Group(6, GroupAbsolute, 0)},
    {0xfe0e, 0,      AnyOrNone,              All,          None, Group(6, GroupAbsolute, 1)},
    {0,      0,      XKB_SI_EXACTLY,         Lock,         None, Mods(3, 0, Lock, 0)},
    {0,      0,      XKB_SI_ANY_OF,          All,          None, Mods(1, UseModMap | ClearLocks, 0, 0)},
};
// clang-format on
constexpr int kDefaultInterpretationCount =
    sizeof kDefaultInterpretations / sizeof kDefaultInterpretations[0];
static_assert(kDefaultInterpretationCount == 69);

// The keymap a load produced, waiting for the next XkbInitDevice.
struct PendingKeymap {
    unsigned defined;
    XkbKeyboard *desc;
};
PendingKeymap pending{};

void ForgetPending() {
    XkbReleaseKeyboard(pending.desc, XKB_ALL_COMPONENTS_MASK, true);
    pending = {};
}

// The kept rules variables (process-wide).
std::string keptRules = "rules";
std::string keptModel;
std::string keptLayout;
std::string keptVariant;
std::string keptOptions;
bool keptAny = false;

Atom Intern(const char *name) {
    Atom atom = MakeAtom(name, std::strlen(name), true);
    return atom == BAD_RESOURCE ? 0 : atom;
}

[[noreturn]] void Fatal(const char *message) {
    ReportFatalServerError("%s", message);
}

void CopyDefaultTypes(XkbKeyboard *d) {
    if (XkbAllocateClientMap(d, XKB_KEY_TYPES_MASK, kDefaultTypeCount) != XKB_SUCCESS) {
        return;
    }
    XkbClientMap *map = d->map;
    for (int i = 0; i < map->numTypes; ++i) {
        XkbKeyType &type = map->types[i];
        ServerFree(type.map);
        ServerFree(type.preserve);
        ServerFree(type.levelNames);
        type = XkbKeyType{};
    }
    map->numTypes = 0;
    for (int i = 0; i < kDefaultTypeCount; ++i) {
        const DefaultType &from = kDefaultTypes[i];
        XkbKeyType &type = map->types[i];
        type = XkbKeyType{};
        type.mods = {from.realMods, from.realMods, from.vmods};
        type.numLevels = from.levels;
        type.name = Intern(from.name);
        if (from.entryCount > 0) {
            type.map = static_cast<XkbKeyTypeEntry *>(
                ServerAllocZeroed(from.entryCount * static_cast<long>(sizeof(XkbKeyTypeEntry))));
            bool preserve = false;
            for (int e = 0; e < from.entryCount; ++e) {
                preserve = preserve || from.entries[e].preserve != 0;
            }
            if (preserve) {
                type.preserve = static_cast<XkbModifiers *>(
                    ServerAllocZeroed(from.entryCount * static_cast<long>(sizeof(XkbModifiers))));
            }
            if (type.map != nullptr) {
                type.mapCount = from.entryCount;
                for (int e = 0; e < from.entryCount; ++e) {
                    const DefaultEntry &entry = from.entries[e];
                    type.map[e].active = entry.vmods == 0;
                    type.map[e].level = entry.level;
                    type.map[e].mods = {entry.realMods, entry.realMods, entry.vmods};
                    if (type.preserve != nullptr) {
                        type.preserve[e] = {entry.preserve, entry.preserve, 0};
                    }
                }
            }
        }
        type.levelNames =
            static_cast<Atom *>(ServerAllocZeroed(from.levels * static_cast<long>(sizeof(Atom))));
        if (type.levelNames != nullptr) {
            for (int l = 0; l < from.levels; ++l) {
                type.levelNames[l] = Intern(from.levelNames[l]);
            }
        }
    }
    map->numTypes = kDefaultTypeCount;
}

void CopyDefaultCompat(XkbKeyboard *d) {
    if (XkbAllocateCompatMap(d, 0, kDefaultInterpretationCount) != XKB_SUCCESS) {
        return;
    }
    std::memcpy(d->compat->symInterpret, kDefaultInterpretations, sizeof kDefaultInterpretations);
    d->compat->numSi = kDefaultInterpretationCount;
    d->compat->groups[0] = {0, 0, 0};
    for (int g = 1; g < XKB_NUM_GROUPS; ++g) {
        d->compat->groups[g] = {XkbMaskForVirtualMods(d, 1u << 3), 0, 1u << 3};
    }
}

void SetDefaultNames(XkbKeyboard *d, unsigned defined) {
    if (XkbAllocateNames(d, XKB_ALL_NAMES_MASK, 0, 0) != XKB_SUCCESS) {
        return;
    }
    XkbNames *names = d->names;
    const Atom unknown = Intern("unknown");
    for (Atom *name : {&names->keycodes, &names->geometry, &names->physSymbols, &names->symbols,
                       &names->types, &names->compat}) {
        if (*name == 0) {
            *name = unknown;
        }
    }
    if (!(defined & XKM_VIRTUAL_MODS_MASK)) {
        if (names->vmods[0] == 0) {
            names->vmods[0] = Intern("NumLock");
        }
        if (names->vmods[1] == 0) {
            names->vmods[1] = Intern("Alt");
        }
        if (names->vmods[3] == 0) {
            names->vmods[3] = Intern("ModeSwitch");
        }
    }
    if ((defined & (XKM_INDICATORS_MASK | XKM_GEOMETRY_MASK)) !=
        (XKM_INDICATORS_MASK | XKM_GEOMETRY_MASK)) {
        const char *indicators[] = {"Caps Lock",  "Num Lock",    "Shift Lock",
                                    "Mouse Keys", "Scroll Lock", "Group 2"};
        for (int i = 0; i < 6; ++i) {
            names->indicators[i] = Intern(indicators[i]);
        }
    }
    names->geometry = d->geom != nullptr && d->geom->name != 0 ? d->geom->name : unknown;
}

} // namespace

void XkbSetPendingKeymap(unsigned defined, XkbKeyboard *desc) {
    ForgetPending();
    pending.defined = defined;
    pending.desc = desc;
}

void XkbSetAccessXDefaults(XkbDeviceInfo *info) {
    XkbControls *c = info->desc->ctrls;
    info->shiftKeyCount = 0;
    info->mouseKeysCounter = 0;
    info->inactiveKey = 0;
    info->slowKey = 0;
    info->repeatKey = 0;
    info->krgTimerActive = 0;
    info->beepType = 0;
    info->beepCount = 0;
    info->beepTimer = info->mouseKeyTimer = info->slowKeysTimer = nullptr;
    info->bounceKeysTimer = info->repeatKeyTimer = info->krgTimer = nullptr;
    c->repeatDelay = static_cast<std::uint16_t>(XkbDefaultRepeatDelay);
    c->repeatInterval = static_cast<std::uint16_t>(XkbDefaultRepeatInterval);
    c->slowKeysDelay = 300;
    c->debounceDelay = 300;
    c->mkDelay = 160;
    c->mkInterval = 40;
    c->mkTimeToMax = 30;
    c->mkMaxSpeed = 30;
    c->mkCurve = 500;
    c->mkDfltBtn = 1;
    c->axTimeout = XkbAccessXTimeout;
    c->axtCtrlsMask = XkbAccessXTimeoutMask;
    c->axtCtrlsValues = 0;
    c->axtOptsMask = 0x10;
    c->axtOptsValues = 0;
    if (XkbAccessXTimeout != 0) {
        c->enabledCtrls |= XKB_ACCESSX_TIMEOUT_MASK;
    } else {
        c->enabledCtrls &= ~XKB_ACCESSX_TIMEOUT_MASK;
    }
    c->enabledCtrls |= XkbAccessXFeedback ? XKB_ACCESSX_FEEDBACK_MASK : 0;
    c->axOptions = XkbAccessXOptions;
    XkbComputeMouseKeysCurve(info);
}

void XkbInitDevice(InputDevice *device) {
    if (device == nullptr || device->key == nullptr || device->key->xkbInfo != nullptr) {
        return;
    }
    KeyClassRec *key = device->key;
    if (XkbLoadInitialMap && XkbInitialMapName != nullptr) {
        unsigned defined = 0;
        XkbKeyboard *loaded = nullptr;
        if (XkbReadInitialKeymap(XkbInitialMapName, &loaded, &defined)) {
            XkbSetPendingKeymap(defined, loaded);
        }
    }
    auto *info = static_cast<XkbDeviceInfo *>(ServerAllocZeroed(sizeof(XkbDeviceInfo)));
    if (info == nullptr) {
        return;
    }
    key->xkbInfo = info;
    unsigned defined = 0;
    XkbKeyboard *d = nullptr;
    if (pending.desc != nullptr) {
        d = pending.desc;
        defined = pending.defined;
        pending = {};
    } else {
        d = XkbAllocateKeyboard();
        if (d == nullptr) {
            Fatal("Couldn't allocate keyboard description\n");
        }
        d->minKeyCode = key->curKeySyms.minKeyCode;
        d->maxKeyCode = key->curKeySyms.maxKeyCode;
    }
    info->desc = d;
    if (d->minKeyCode == 0) {
        d->minKeyCode = key->curKeySyms.minKeyCode;
    }
    if (d->maxKeyCode == 0) {
        d->maxKeyCode = key->curKeySyms.maxKeyCode;
    }
    if (d->minKeyCode != key->curKeySyms.minKeyCode ||
        d->maxKeyCode != key->curKeySyms.maxKeyCode) {
        LogPrintf("Internal Error!! XKB and core keymap have different range\n");
    }
    if (XkbAllocateClientMap(d, XKB_ALL_CLIENT_INFO_MASK, 0) != XKB_SUCCESS) {
        Fatal("Couldn't allocate client map in XkbInitDevice\n");
    }
    if (XkbAllocateServerMap(d, XKB_ALL_SERVER_INFO_MASK,
                             (d->maxKeyCode - d->minKeyCode + 1) / 3 + 1) != XKB_SUCCESS) {
        Fatal("Couldn't allocate server map in XkbInitDevice\n");
    }
    info->dfltPtrDelta = 1;
    info->device = device;
    if (!(defined & XKM_TYPES_MASK)) {
        CopyDefaultTypes(d);
    }
    if (!(defined & XKM_COMPAT_MAP_MASK)) {
        CopyDefaultCompat(d);
    }
    SetDefaultNames(d, defined);
    info->state = XkbState{};
    info->radioGroups = nullptr;
    info->nRadioGroups = 0;
    if (XkbAllocateControls(d) != XKB_SUCCESS) {
        Fatal("Couldn't allocate keyboard controls\n");
    }
    XkbControls *c = d->ctrls;
    if (!(defined & XKM_SYMBOLS_MASK)) {
        c->numGroups = 1;
    }
    c->groupsWrap = 1;
    c->internal = XkbModifiers{};
    c->ignoreLock = XkbModifiers{};
    c->enabledCtrls = XkbWantAccessXKeys ? 0x12e1 : 0x12a1;
    XkbSetAccessXDefaults(info);
    if (defined & XKM_SYMBOLS_MASK) {
        std::memcpy(key->modifierMap, d->map->modmap, d->maxKeyCode + 1u);
    } else {
        std::memcpy(d->map->modmap, key->modifierMap, d->maxKeyCode + 1u);
    }
    if (XkbAllocateIndicatorMaps(d) == XKB_SUCCESS) {
        if (!(defined & XKM_INDICATORS_MASK)) {
            XkbIndicatorMaps *maps = d->indicators;
            maps->physIndicators = 0x7;
            maps->maps[0] = {
                0x80, 0, 0, 0x08, {Lock, Lock, 0},
                    0
            };
            maps->maps[1] = {
                0x80, 0, 0, 0x08, {0, 0, 0x01},
                    0
            };
        }
        if (XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0)) {
            XkbScanIndicatorMaps(device, led, 0xffffffff);
        }
    }
    (void)XkbDeviceInitHook(device);
    XkbChangeSet changes{};
    const int first = d->minKeyCode;
    const int count = d->maxKeyCode - d->minKeyCode + 1;
    if (defined & XKM_SYMBOLS_MASK) {
        if (UpdateCore(device, true) != Success) {
            Fatal("Couldn't allocate keysyms\n");
        }
    } else {
        XkbKeyTypesFromCore(device, first, count, &changes);
    }
    XkbEventCause cause{};
    XkbUpdateKeyActions(device, first, count, &changes, nullptr, &cause);
    XkbMakeRadioGroups(info);
    key->curKeySyms.minKeyCode = d->minKeyCode;
    key->curKeySyms.maxKeyCode = d->maxKeyCode;
}

int XkbDeviceInitHook(InputDevice *) {
    return 1;
}

bool XkbFinishKeyboardInit(InputDevice *device) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    KbdFeedbackRec *feedback = device->kbdfeed;
    bool soft = false;
    if (info != nullptr && feedback != nullptr && info->desc != nullptr &&
        info->desc->ctrls != nullptr) {
        XkbControls *c = info->desc->ctrls;
        info->kbdProc = feedback->CtrlProc;
        feedback->CtrlProc = XkbKeyboardControlProc;
        if (feedback->ctrl.autoRepeat) {
            c->enabledCtrls |= XKB_REPEAT_KEYS_MASK;
        }
        std::memcpy(feedback->ctrl.autoRepeats, c->perKeyRepeat, 32);
        soft = (c->enabledCtrls & XKB_REPEAT_KEYS_MASK) && feedback->ctrl.autoRepeat;
    }
    if (info != nullptr) {
        if (XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0)) {
            XkbScanIndicatorMaps(device, led, 0xffffffff);
        }
    }
    return soft;
}

void XkbFreeDeviceInfo(XkbDeviceInfo *info) {
    if (info == nullptr) {
        return;
    }
    ServerFree(info->radioGroups);
    for (Timer *timer : {info->mouseKeyTimer, info->slowKeysTimer, info->bounceKeysTimer,
                         info->repeatKeyTimer, info->krgTimer, info->beepTimer}) {
        FreeTimer(timer);
    }
    info->beepType = 0;
    XkbReleaseKeyboard(info->desc, XKB_ALL_COMPONENTS_MASK, true);
    ServerFree(info);
}

bool XkbUsesSoftRepeat(const InputDevice *device) {
    const XkbDeviceInfo *info = XkbInfoOf(device);
    if (device->kbdfeed == nullptr || !device->kbdfeed->ctrl.autoRepeat || info == nullptr ||
        info->desc == nullptr || info->desc->ctrls == nullptr) {
        return false;
    }
    const XkbControls *c = info->desc->ctrls;
    if (c->repeatDelay == 660 && c->repeatInterval == 40 &&
        (c->enabledCtrls & (XKB_SLOW_KEYS_MASK | XKB_BOUNCE_KEYS_MASK | XKB_MOUSE_KEYS_MASK)) ==
            0) {
        return false;
    }
    return (c->enabledCtrls & XKB_REPEAT_KEYS_MASK) != 0;
}

void XkbKeyboardControlProc(InputDevice *device, KeyboardControl *control) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    const bool autoRepeat = control->autoRepeat;
    if (XkbUsesSoftRepeat(device)) {
        control->autoRepeat = false;
    }
    if (info != nullptr && info->kbdProc != nullptr) {
        info->kbdProc(device, control);
    }
    control->autoRepeat = autoRepeat;
}

void XkbControlsChangedHook(InputDevice *device, const XkbControls *oldControls,
                            const XkbControls *newControls) {
    if (((oldControls->enabledCtrls ^ newControls->enabledCtrls) & XKB_PER_KEY_REPEAT_MASK) &&
        device->kbdfeed != nullptr && device->kbdfeed->CtrlProc != nullptr) {
        device->kbdfeed->CtrlProc(device, &device->kbdfeed->ctrl);
    }
}

void XkbRememberRulesNames(const char *model, const char *layout, const char *variant,
                           const char *options) {
    keptModel = model != nullptr ? model : "";
    keptLayout = layout != nullptr ? layout : "";
    keptVariant = variant != nullptr ? variant : "";
    keptOptions = options != nullptr ? options : "";
    keptAny = true;
    (void)QueueWorkProc(XkbWriteRulesNamesProperty, nullptr, nullptr);
}

void XkbRememberRulesFileName(const char *rules) {
    keptRules = rules != nullptr && *rules != '\0' ? rules : "rules";
}

void XkbForgetRulesNames() {
    keptRules = "rules";
    keptModel.clear();
    keptLayout.clear();
    keptVariant.clear();
    keptOptions.clear();
    keptAny = false;
}

std::size_t XkbRulesNamesValue(char *buffer, std::size_t size) {
    const std::string parts[] = {keptRules, keptModel, keptLayout, keptVariant, keptOptions};
    std::size_t length = 0;
    for (const std::string &part : parts) {
        if (buffer != nullptr && length + part.size() + 1 <= size) {
            std::memcpy(buffer + length, part.c_str(), part.size() + 1);
        }
        length += part.size() + 1;
    }
    return length;
}

bool XkbWriteRulesNamesProperty(ClientPtr, void *) {
    static const char kName[] = "_XKB_RULES_NAMES";
    const std::size_t length = XkbRulesNamesValue(nullptr, 0);
    if (length <= 5 || RootWindowTable == nullptr || RootWindowTable[0] == nullptr) {
        return true;
    }
    const Atom name = MakeAtom(kName, sizeof kName - 1, true);
    if (name == 0 || name == BAD_RESOURCE) {
        LogPrintf("Atom error: %s not created\n", kName);
        return true;
    }
    auto *value = static_cast<char *>(ServerAlloc(static_cast<long>(length)));
    if (value == nullptr) {
        LogPrintf("Allocation error: %s proprerty not created\n", kName);
        return true;
    }
    (void)XkbRulesNamesValue(value, length);
    constexpr Atom XA_STRING = 31;
    (void)ChangeWindowProperty(RootWindowTable[0], name, XA_STRING, 8, PropModeReplace,
                               static_cast<std::uint32_t>(length), value, true);
    ServerFree(value);
    return true;
}

namespace {

bool NameIs(const char *name, const char *folder, const char *value) {
    if (name == nullptr) {
        return false;
    }
    const std::size_t prefix = std::strlen(folder);
    if (std::strncmp(name, folder, prefix) == 0) {
        name += prefix;
    }
    return std::strcmp(name, value) == 0;
}

// Whether the names are those of the start-up keymap in the server's own data.
bool OwnStartupKeymap(const KeymapComponentNames &names) {
    return NameIs(names.keycodes, "keycodes/", "qlm") && NameIs(names.symbols, "symbols/", "pc+us");
}

} // namespace

int XkbInitKeyboardDevice(InputDevice *device, KeymapComponentNames *names,
                          const KeySymsRec *keySyms, const std::uint8_t *modifiers,
                          BellProcPtr bellProc, KbdCtrlProc controlProc) {
    if (device->key != nullptr || device->kbdfeed != nullptr) {
        return 0;
    }
    // The caller's names stay untouched; the rules' and the configuration's replace them here.
    KeymapComponentNames use = *names;
    std::string rules = "rules";
    XkbRulesVariables variables{"dflt", "us", "", ""};
    KeymapComponentNames fromConfig{};
    XkbKeyboardConfig *config = XkbReadKeyboardConfig(rules, variables, &fromConfig, device);
    KeymapComponentNames fromRules{};
    bool rulesUsed = false;
    if (!variables.model.empty() && !variables.layout.empty() && !rules.empty() &&
        XkbComponentsFromRules(device, rules, variables, &fromRules)) {
        rulesUsed = true;
        for (auto field : {&KeymapComponentNames::keymap, &KeymapComponentNames::keycodes,
                           &KeymapComponentNames::types, &KeymapComponentNames::compat,
                           &KeymapComponentNames::symbols, &KeymapComponentNames::geometry}) {
            if (fromRules.*field != nullptr) {
                use.*field = fromRules.*field;
            }
        }
        XkbRememberRulesNames(variables.model.c_str(), variables.layout.c_str(),
                              variables.variant.c_str(), variables.options.c_str());
    }
    for (auto field : {&KeymapComponentNames::keycodes, &KeymapComponentNames::types,
                       &KeymapComponentNames::compat, &KeymapComponentNames::symbols,
                       &KeymapComponentNames::geometry}) {
        if (fromConfig.*field != nullptr) {
            use.*field = fromConfig.*field;
        }
    }
    XkbLoadResult result{};
    char mapName[1024] = {};
    unsigned loaded =
        XkbLoadKeymap(device, &use, XKM_ALL_MASK, 0, &result, mapName, sizeof mapName);
    KeySymsRec useSyms = *keySyms;
    std::uint32_t *replacement = nullptr;
    std::uint8_t replacementModifiers[256];
    const std::uint8_t *useModifiers = modifiers;
    if (loaded != 0 && result.desc != nullptr) {
        const int minimum = result.desc->minKeyCode;
        const int maximum = result.desc->maxKeyCode;
        if (XkbLegalKeyRange(minimum, maximum) &&
            (minimum != keySyms->minKeyCode || maximum != keySyms->maxKeyCode)) {
            if (result.desc->map != nullptr) {
                const long rows = maximum - minimum + 1;
                replacement = static_cast<std::uint32_t *>(ServerAllocZeroed(
                    rows * keySyms->mapWidth * static_cast<long>(sizeof(std::uint32_t))));
                if (replacement != nullptr) {
                    const int low = std::max<int>(minimum, keySyms->minKeyCode);
                    const int high = std::min<int>(maximum, keySyms->maxKeyCode);
                    for (int k = low; k <= high; ++k) {
                        std::memcpy(
                            &replacement[static_cast<std::size_t>(k - minimum) * keySyms->mapWidth],
                            &keySyms->map[static_cast<std::size_t>(k - keySyms->minKeyCode) *
                                          keySyms->mapWidth],
                            keySyms->mapWidth * sizeof(std::uint32_t));
                    }
                    useSyms.map = replacement;
                    useSyms.minKeyCode = static_cast<std::uint8_t>(minimum);
                    useSyms.maxKeyCode = static_cast<std::uint8_t>(maximum);
                }
            }
            if (result.desc->map != nullptr && result.desc->map->modmap != nullptr) {
                std::memset(replacementModifiers, 0, sizeof replacementModifiers);
                const int last = std::min<int>(maximum, 255);
                std::memcpy(replacementModifiers, result.desc->map->modmap, last + 1u);
                useModifiers = replacementModifiers;
            }
        }
        XkbSetPendingKeymap(result.defined, result.desc);
        result.desc = nullptr;
        // The server's own start-up keymap is the one the system's rules "base" give a pc105
        // keyboard with the US layout: saying so lets a client such as setxkbmap change the
        // layout alone and keep the key codes. A keymap file named by -xkbmap replaces it.
        if (!rulesUsed && OwnStartupKeymap(use) &&
            (XkbInitialMapName == nullptr || !XkbLoadInitialMap)) {
            XkbRememberRulesFileName("base");
            XkbRememberRulesNames("pc105", "us", "", "");
        }
    } else {
        LogPrintf("Couldn't load XKB keymap, falling back to pre-XKB keymap\n");
    }
    const bool ok = InitKeyboardDevice(device, &useSyms, useModifiers, bellProc, controlProc);
    if (config != nullptr && XkbInfoOf(device) != nullptr) {
        (void)XkbApplyKeyboardConfig(config, XkbInfoOf(device));
    }
    XkbFreeKeyboardConfig(config);
    XkbFreeComponentNames(&fromRules);
    XkbFreeComponentNames(&fromConfig);
    ForgetPending();
    ServerFree(replacement);
    return ok ? 1 : 0;
}
