// The input device record with its classes and feedbacks, and the registry of the server's
// devices (the core keyboard and the core pointer).
#pragma once

#include <cstdint>
#include <span>

#include "core/client.h"
#include "core/input/grab.h"
#include "core/time.h"
#include "wire/xproto_constants.h" // key and button state bits (ShiftMask ...)

struct InputDevice;
struct ProtocolEvent;
struct WindowRecord;
struct XkbDeviceInfo;
struct XkbInterest;
struct XkbLedInfo;
struct XkbAction;

// Device procedure requests; a result of 0 (Success) means done.
constexpr int DEVICE_INIT = 0;
constexpr int DEVICE_ON = 1;
constexpr int DEVICE_OFF = 2;
constexpr int DEVICE_CLOSE = 3;

// At most this many devices are added in one generation.
constexpr int MAX_DEVICES = 9;

using DeviceProc = int (*)(InputDevice *device, int what);
// Processes count 32-byte events of the device.
using ProcessInputProc = void (*)(ProtocolEvent *events, InputDevice *device, int count);
using DeviceGrabProc = void (*)(InputDevice *device, GrabRecord *grab, TimeStamp time,
                                bool passiveOrAutomatic);
using DeviceUngrabProc = void (*)(InputDevice *device);

// The freeze states of a device (FreezeState). Every value from FrozenNoEvent up is frozen.
enum FreezeState : int {
    NotGrabbed = 0,
    Thawed = 1,
    ThawBoth = 2, // an AllowEvents argument only
    FreezeNext = 3,
    FreezeBothNext = 4,
    FrozenNoEvent = 5,
    FrozenWithEvent = 6,
};

// A key symbol map: width symbols per key code for the key codes minKeyCode..maxKeyCode.
struct KeySymsRec {
    std::uint32_t *map;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    int mapWidth;
};

struct KeyClassRec {
    std::uint8_t down[32];      // one bit per key code
    std::uint8_t *modifierKeyMap; // 8 rows of maxKeysPerModifier key codes
    KeySymsRec curKeySyms;
    int modifierKeyCount[8];
    std::uint8_t modifierMap[256]; // the modifier bits of each key code
    std::uint8_t maxKeysPerModifier;
    std::uint16_t state;
    std::uint16_t prevState;
    XkbDeviceInfo *xkbInfo; // owned; null unless the keyboard extension set the keyboard up
};

struct ButtonClassRec {
    std::uint8_t numButtons;
    std::uint8_t buttonsDown; // the count of physical buttons held
    std::uint16_t state;      // Button1Mask .. Button5Mask
    std::uint32_t motionMask; // 0 or ButtonMotionMask
    std::uint8_t down[32];    // by physical button
    std::uint8_t map[256];    // physical to logical, 1..numButtons used
    XkbAction *xkbActions;    // owned; numButtons actions, null until the keyboard extension
                              // needs them
};

struct AxisInfo {
    std::int32_t resolution;
    std::int32_t minResolution;
    std::int32_t maxResolution;
    std::int32_t minValue;
    std::int32_t maxValue;
};

using GetMotionProc = int (*)(InputDevice *device, void *buffer, std::uint32_t start,
                              std::uint32_t stop, void *screen);

struct ValuatorClassRec {
    GetMotionProc GetMotionEvents;
    std::uint32_t numMotionEvents; // the motion buffer size
    WindowRecord *motionHintWindow;
    AxisInfo axes[2];
    std::uint16_t numAxes;
    std::int32_t axisVal[2];
    std::uint8_t mode; // 0 relative
};

// The keyboard focus: a window, or one of the values below stored in place of a window.
struct FocusClassRec {
    WindowRecord *win;
    int revert;
    TimeStamp time;
    WindowRecord **trace;
    int traceSize;
    int traceGood;
};

// Focus values kept in FocusClassRec::win.
inline WindowRecord *const NoneWin = nullptr;
inline WindowRecord *const PointerRootWin = reinterpret_cast<WindowRecord *>(std::uintptr_t{1});
inline WindowRecord *const FollowKeyboardWin =
    reinterpret_cast<WindowRecord *>(std::uintptr_t{3});
// A focus value that is a real window.
[[nodiscard]] inline bool IsRealFocusWindow(const WindowRecord *focus) {
    return focus != NoneWin && focus != PointerRootWin && focus != FollowKeyboardWin;
}

struct PointerControl {
    int num;
    int den;
    int threshold;
};

struct KeyboardControl {
    int click;
    int bell;
    int bellPitch;
    int bellDuration;
    bool autoRepeat;
    std::uint8_t autoRepeats[32];
    std::uint32_t leds;
    std::uint8_t id;
};

using PtrCtrlProc = void (*)(InputDevice *device, PointerControl *control);
using KbdCtrlProc = void (*)(InputDevice *device, KeyboardControl *control);
using BellProcPtr = void (*)(int percent, InputDevice *device, void *control, int bellClass);

struct PtrFeedbackRec {
    PtrCtrlProc CtrlProc;
    PointerControl ctrl;
    PtrFeedbackRec *next;
};

struct KbdFeedbackRec {
    BellProcPtr BellProc;
    KbdCtrlProc CtrlProc;
    KeyboardControl ctrl;
    KbdFeedbackRec *next;
    XkbLedInfo *xkbLedInfo; // owned; null until the keyboard extension made one
};

struct InputDevice {
    // Public part.
    void *devicePrivate;
    ProcessInputProc processInputProc;   // current: real, or the freezing queue
    ProcessInputProc realInputProc;
    ProcessInputProc enqueueInputProc;
    bool on;

    InputDevice *next; // in the on or off list
    TimeStamp grabTime;
    bool startup;
    DeviceProc deviceProc;
    bool inited;

    // Grab and freeze state.
    GrabRecord *grab; // the active grab (points at activeGrab) or null
    struct {
        bool frozen;
        int state; // FreezeState
        GrabRecord *other;
        ProtocolEvent *event; // saved events
        int evcount;
        int evsize; // allocated events
    } sync;

    std::uint32_t type;
    const char *name;
    std::uint8_t id;
    std::uint8_t activatingKey;
    bool fromPassiveGrab;
    GrabRecord activeGrab;
    DeviceGrabProc ActivateGrab;
    DeviceUngrabProc DeactivateGrab;

    KeyClassRec *key;
    ValuatorClassRec *valuator;
    ButtonClassRec *button;
    FocusClassRec *focus;
    KbdFeedbackRec *kbdfeed;
    PtrFeedbackRec *ptrfeed;
    XkbInterest *xkbInterest; // the keyboard extension's interest records, newest first
};

// The device registry of the generation.
struct InputInfo {
    int numDevices; // added this generation
    InputDevice *devices;
    InputDevice *off_devices;
    InputDevice *keyboard;
    InputDevice *pointer;
};
extern InputInfo inputInfo;

// The default control values given to new feedbacks and restored by the requests' "default"
// values. The command line sets click, bell, auto-repeat, acceleration and threshold; the
// keyboard device sets the per-key auto-repeat bits before it makes its feedback.
extern KeyboardControl defaultKeyboardControl;
extern PointerControl defaultPointerControl;

// A new device on the off list, or null when MAX_DEVICES were added or memory ran out.
[[nodiscard]] InputDevice *AddInputDevice(DeviceProc deviceProc, bool autoStart);
// Initialises and switches on the devices: Success, or BadImplementation unless both core
// devices are on.
[[nodiscard]] int InitAndStartDevices();
void CloseDevice(InputDevice *device);
// Closes every device and empties the registry (a second call closes nothing).
void CloseDownDevices();
void RegisterPointerDevice(InputDevice *device);
void RegisterKeyboardDevice(InputDevice *device);
[[nodiscard]] InputDevice *LookupKeyboardDevice();
[[nodiscard]] InputDevice *LookupPointerDevice();
[[nodiscard]] InputDevice *LookupDeviceById(int id);
void QueryMinMaxKeyCodes(std::uint8_t *minCode, std::uint8_t *maxCode);
[[nodiscard]] std::uint32_t GetMotionHistorySize();

[[nodiscard]] bool SetKeySymsMap(KeySymsRec *dst, const KeySymsRec *src);
// Success when count key codes from first lie within keys' range; otherwise BadValue with the
// client's errorValue set to first (it starts below the range) or count (it runs past it).
[[nodiscard]] int CheckKeyCodeRange(ClientPtr client, const KeySymsRec &keys, unsigned first,
                                    unsigned count);
[[nodiscard]] bool InitKeyClass(InputDevice *device, const KeySymsRec *keySyms,
                                const std::uint8_t *modifiers);
[[nodiscard]] bool InitPointerDevice(InputDevice *device, const std::uint8_t *map, int numButtons,
                                     GetMotionProc motionProc, PtrCtrlProc controlProc,
                                     std::uint32_t numMotionEvents);
[[nodiscard]] bool InitKeyboardDevice(InputDevice *device, const KeySymsRec *keySyms,
                                      const std::uint8_t *modifiers, BellProcPtr bellProc,
                                      KbdCtrlProc controlProc);

// MappingNotify to every running client: request 0 modifier, 1 keyboard, 2 pointer.
void SendMappingNotify(int request, unsigned firstKeyCode, unsigned count, ClientPtr client);
[[nodiscard]] int CountSetBits(std::uint32_t mask);

// The server's record of the time of the last device event.
extern TimeStamp LastDeviceEventTime;

// Notes a device event's time: an event up to five minutes late is stamped with the current
// time; an earlier one means the tick counter wrapped (next month).
void NoteEventTime(ProtocolEvent *event);
