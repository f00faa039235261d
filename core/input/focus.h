// The keyboard focus: SetInputFocus, GetInputFocus, delivery to the focus, the FocusIn and
// FocusOut events of a change, and forgetting a window that goes away.
#pragma once

#include "core/client.h"
#include "wire/xproto_constants.h" // revert-to modes (RevertToParent ...)

struct InputDevice;
struct ProtocolEvent;
struct WindowRecord;

[[nodiscard]] int SetInputFocus(ClientPtr client, InputDevice *device, XID focusId, int revertTo,
                                std::uint32_t time, bool followOK);
void DeliverToFocus(InputDevice *device, ProtocolEvent *events, WindowRecord *window, int count);
void SendFocusEvents(InputDevice *device, WindowRecord *from, WindowRecord *to, int mode);
// The device's focus with FollowKeyboard resolved.
[[nodiscard]] WindowRecord *FocusOf(InputDevice *device);

int ProcSetInputFocus(ClientPtr client);
int ProcGetInputFocus(ClientPtr client);
