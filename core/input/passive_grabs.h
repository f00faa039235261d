// Passive grabs: GrabKey and GrabButton records on windows, their wildcards and exception
// masks, and their activation by a key or button press.
#pragma once

#include "core/client.h"
#include "core/input/grab.h"

struct InputDevice;
struct ProtocolEvent;
struct WindowRecord;

constexpr std::uint16_t AnyModifier = 0x8000;
constexpr std::uint16_t AnyKey = 0;
constexpr std::uint16_t AnyButton = 0;

[[nodiscard]] GrabRecord *NewPassiveGrab(int clientIndex, InputDevice *device,
                                         WindowRecord *window, std::uint32_t eventMask,
                                         bool ownerEvents, unsigned keyboardMode,
                                         unsigned pointerMode, InputDevice *modifierDevice,
                                         std::uint16_t modifiers, std::uint8_t type,
                                         std::uint16_t detail, WindowRecord *confineTo,
                                         CursorRecord *cursor);
int FreePassiveGrab(void *value, XID id);
[[nodiscard]] bool GrabCoversGrab(const GrabRecord *first, const GrabRecord *second);
[[nodiscard]] int AddPassiveGrab(GrabRecord *grab);
[[nodiscard]] bool RemovePassiveGrab(const GrabRecord *pattern);
bool CheckPassiveGrabsAlongTrace(InputDevice *device, ProtocolEvent *events, int firstIndex,
                                 int count);
bool TryPassiveGrabsOnWindow(WindowRecord *window, InputDevice *device, ProtocolEvent *events,
                             int count);

int ProcGrabKey(ClientPtr client);
int ProcUngrabKey(ClientPtr client);
int ProcGrabButton(ClientPtr client);
int ProcUngrabButton(ClientPtr client);
