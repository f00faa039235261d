// The device requests real clients send before the input devices exist: the best sizes, the
// keyboard and modifier mappings of the least core keyboard, and the grab requests, which check
// their arguments and answer as with no other grab in force.
#include "core/input/input_requests.h"

#include <cstring>
#include <initializer_list>

#include "core/protocol/dispatch.h"
#include "core/events/events.h"
#include "core/resources/lookup.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "core/protocol/x_errors.h"
#include "os/options.h"

namespace {

// The least core keyboard: the protocol's whole key code range, no key symbols (one column of
// NoSymbol per key code) and no modifier keys. The Windows keyboard replaces it with its
// keymap once the devices exist.
constexpr std::uint8_t kMinKeyCode = 8;
constexpr std::uint8_t kMaxKeyCode = 255;
constexpr int kKeySymsPerKeyCode = 1;
const std::uint32_t kNoSymbols[(kMaxKeyCode - kMinKeyCode + 1) * kKeySymsPerKeyCode] = {};

// QueryBestSize classes.
constexpr int CursorShape = 0;
constexpr int StippleShape = 2;

// The events a pointer grab may select.
constexpr Mask PointerGrabForbidden = KeyPressMask | KeyReleaseMask | ExposureMask;

constexpr std::uint16_t AnyModifier = 0x8000;
constexpr std::uint8_t AnyKey = 0;

// Grab statuses.
constexpr std::uint8_t GrabSuccess = 0;
constexpr std::uint8_t GrabInvalidTime = 2;
constexpr std::uint8_t GrabNotViewable = 3;

bool ValidModifiers(std::uint16_t modifiers) {
    return modifiers == AnyModifier || (modifiers & ~0xffu) == 0;
}

bool ValidKey(std::uint8_t key) {
    return key == AnyKey || key >= kMinKeyCode;
}

int CheckFlags(ClientPtr client, std::initializer_list<std::uint8_t> flags) {
    for (std::uint8_t flag : flags) {
        if (flag > 1) {
            client->errorValue = flag;
            return BadValue;
        }
    }
    return Success;
}

int CheckCursor(ClientPtr client, XID cursor) {
    if (cursor != 0 && LookupIDByType(cursor, RT_CURSOR) == nullptr) {
        client->errorValue = cursor;
        return BadCursor;
    }
    return Success;
}

// The status of an active grab on the window at the client's time, with no other grab, freeze
// or earlier grab time in force.
std::uint8_t GrabStatus(const WindowRecord *window, const WindowRecord *confineTo,
                        std::uint32_t clientTime) {
    if (!window->realized || (confineTo != nullptr &&
                              (!confineTo->realized || !RegionNotEmpty(&confineTo->borderSize)))) {
        return GrabNotViewable;
    }
    UpdateCurrentTime();
    if (CompareTimeStamps(ClientTimeToServerTime(clientTime), ServerCurrentTime) == LATER) {
        return GrabInvalidTime;
    }
    return GrabSuccess;
}

void SendGrabReply(ClientPtr client, std::uint8_t status) {
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard8(reply, 1, status);
    WriteReplyToClient(client, sizeof reply, reply);
}

} // namespace

void QueryMinMaxKeyCodes(std::uint8_t *minCode, std::uint8_t *maxCode) {
    *minCode = kMinKeyCode;
    *maxCode = kMaxKeyCode;
}

int ProcQueryBestSize(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const int sizeClass = RequestCard8(client, 1);
    const XID drawableId = RequestCard32(client, 4);
    std::uint16_t width = RequestCard16(client, 8);
    std::uint16_t height = RequestCard16(client, 10);
    if (sizeClass < CursorShape || sizeClass > StippleShape) {
        client->errorValue = static_cast<XID>(sizeClass);
        return BadValue;
    }
    auto *drawable = static_cast<DrawableHeader *>(LookupIDByClass(drawableId, RC_DRAWABLE));
    if (drawable == nullptr) {
        client->errorValue = drawableId;
        return BadDrawable;
    }
    if (sizeClass != CursorShape && drawable->type == UNDRAWABLE_WINDOW) {
        return BadMatch;
    }
    ScreenRec *screen = drawable->screen;
    screen->QueryBestSize(sizeClass, &width, &height, screen);
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard16(reply, 8, width);
    PutCard16(reply, 10, height);
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcGetKeyboardMapping(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const std::uint8_t first = RequestCard8(client, 4);
    const std::uint8_t count = RequestCard8(client, 5);
    if (first < kMinKeyCode) {
        client->errorValue = first;
        return BadValue;
    }
    if (first + count > kMaxKeyCode + 1) {
        client->errorValue = count;
        return BadValue;
    }
    const std::uint32_t symbols = static_cast<std::uint32_t>(count) * kKeySymsPerKeyCode;
    std::uint8_t reply[32];
    BeginReply(reply, client, symbols);
    PutCard8(reply, 1, kKeySymsPerKeyCode);
    WriteReplyToClient(client, sizeof reply, reply);
    if (symbols != 0) {
        WriteReplyData(client, static_cast<int>(symbols * 4),
                       &kNoSymbols[(first - kMinKeyCode) * kKeySymsPerKeyCode], CopySwap32Write);
    }
    return client->noClientException;
}

int ProcGetModifierMapping(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    // No modifier keys: zero key codes per modifier and no list.
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard8(reply, 1, 0);
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcGrabPointer(ClientPtr client) {
    if (RequestLength(client) != 6) {
        return BadLength;
    }
    UpdateCurrentTime();
    const std::uint8_t ownerEvents = RequestCard8(client, 1);
    const Mask eventMask = RequestCard16(client, 8);
    const std::uint8_t pointerMode = RequestCard8(client, 10);
    const std::uint8_t keyboardMode = RequestCard8(client, 11);
    if (int result = CheckFlags(client, {pointerMode, keyboardMode, ownerEvents});
        result != Success) {
        return result;
    }
    if ((eventMask & PointerGrabForbidden) != 0 && !bugCompatibility) {
        client->errorValue = eventMask;
        return BadValue;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    WindowRecord *confineTo = nullptr;
    if (XID confineId = RequestCard32(client, 12); confineId != 0) {
        confineTo = LookupWindow(confineId, client);
        if (confineTo == nullptr) {
            return BadWindow;
        }
    }
    if (int result = CheckCursor(client, RequestCard32(client, 16)); result != Success) {
        return result;
    }
    SendGrabReply(client, GrabStatus(window, confineTo, RequestCard32(client, 20)));
    return Success;
}

int ProcGrabKeyboard(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    UpdateCurrentTime();
    const std::uint8_t ownerEvents = RequestCard8(client, 1);
    const std::uint8_t pointerMode = RequestCard8(client, 12);
    const std::uint8_t keyboardMode = RequestCard8(client, 13);
    if (int result = CheckFlags(client, {keyboardMode, pointerMode, ownerEvents});
        result != Success) {
        return result;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    SendGrabReply(client, GrabStatus(window, nullptr, RequestCard32(client, 8)));
    return Success;
}

int ProcUngrabPointer(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    UpdateCurrentTime();
    return Success;
}

int ProcUngrabKeyboard(ClientPtr client) {
    return ProcUngrabPointer(client);
}

int ProcChangeActivePointerGrab(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    const Mask eventMask = RequestCard16(client, 12);
    if ((eventMask & PointerGrabForbidden) != 0 && !bugCompatibility) {
        client->errorValue = eventMask;
        return BadValue;
    }
    return CheckCursor(client, RequestCard32(client, 4));
}

int ProcAllowEvents(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const std::uint8_t mode = RequestCard8(client, 1);
    if (mode > 7) {
        client->errorValue = mode;
        return BadValue;
    }
    return Success;
}

int ProcGrabButton(ClientPtr client) {
    if (RequestLength(client) != 6) {
        return BadLength;
    }
    const std::uint8_t ownerEvents = RequestCard8(client, 1);
    const Mask eventMask = RequestCard16(client, 8);
    const std::uint8_t pointerMode = RequestCard8(client, 10);
    const std::uint8_t keyboardMode = RequestCard8(client, 11);
    const std::uint16_t modifiers = RequestCard16(client, 22);
    if (int result = CheckFlags(client, {pointerMode, keyboardMode}); result != Success) {
        return result;
    }
    if (!ValidModifiers(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    if (int result = CheckFlags(client, {ownerEvents}); result != Success) {
        return result;
    }
    if ((eventMask & PointerGrabForbidden) != 0) {
        client->errorValue = eventMask;
        return BadValue;
    }
    if (LookupWindow(RequestCard32(client, 4), client) == nullptr) {
        return BadWindow;
    }
    if (XID confineId = RequestCard32(client, 12);
        confineId != 0 && LookupWindow(confineId, client) == nullptr) {
        return BadWindow;
    }
    return CheckCursor(client, RequestCard32(client, 16));
}

int ProcUngrabButton(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const std::uint16_t modifiers = RequestCard16(client, 8);
    if (!ValidModifiers(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    if (LookupWindow(RequestCard32(client, 4), client) == nullptr) {
        return BadWindow;
    }
    return Success;
}

int ProcGrabKey(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    const std::uint8_t ownerEvents = RequestCard8(client, 1);
    const std::uint16_t modifiers = RequestCard16(client, 8);
    const std::uint8_t key = RequestCard8(client, 10);
    const std::uint8_t pointerMode = RequestCard8(client, 11);
    const std::uint8_t keyboardMode = RequestCard8(client, 12);
    if (int result = CheckFlags(client, {ownerEvents, pointerMode, keyboardMode});
        result != Success) {
        return result;
    }
    if (!ValidKey(key)) {
        client->errorValue = key;
        return BadValue;
    }
    if (!ValidModifiers(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    if (LookupWindow(RequestCard32(client, 4), client) == nullptr) {
        return BadWindow;
    }
    return Success;
}

int ProcUngrabKey(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    if (LookupWindow(RequestCard32(client, 4), client) == nullptr) {
        return BadWindow;
    }
    const std::uint8_t key = RequestCard8(client, 1);
    if (!ValidKey(key)) {
        client->errorValue = key;
        return BadValue;
    }
    const std::uint16_t modifiers = RequestCard16(client, 8);
    if (!ValidModifiers(modifiers)) {
        client->errorValue = modifiers;
        return BadValue;
    }
    return Success;
}
