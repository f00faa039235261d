#include "extensions/xtest.h"

#include <cstdint>
#include <cstring>

#include "core/cursors/cursor.h"
#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "extensions/xtest_delay.h"
#include "os/connection.h"
#include "os/io.h"
#include "wire/xtest.h"

bool XTestRequestActive = false;

namespace {

constexpr int X_XTestGetVersion = 0;
constexpr int X_XTestCompareCursor = 1;
constexpr int X_XTestFakeInput = 2;
constexpr int X_XTestGrabControl = 3;
constexpr int kMajorVersion = 2;
constexpr int kMinorVersion = 2;
constexpr std::uint32_t kEventOffset = sizeof(ExtensionRequestHeader); // the event follows it

int ProcGetVersion(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    wire::xtest::GetVersionReply reply;
    reply.major_version = kMajorVersion;
    reply.minor_version = kMinorVersion;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcCompareCursor(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xtest::CompareCursorRequest>(client);
    WindowRecord *window = LookupWindow(request.window, client);
    if (window == nullptr) {
        return BadWindow;
    }
    const XID cursorId = request.cursor;
    CursorRecord *cursor = nullptr;
    if (cursorId == 1) {
        cursor = GetSpriteCursor();
    } else if (cursorId != 0) {
        cursor = static_cast<CursorRecord *>(LookupIDByType(cursorId, RT_CURSOR));
        if (cursor == nullptr) {
            client->errorValue = cursorId;
            return BadCursor;
        }
    }
    wire::xtest::CompareCursorReply reply;
    reply.same = WindowCursor(window) == cursor ? 1 : 0;
    SendReply(client, reply);
    return client->noClientException;
}

// Puts the event (already in the server's byte order) back into the client's order in the
// request buffer, with the request length, so that the rewound request reads as it came.
void SwapRequestBack(ClientPtr client, ProtocolEvent *event) {
    const auto type = static_cast<std::uint8_t>(event->u.type & 0x7F);
    ProtocolEvent swapped{};
    if (EventSwapVector[type] != nullptr) {
        EventSwapVector[type](event, &swapped);
        *event = swapped;
    }
    SwapRequestLength(client);
}

int ProcFakeInput(ClientPtr client) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(RequestLength(client)) * 4;
    if (bytes < 4 || (bytes - 4) == 0 || (bytes - 4) % sizeof(ProtocolEvent) != 0) {
        return BadLength;
    }
    UpdateCurrentTime();
    if ((bytes - 4) / sizeof(ProtocolEvent) != 1) {
        return BadLength;
    }
    auto *event = reinterpret_cast<ProtocolEvent *>(client->requestBuffer + kEventOffset);
    const std::uint8_t type = event->u.type & 0x7F;
    if (type < KeyPress || type > MotionNotify) {
        client->errorValue = event->u.type;
        return BadValue;
    }
    if (event->keyButtonPointer.time != 0) {
        // Run again, without the delay, once the client wakes.
        TimeStamp wakeUp = ServerCurrentTime;
        const std::uint32_t ms = wakeUp.milliseconds + event->keyButtonPointer.time;
        if (ms < wakeUp.milliseconds) {
            ++wakeUp.months;
        }
        wakeUp.milliseconds = ms;
        event->keyButtonPointer.time = 0;
        if (!DelayClientUntil(client, wakeUp, nullptr, nullptr)) {
            return BadAlloc;
        }
        if (client->swapped) {
            SwapRequestBack(client, event);
        }
        RewindCurrentRequest(client);
        --client->sequence;
        return Success;
    }
    InputDevice *device = nullptr;
    switch (type) {
    case KeyPress:
    case KeyRelease: {
        device = inputInfo.keyboard;
        const KeySymsRec &keys = device->key->curKeySyms;
        if (event->u.detail < keys.minKeyCode || event->u.detail > keys.maxKeyCode) {
            client->errorValue = event->u.detail;
            return BadValue;
        }
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        device = inputInfo.pointer;
        if (event->u.detail == 0 || event->u.detail > device->button->numButtons) {
            client->errorValue = event->u.detail;
            return BadValue;
        }
        break;
    default: {
        device = inputInfo.pointer;
        WindowRecord *root = nullptr;
        if (event->keyButtonPointer.root == 0) {
            root = GetCurrentRootWindow();
        } else {
            root = LookupWindow(event->keyButtonPointer.root, client);
            if (root == nullptr) {
                return BadWindow;
            }
            if (root->parent != nullptr) {
                client->errorValue = event->keyButtonPointer.root;
                return BadValue;
            }
        }
        int x = event->keyButtonPointer.rootX;
        int y = event->keyButtonPointer.rootY;
        if (event->u.detail == 1) {
            int spriteX = 0;
            int spriteY = 0;
            GetSpritePosition(&spriteX, &spriteY);
            x += spriteX;
            y += spriteY;
        } else if (event->u.detail != 0) {
            client->errorValue = event->u.detail;
            return BadValue;
        }
        const int width = root->drawable.width;
        const int height = root->drawable.height;
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        y = y < 0 ? 0 : (y >= height ? height - 1 : y);
        event->keyButtonPointer.rootX = static_cast<std::int16_t>(x);
        event->keyButtonPointer.rootY = static_cast<std::int16_t>(y);
        ScreenRec *screen = root->drawable.screen;
        if (root != GetCurrentRootWindow()) {
            SetSpriteScreen(screen, x, y);
            return client->noClientException;
        }
        if (screen->SetCursorPosition != nullptr) {
            (void)screen->SetCursorPosition(screen, x, y, false);
        }
        break;
    }
    }
    if (screenIsSaved == ScreenSaverOn) {
        SetScreenSaverState(ScreenSaverOff, ScreenSaverReset);
    }
    event->keyButtonPointer.time = ServerCurrentTime.milliseconds;
    // The processing writes into the event; it is handed a copy, not the request buffer.
    ProtocolEvent copy = *event;
    device->processInputProc(&copy, device, 1);
    return client->noClientException;
}

int ProcGrabControl(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xtest::GrabControlRequest>(client);
    const std::uint8_t impervious = request.impervious;
    if (impervious == 1) {
        SetClientGrabImmune(client);
    } else if (impervious == 0) {
        ClearClientGrabImmune(client);
    } else {
        client->errorValue = impervious;
        return BadValue;
    }
    return client->noClientException;
}

int Dispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_XTestGrabControl + 1>({
        {X_XTestGetVersion, ProcGetVersion},
        {X_XTestCompareCursor, ProcCompareCursor},
        {X_XTestFakeInput, ProcFakeInput},
        {X_XTestGrabControl, ProcGrabControl},
    });
    return DispatchMinor(client, kHandlers);
}

int SwappedDispatch(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapRequestLength(client);
    const std::uint64_t bytes = static_cast<std::uint64_t>(client->req_len) * 4;
    switch (RequestMinorOpcode(client)) {
    case X_XTestGetVersion:
        if (bytes == wire::xtest::GetVersionRequest::kSize) {
            wire::xtest::GetVersionRequest::Swap(request);
        }
        break;
    case X_XTestCompareCursor:
        if (bytes != wire::xtest::CompareCursorRequest::kSize) {
            return BadLength;
        }
        wire::xtest::CompareCursorRequest::Swap(request);
        break;
    case X_XTestFakeInput:
        for (std::uint64_t at = kEventOffset; at + sizeof(ProtocolEvent) <= bytes;
             at += sizeof(ProtocolEvent)) {
            auto *event = reinterpret_cast<ProtocolEvent *>(request + at);
            const std::uint8_t type = event->u.type & 0x7F;
            if (EventSwapVector[type] == nullptr || EventSwapVector[type] == NotImplementedEvent) {
                client->errorValue = event->u.type;
                return BadValue;
            }
            ProtocolEvent swapped{};
            EventSwapVector[type](event, &swapped);
            std::memcpy(event, &swapped, sizeof swapped);
        }
        break;
    default:
        break;
    }
    return Dispatch(client);
}

int MainDispatch(ClientPtr client) {
    XTestRequestActive = true;
    const int result = Dispatch(client);
    XTestRequestActive = false;
    return result;
}

int MainSwappedDispatch(ClientPtr client) {
    XTestRequestActive = true;
    const int result = SwappedDispatch(client);
    XTestRequestActive = false;
    return result;
}

void ResetXTest(ExtensionEntry *) {
}

} // namespace

void InitXTest() {
    (void)AddExtensions("XTEST", 0, 0, MainDispatch, MainSwappedDispatch, ResetXTest,
                        StandardMinorOpcode);
}
