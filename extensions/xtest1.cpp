#include "extensions/xtest1.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <windows.h>

#include "core/events/events.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/wait.h"
#include "windows/host/pointer_device.h"
#include "wire/xtest1.h"

bool XTest1CaptureActive = false;

namespace {

constexpr int X_TestFakeInput = 1;
constexpr int X_TestGetInput = 2;
constexpr int X_TestStopInput = 3;
constexpr int X_TestReset = 4;
constexpr int X_TestQueryInputSize = 5;

constexpr int kActionBytes = sizeof(wire::xtest1::InputActionEvent::actions);
constexpr int kRequestActionBytes = 64; // actions in one FakeInput request
constexpr int kQueueSize = 100;

// Action headers: the low two bits give the kind; the device is the high nibble.
constexpr std::uint8_t kKeyAction = 1;
constexpr std::uint8_t kMotionAction = 2;
constexpr std::uint8_t kJumpAction = 3;
constexpr std::uint8_t kDelayHeader = 0xF0;
constexpr std::uint8_t kReleaseBit = 4;
constexpr std::uint8_t kNegativeX = 4;
constexpr std::uint8_t kNegativeY = 8;

constexpr int kModeExclusive = 1;
constexpr int kModePacked = 2; // actions sent only when an event is full

enum class Kind : std::uint8_t { Delay = 0, KeyOrButton = 1, Jump = 3 };

struct PlayedAction {
    Kind kind;
    std::uint8_t device;
    std::uint8_t code;
    bool release;
    int x;
    int y;
    std::uint32_t delay; // ms after the previous action
};

struct CaptureState {
    bool exclusive;
    int sendMode;
    ClientPtr client;
    XID id;
    ProtocolEvent pending;
    int used; // action bytes in pending
    int lastX;
    int lastY;
    std::uint32_t lastTime;
};

struct PlaybackState {
    PlayedAction queue[kQueueSize];
    int position;
    int count;
    ClientPtr client;
    XID id;
    bool acknowledge;
    int baseX;
    int baseY;
    std::uint32_t due;
    bool dueKnown;
    bool dueFlag;
};

CaptureState capture{};
PlaybackState playback{};
int eventBase = 0;
ResourceType resourceType = 0;

// Length of the action that starts with this header; 0 for the end of a list.
int ActionLength(std::uint8_t header) {
    switch (header & 3) {
    case kKeyAction:
    case kMotionAction:
        return 4;
    case kJumpAction:
        return 8;
    default:
        return header >= kDelayHeader ? 8 : 0;
    }
}

// Swaps the multi-byte fields of the actions in bytes [0, size).
void SwapActions(std::uint8_t *actions, int size) {
    for (int at = 0; at < size;) {
        const int length = ActionLength(actions[at]);
        if (length == 0 || at + length > size) {
            return;
        }
        switch (actions[at] & 3) {
        case kKeyAction:
            wire::xtest1::KeyAction::Swap(actions + at);
            break;
        case kMotionAction:
            wire::xtest1::MotionAction::Swap(actions + at);
            break;
        case kJumpAction:
            wire::xtest1::JumpAction::Swap(actions + at);
            break;
        default:
            wire::xtest1::DelayAction::Swap(actions + at);
            break;
        }
        at += length;
    }
}

void SwapInputActionEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    std::memcpy(to, from, sizeof *to);
    auto *bytes = reinterpret_cast<std::uint8_t *>(to);
    wire::xtest1::InputActionEvent::Swap(bytes);
    SwapActions(bytes + offsetof(wire::xtest1::InputActionEvent, actions), kActionBytes);
}

void SwapAcknowledgeEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    std::memcpy(to, from, sizeof *to);
    wire::xtest1::InputActionEvent::Swap(to);
}

void SendPending() {
    if (capture.used == 0 || capture.client == nullptr || capture.client->clientGone) {
        capture.used = 0;
        return;
    }
    wire::xtest1::InputActionEvent event;
    static_assert(sizeof event == sizeof capture.pending);
    std::memcpy(static_cast<void *>(&event), &capture.pending, sizeof event);
    std::memset(event.actions + capture.used, 0,
                static_cast<std::size_t>(kActionBytes - capture.used));
    event.response_type = static_cast<std::uint8_t>(eventBase);
    event.pad0[0] = 0;
    event.sequence = static_cast<std::uint16_t>(capture.client->sequence);
    std::memcpy(&capture.pending, &event, sizeof event);
    WriteEventsToClient(capture.client, 1, &capture.pending);
    capture.used = 0;
}

// Appends an action (native byte order) to the pending event, sending first when it does not
// fit, and sends at once when asked.
void AddAction(const std::uint8_t *action, int length, bool sendNow) {
    if (capture.used + length > kActionBytes) {
        SendPending();
    }
    std::memcpy(reinterpret_cast<std::uint8_t *>(&capture.pending) +
                    offsetof(wire::xtest1::InputActionEvent, actions) + capture.used,
                action, static_cast<std::size_t>(length));
    capture.used += length;
    if (sendNow) {
        SendPending();
    }
}

// An action through its layout (wire/xtest1_wire.h).
template <class Action> void AddAction(const Action &action, bool sendNow) {
    AddAction(reinterpret_cast<const std::uint8_t *>(&action), static_cast<int>(sizeof action),
              sendNow);
}

// The delay of the next action: the time since the last one, with a delay action first when it
// does not fit 16 bits.
std::uint16_t TakeDelay() {
    const std::uint32_t now = GetTickCount();
    std::uint32_t elapsed = now - capture.lastTime;
    capture.lastTime = now;
    if (elapsed >= 65536) {
        wire::xtest1::DelayAction action;
        action.header = kDelayHeader;
        action.delay_time = elapsed;
        AddAction(action, capture.sendMode != kModePacked);
        elapsed = 0;
    }
    return static_cast<std::uint16_t>(elapsed);
}

void RecordJump(int x, int y, int device) {
    const std::uint16_t delay = TakeDelay();
    capture.lastX = x;
    capture.lastY = y;
    wire::xtest1::JumpAction action;
    action.header = static_cast<std::uint8_t>(device * 16 + kJumpAction);
    action.jumpx = static_cast<std::int16_t>(x);
    action.jumpy = static_cast<std::int16_t>(y);
    action.delay_time = delay;
    AddAction(action, capture.sendMode == 0);
}

void StopCapture() {
    XTest1CaptureActive = false;
    capture.exclusive = false;
    SendPending();
    capture.client = nullptr;
}

void AbortPlayback() {
    playback.count = 0;
    playback.position = 0;
    XTest1PlaybackActive = false;
    playback.dueKnown = false;
    playback.dueFlag = true;
    playback.client = nullptr;
}

// Delete routine of the extension's resources: a capturing client's id ends the capture, a
// playing client's id the playback; each leaves the other alone.
int FreeXTest1Resource(void *, XID id) {
    if (id == capture.id && capture.id != 0) {
        capture.id = 0;
        StopCapture();
    }
    if (id == playback.id && playback.id != 0) {
        playback.id = 0;
        AbortPlayback();
    }
    return 0;
}

int ProcGetInput(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    if (XTest1CaptureActive) {
        return BadAccess;
    }
    const std::uint32_t mode = RequestFields<wire::xtest1::GetInputRequest>(client).mode;
    const XID id = FakeClientID(client->index);
    if (!AddResource(id, resourceType, nullptr)) {
        return BadAlloc;
    }
    capture.id = id;
    XTest1CaptureActive = true;
    capture.exclusive = (mode & kModeExclusive) != 0;
    SendPending();
    capture.sendMode = static_cast<int>(mode & 0xFE);
    std::int16_t x = 0;
    std::int16_t y = 0;
    GetWindowsCursorPos(&x, &y);
    capture.client = client;
    capture.lastTime = GetTickCount();
    RecordJump(x, y, 0);
    return client->noClientException;
}

int ProcStopInput(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    if (!XTest1CaptureActive || capture.client != client) {
        return BadAccess;
    }
    StopCapture();
    const XID id = capture.id;
    capture.id = 0;
    FreeResource(id, RT_NONE);
    return client->noClientException;
}

int ProcReset(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    StopCapture();
    AbortPlayback();
    return client->noClientException;
}

int ProcQueryInputSize(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    wire::xtest1::QueryInputSizeReply reply;
    reply.size_return = kQueueSize;
    SendReply(client, reply);
    return client->noClientException;
}

// Appends the request's actions (native byte order) to the playback queue.
void ParseActions(const std::uint8_t *actions) {
    for (int at = 0; at < kRequestActionBytes && playback.count < kQueueSize;) {
        const std::uint8_t header = actions[at];
        const int length = ActionLength(header);
        if (length == 0 || at + length > kRequestActionBytes) {
            return;
        }
        const std::uint8_t *action = actions + at;
        PlayedAction played{};
        played.device = static_cast<std::uint8_t>(header >> 4);
        switch (header & 3) {
        case kKeyAction: {
            wire::xtest1::KeyAction key;
            std::memcpy(&key, action, sizeof key);
            played.kind = Kind::KeyOrButton;
            played.code = key.keycode;
            played.release = (header & kReleaseBit) != 0;
            played.delay = key.delay_time;
            break;
        }
        case kJumpAction: {
            wire::xtest1::JumpAction jump;
            std::memcpy(&jump, action, sizeof jump);
            played.kind = Kind::Jump;
            playback.baseX = played.x = jump.jumpx;
            playback.baseY = played.y = jump.jumpy;
            played.delay = jump.delay_time;
            break;
        }
        case kMotionAction: {
            wire::xtest1::MotionAction motion;
            std::memcpy(&motion, action, sizeof motion);
            const int dx = motion.motion_data & 0x0F;
            const int dy = motion.motion_data >> 4;
            playback.baseX += (header & kNegativeX) != 0 ? -dx : dx;
            playback.baseY += (header & kNegativeY) != 0 ? -dy : dy;
            played.kind = Kind::Jump;
            played.x = playback.baseX;
            played.y = playback.baseY;
            played.delay = motion.delay_time;
            break;
        }
        default: {
            wire::xtest1::DelayAction delay;
            std::memcpy(&delay, action, sizeof delay);
            played.kind = Kind::Delay;
            played.delay = delay.delay_time;
            break;
        }
        }
        playback.queue[playback.count++] = played;
        at += length;
    }
}

int ProcFakeInput(ClientPtr client) {
    if (RequestLength(client) != wire::xtest1::FakeInputRequest::kWords) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xtest1::FakeInputRequest>(client);
    if (playback.client == nullptr) {
        const XID id = FakeClientID(client->index);
        if (!AddResource(id, resourceType, nullptr)) {
            return BadAlloc;
        }
        playback.id = id;
        playback.client = client;
        SetClientGrabImmune(client);
    } else if (playback.client != client) {
        return BadAccess;
    }
    playback.acknowledge = request.ack != 0;
    ParseActions(request.action_list);
    if (playback.position < playback.count) {
        XTest1PlaybackActive = true;
    }
    return client->noClientException;
}

int Dispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_TestQueryInputSize + 1>({
        {X_TestFakeInput, ProcFakeInput},
        {X_TestGetInput, ProcGetInput},
        {X_TestStopInput, ProcStopInput},
        {X_TestReset, ProcReset},
        {X_TestQueryInputSize, ProcQueryInputSize},
    });
    return DispatchMinor(client, kHandlers);
}

int SwappedDispatch(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapRequestLength(client);
    switch (RequestMinorOpcode(client)) {
    case X_TestFakeInput:
        if (client->req_len == wire::xtest1::FakeInputRequest::kWords) {
            wire::xtest1::FakeInputRequest::Swap(request);
            SwapActions(request + offsetof(wire::xtest1::FakeInputRequest, action_list),
                        kRequestActionBytes);
        }
        break;
    case X_TestGetInput:
        if (client->req_len == wire::xtest1::GetInputRequest::kWords) {
            wire::xtest1::GetInputRequest::Swap(request);
        }
        break;
    default:
        break;
    }
    return Dispatch(client);
}

void ResetXTest1(ExtensionEntry *) {
    if (eventBase != 0) {
        EventSwapVector[eventBase] = NotImplementedEvent;
        EventSwapVector[eventBase + 1] = NotImplementedEvent;
    }
    eventBase = 0;
    XTest1CaptureActive = false;
    capture = CaptureState{};
    AbortPlayback();
    playback.id = 0;
}

} // namespace

void XTestExtension1Init() {
    ExtensionEntry *extension = AddExtensions("XTestExtension1", 2, 0, Dispatch, SwappedDispatch,
                                              ResetXTest1, StandardMinorOpcode);
    if (extension == nullptr) {
        ReportFatalServerError("XTestExtension1Init: AddExtensions failed\n");
    }
    (void)MakeAtom("XTestExtension1", 15, true);
    eventBase = extension->firstEvent;
    EventSwapVector[eventBase] = SwapInputActionEvent;
    EventSwapVector[eventBase + 1] = SwapAcknowledgeEvent;
    RegisterWaitPlayback(XTest1PlaybackBeforeWait, XTest1PlaybackAfterWait);
    resourceType = CreateNewResourceType(FreeXTest1Resource);
    if (resourceType == 0) {
        ReportFatalServerError("XTestExtension1Init: CreateNewResourceType failed\n");
    }
}

void XTest1CaptureMotion(int dx, int dy, int, int previousX, int previousY) {
    if (previousX != capture.lastX || previousY != capture.lastY) {
        RecordJump(previousX, previousY, 1);
    }
    if (dx > 15 || dx < -15 || dy > 15 || dy < -15) {
        RecordJump(capture.lastX + dx, capture.lastY + dy, 1);
        return;
    }
    const std::uint16_t delay = TakeDelay();
    capture.lastX += dx;
    capture.lastY += dy;
    std::uint8_t header = 1 * 16 + kMotionAction;
    if (dx < 0) {
        header |= kNegativeX;
    }
    if (dy < 0) {
        header |= kNegativeY;
    }
    const int adx = dx < 0 ? -dx : dx;
    const int ady = dy < 0 ? -dy : dy;
    wire::xtest1::MotionAction action;
    action.header = header;
    action.motion_data = static_cast<std::uint8_t>(ady * 16 + adx);
    action.delay_time = delay;
    AddAction(action, capture.sendMode == 0);
}

bool XTest1CaptureKeyButton(int code, int type, int device, int x, int y) {
    if (x != capture.lastX || y != capture.lastY) {
        RecordJump(x, y, device);
    }
    bool release = false;
    if (type == KeyRelease || type == ButtonRelease) {
        release = true;
    } else if (type != KeyPress && type != ButtonPress) {
        LogPrintf("%s: invalid key/button state %d.\n", "XTestExtension1", type);
    }
    const std::uint16_t delay = TakeDelay();
    wire::xtest1::KeyAction action;
    action.header =
        static_cast<std::uint8_t>(device * 16 + (release ? kReleaseBit : 0) + kKeyAction);
    action.keycode = static_cast<std::uint8_t>(code);
    action.delay_time = delay;
    const bool abortRelease = release && device == 2 && code == kXTest1AbortKey;
    AddAction(action, abortRelease || capture.sendMode != kModePacked);
    return capture.exclusive ? abortRelease : !abortRelease;
}

namespace {

// Milliseconds until the next action is due (0 when it is); starts its clock when needed.
std::uint32_t TimeLeft(std::uint32_t now) {
    const std::int32_t left = static_cast<std::int32_t>(playback.due - now);
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

void Acknowledge(ClientPtr client) {
    ProtocolEvent event{};
    event.u.type = static_cast<std::uint8_t>(eventBase + 1);
    event.u.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    WriteEventsToClient(client, 1, &event);
}

} // namespace

void XTest1PlaybackBeforeWait(timeval **timeout) {
    const std::uint32_t now = GetTickCount();
    if (!playback.dueKnown) {
        playback.due = now;
        playback.dueKnown = true;
    }
    if (playback.dueFlag && playback.position < playback.count) {
        std::uint32_t delay = playback.queue[playback.position].delay;
        if (playback.queue[playback.position].kind == Kind::Delay &&
            playback.position + 1 < playback.count) {
            ++playback.position;
            delay += playback.queue[playback.position].delay;
        }
        playback.due = now + delay;
        playback.dueFlag = false;
        ShortenWaitTime(timeout, delay);
        return;
    }
    const std::uint32_t left = TimeLeft(now);
    if (left == 0) {
        playback.due = now;
    }
    ShortenWaitTime(timeout, left);
}

void XTest1PlaybackAfterWait() {
    if (playback.dueFlag || TimeLeft(GetTickCount()) != 0) {
        return;
    }
    playback.dueFlag = true;
    const PlayedAction &action = playback.queue[playback.position];
    int x = 0;
    int y = 0;
    switch (action.kind) {
    case Kind::Jump:
        InjectMotionEvent(action.x, action.y);
        break;
    case Kind::KeyOrButton:
        GetSpritePosition(&x, &y);
        InjectKeyOrButtonEvent(action.device, action.code, action.release ? 4 : 2, x, y);
        break;
    case Kind::Delay:
        break;
    }
    if (++playback.position < playback.count) {
        return;
    }
    ClientPtr client = playback.client;
    const bool acknowledge = playback.acknowledge;
    playback.acknowledge = false;
    XTest1PlaybackActive = false;
    playback.dueKnown = false;
    playback.count = 0;
    playback.position = 0;
    playback.client = nullptr;
    if (playback.id != 0) {
        // The finished playback's id is dropped without ending anything.
        const XID id = playback.id;
        playback.id = 0;
        FreeResourceByType(id, resourceType, true);
    }
    if (acknowledge && client != nullptr) {
        Acknowledge(client);
    }
}
