// The per-keyboard record of the keyboard extension, its keyboard state, and the start-up of
// an XKB keyboard (component names, keymap load, defaults, rules-names property).
#pragma once

#include <cstdint>

#include "core/input/input_device.h"
#include "os/wait.h"
#include "xkb/keymap/keyboard.h"
#include "xkb/keymap/names.h"

struct XkbState {
    std::uint8_t group; // effective
    std::uint8_t lockedGroup;
    std::int16_t baseGroup;
    std::int16_t latchedGroup;
    std::uint8_t mods; // effective
    std::uint8_t baseMods;
    std::uint8_t latchedMods;
    std::uint8_t lockedMods;
    std::uint8_t compatState;
    std::uint8_t grabMods;
    std::uint8_t compatGrabMods;
    std::uint8_t lookupMods;
    std::uint8_t compatLookupMods;
    std::uint16_t ptrButtons;
};

// A radio group: at most one of its members is down; pressing another member releases it.
struct XkbRadioGroup {
    std::uint8_t flags;
    std::uint8_t membersCount;
    std::uint8_t defaultDownKey;
    std::uint8_t currentDown; // 0: none
    std::uint8_t members[12];
};

// One per XKB keyboard, reached from the core key class and owned by it.
struct XkbDeviceInfo {
    XkbState prevState;
    XkbState state;
    XkbKeyboard *desc; // owned
    InputDevice *device;
    KbdCtrlProc kbdProc;        // the feedback's own control procedure
    XkbRadioGroup *radioGroups; // owned
    std::uint8_t nRadioGroups;
    std::uint8_t clearMods;
    std::uint8_t setMods;
    std::int16_t groupChange;
    std::uint16_t dfltPtrDelta;
    double mouseKeysCurve;
    double mouseKeysCurveFactor;
    std::int16_t mouseKeysDX;
    std::int16_t mouseKeysDY;
    std::uint8_t mouseKeysFlags;
    std::uint32_t mouseKeysAccel;
    std::uint8_t mouseKeysCounter;
    std::uint8_t lockedPtrButtons;
    std::uint8_t shiftKeyCount;
    std::uint8_t mouseKey;
    std::uint8_t inactiveKey;
    std::uint8_t slowKey;
    std::uint8_t repeatKey;
    std::uint8_t krgTimerActive;
    std::uint8_t beepType;
    std::uint8_t beepCount;
    std::uint32_t flags;
    std::uint32_t lastPtrEventTime;
    std::uint32_t lastShiftEventTime;
    Timer *beepTimer;
    Timer *mouseKeyTimer;
    Timer *slowKeysTimer;
    Timer *bounceKeysTimer;
    Timer *repeatKeyTimer;
    Timer *krgTimer;
};

// The XKB record of a device's key class, or null. Inline: every key event asks.
[[nodiscard]] inline XkbDeviceInfo *XkbInfoOf(const InputDevice *device) {
    return device != nullptr && device->key != nullptr ? device->key->xkbInfo : nullptr;
}

// The Windows keyboard's set-up with XKB on: component names (from rules and the keyboard
// configuration file), keymap load, core maps fitted to the loaded key range, then the core
// keyboard initialisation. Non-zero on success.
[[nodiscard]] int XkbInitKeyboardDevice(InputDevice *device, KeymapComponentNames *names,
                                        const KeySymsRec *keySyms, const std::uint8_t *modifiers,
                                        BellProcPtr bellProc, KbdCtrlProc controlProc);
// Makes a loaded description (and the mask of the components it defined) the one the next
// XkbInitDevice takes; a description waiting already is freed.
void XkbSetPendingKeymap(unsigned defined, XkbKeyboard *desc);
// Builds the device's XkbDeviceInfo and description (called by InitKeyClass with XKB on).
void XkbInitDevice(InputDevice *device);
// Installs the XKB control procedure once the keyboard feedback exists; whether XKB repeats
// keys in software.
bool XkbFinishKeyboardInit(InputDevice *device);
// Null allowed.
void XkbFreeDeviceInfo(XkbDeviceInfo *info);
void XkbKeyboardControlProc(InputDevice *device, KeyboardControl *control);
[[nodiscard]] bool XkbUsesSoftRepeat(const InputDevice *device);
void XkbControlsChangedHook(InputDevice *device, const XkbControls *oldControls,
                            const XkbControls *newControls);
int XkbDeviceInitHook(InputDevice *device);
void XkbSetAccessXDefaults(XkbDeviceInfo *info);
// Keeps copies of the rules variables (absent ones stay absent) and queues the property.
void XkbRememberRulesNames(const char *model, const char *layout, const char *variant,
                           const char *options);
// The work procedure that writes _XKB_RULES_NAMES on the first root window; always done.
bool XkbWriteRulesNamesProperty(ClientPtr client, void *closure);
// The rules-names property's bytes: five NUL-terminated strings.
[[nodiscard]] std::size_t XkbRulesNamesValue(char *buffer, std::size_t size);
// Forgets the kept rules names (process end, tests).
void XkbForgetRulesNames();
// The rules file name the property gives ("rules" until told otherwise; a reset forgets it).
void XkbRememberRulesFileName(const char *rules);
