// The protocol constants generated from the XML descriptions (wire/*_constants.h) keep the
// names, values and types the server's code was written against: a sample of every kind of
// entry (requests, events, errors, enums; the renamed items; bits and plain values), checked
// when this file compiles.
#include <cstdint>
#include <type_traits>

#include "wire/dbe_constants.h"
#include "wire/record_constants.h"
#include "wire/sync_constants.h"
#include "wire/xkb_constants.h"
#include "wire/xproto_constants.h"

namespace {

// True when the constant is of exactly the type Expected and has the value.
template <typename Expected, typename Actual>
consteval bool Keeps(const Actual &constant, std::uint64_t value) {
    return std::is_same_v<Expected, Actual> && static_cast<std::uint64_t>(constant) == value;
}

// Core requests, events and errors.
static_assert(Keeps<int>(X_CreateWindow, 1));
static_assert(Keeps<int>(X_GetModifierMapping, 119));
static_assert(Keeps<int>(X_NoOperation, 127));
static_assert(Keeps<std::uint8_t>(KeyPress, 2));
static_assert(Keeps<std::uint8_t>(GraphicsExpose, 13));
static_assert(Keeps<std::uint8_t>(NoExpose, 14));
static_assert(Keeps<std::uint8_t>(CirculateRequest, 27));
static_assert(Keeps<std::uint8_t>(MappingNotify, 34));
static_assert(Keeps<int>(BadRequest, 1));
static_assert(Keeps<int>(BadColor, 12));
static_assert(Keeps<int>(BadGC, 13));
static_assert(Keeps<int>(BadImplementation, 17));

// Core enums.
static_assert(Keeps<std::uint32_t>(NoEventMask, 0));
static_assert(Keeps<std::uint32_t>(ColormapChangeMask, 0x800000));
static_assert(Keeps<std::uint32_t>(OwnerGrabButtonMask, 0x1000000));
static_assert(Keeps<std::uint32_t>(PointerWindow, 0));
static_assert(Keeps<std::uint32_t>(InputFocus, 1));
static_assert(Keeps<std::uint8_t>(NotifyNormal, 0));
static_assert(Keeps<std::uint8_t>(NotifyHint, 1));
static_assert(Keeps<std::uint8_t>(NotifyWhileGrabbed, 3));
static_assert(Keeps<std::uint8_t>(NotifyDetailNone, 7));
static_assert(Keeps<std::uint16_t>(ShiftMask, 0x1));
static_assert(Keeps<std::uint16_t>(Button1Mask, 0x100));
static_assert(Keeps<std::uint8_t>(AlreadyGrabbed, 1));
static_assert(Keeps<std::uint8_t>(GrabFrozen, 4));
static_assert(Keeps<unsigned>(GrabModeAsync, 1));
static_assert(Keeps<int>(RevertToFollowKeyboard, 3));
static_assert(Keeps<std::uint8_t>(InputOnly, 2));
static_assert(Keeps<std::uint32_t>(CWBackPixmap, 0x1));
static_assert(Keeps<std::uint32_t>(CWCursor, 0x4000));
static_assert(Keeps<std::uint32_t>(CWStackMode, 0x40));
static_assert(Keeps<int>(Opposite, 4));
static_assert(Keeps<int>(LowerHighest, 1));
static_assert(Keeps<int>(PlaceOnBottom, 1));
static_assert(Keeps<unsigned>(ForgetGravity, 0));
static_assert(Keeps<unsigned>(UnmapGravity, 0));
static_assert(Keeps<unsigned>(StaticGravity, 10));
static_assert(Keeps<std::uint8_t>(IsViewable, 2));
static_assert(Keeps<unsigned>(VisibilityFullyObscured, 2));
static_assert(Keeps<std::uint8_t>(Always, 2));
static_assert(Keeps<int>(RetainTemporary, 2));
static_assert(Keeps<int>(ScreenSaverActive, 1));
static_assert(Keeps<int>(PropModeAppend, 2));
static_assert(Keeps<std::uint8_t>(PropertyDelete, 1));
static_assert(Keeps<std::uint32_t>(ATOM_ATOM, 4));
static_assert(Keeps<std::uint32_t>(ATOM_WM_NAME, 39));
static_assert(Keeps<std::uint32_t>(ATOM_WM_TRANSIENT_FOR, 68));
static_assert(Keeps<int>(DirectColor, 5));
static_assert(Keeps<std::uint8_t>(DoBlue, 4));
static_assert(Keeps<std::uint32_t>(GCFunction, 0x1));
static_assert(Keeps<std::uint32_t>(GCTileStipXOrigin, 1u << 12));
static_assert(Keeps<std::uint32_t>(GCClipYOrigin, 1u << 18));
static_assert(Keeps<std::uint32_t>(GCArcMode, 1u << 22));
static_assert(Keeps<unsigned>(GXcopyInverted, 12));
static_assert(Keeps<unsigned>(LineDoubleDash, 2));
static_assert(Keeps<unsigned>(CapProjecting, 3));
static_assert(Keeps<unsigned>(JoinBevel, 2));
static_assert(Keeps<unsigned>(FillOpaqueStippled, 3));
static_assert(Keeps<unsigned>(WindingRule, 1));
static_assert(Keeps<int>(CoordModePrevious, 1));
static_assert(Keeps<unsigned>(ArcPieSlice, 1));
static_assert(Keeps<unsigned>(IncludeInferiors, 1));

// XKEYBOARD.
static_assert(Keeps<std::uint8_t>(XkbNewKeyboardNotifyType, 0));
static_assert(Keeps<std::uint8_t>(XkbExtensionDeviceNotifyType, 11));
static_assert(Keeps<int>(XKB_MAX_LEGAL_KEY_CODE, 255));
static_assert(Keeps<int>(XKB_KEY_NAME_LENGTH, 4));
static_assert(Keeps<unsigned>(XKB_KEY_TYPES_MASK, 0x1));
static_assert(Keeps<unsigned>(XKB_VIRTUAL_MOD_MAP_MASK, 0x80));
static_assert(Keeps<std::uint32_t>(XKB_KEYCODES_NAME_MASK, 0x1));
static_assert(Keeps<std::uint32_t>(XKB_COMPAT_NAME_MASK, 0x20));
static_assert(Keeps<std::uint32_t>(XKB_KT_LEVEL_NAMES_MASK, 0x80));
static_assert(Keeps<std::uint32_t>(XKB_RG_NAMES_MASK, 0x2000));
static_assert(Keeps<std::uint8_t>(XKB_EXPLICIT_INTERPRET, 0x10));
static_assert(Keeps<std::uint8_t>(XKB_EXPLICIT_VMOD_MAP, 0x80));
static_assert(Keeps<std::uint8_t>(XKB_SA_NO_ACTION, 0));
static_assert(Keeps<std::uint8_t>(XKB_SA_ISO_LOCK, 11));
static_assert(Keeps<std::uint8_t>(XKB_SA_LOCK_DEVICE_BTN, 19));
static_assert(Keeps<std::uint8_t>(XKB_SA_GROUP_ABSOLUTE, 0x4));
static_assert(Keeps<std::uint8_t>(XKB_KB_LOCK, 1));
static_assert(Keeps<std::uint8_t>(XKB_SI_ANY_OF_OR_NONE, 1));
static_assert(Keeps<std::uint8_t>(XKB_SI_OP_MASK, 0x7f));
static_assert(Keeps<std::uint8_t>(XKB_SI_LEVEL_ONE_ONLY, 0x80));
static_assert(Keeps<std::uint32_t>(XKB_ACCESSX_KEYS_MASK, 0x40));
static_assert(Keeps<std::uint32_t>(XKB_ACCESSX_TIMEOUT_MASK, 0x80));
static_assert(Keeps<std::uint32_t>(XKB_IGNORE_GROUP_LOCK_MASK, 0x1000));
static_assert(Keeps<std::uint32_t>(XKB_GROUPS_WRAP_MASK, 0x08000000));
static_assert(Keeps<std::uint32_t>(XKB_PER_KEY_REPEAT_MASK, 0x40000000));
static_assert(Keeps<std::uint16_t>(XKB_AX_SK_PRESS_FB, 0x1));
static_assert(Keeps<std::uint16_t>(XKB_AX_BK_REJECT_FB, 0x400));
static_assert(Keeps<std::uint16_t>(XKB_PCF_GRABS_USE_XKB_STATE, 0x2));
static_assert(Keeps<std::uint16_t>(XKB_PCF_LOOKUP_STATE_WHEN_GRABBED, 0x8));
static_assert(Keeps<std::uint8_t>(XKB_IM_LED_DRIVES_KB, 0x20));
static_assert(Keeps<std::uint16_t>(XKB_SET_MAP_RECOMPUTE_ACTIONS, 0x2));
static_assert(Keeps<std::uint8_t>(XKB_LOGO_DOODAD, 5));

// SYNC, RECORD, DOUBLE-BUFFER.
static_assert(Keeps<int>(XSyncAlarmNotify, 1));
static_assert(Keeps<int>(XSyncBadAlarm, 1));
static_assert(Keeps<std::uint32_t>(XSyncRelative, 1));
static_assert(Keeps<std::uint32_t>(XSyncNegativeComparison, 3));
static_assert(Keeps<std::uint32_t>(XSyncCAEvents, 32));
static_assert(Keeps<std::uint8_t>(XSyncAlarmDestroyed, 2));
static_assert(Keeps<std::uint8_t>(RecordFromClientSequence, 4));
static_assert(Keeps<std::uint32_t>(RecordAllClients, 3));
static_assert(Keeps<int>(DbeSwapCopied, 3));

} // namespace
