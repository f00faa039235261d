// Active grabs of the core devices, the freezing of devices under synchronous grabs with the
// queue of frozen events and its replay, and the grab and AllowEvents requests.
#pragma once

#include "core/client.h"
#include "core/input/grab.h"
#include "core/input/input_device.h"
#include "core/time.h"
#include "wire/xproto_constants.h" // grab statuses and modes (GrabSuccess ...)

// The replay of frozen events: set while queued events are played again.
struct FrozenEventQueue {
    struct QueuedDeviceEvent *pending;
    struct QueuedDeviceEvent **pendtail;
    InputDevice *replayDev;
    WindowRecord *replayWin;
    bool playingEvents;
    TimeStamp time;
};
extern FrozenEventQueue syncEvents;

void StartPointerGrab(InputDevice *device, GrabRecord *grab, TimeStamp time, bool automatic);
void StartKeyboardGrab(InputDevice *device, GrabRecord *grab, TimeStamp time, bool passive);
void ActivatePointerGrabWithCapture(InputDevice *device, GrabRecord *grab, TimeStamp time,
                                    bool automatic);
void DeactivatePointerGrabWithCapture(InputDevice *device);
void EndKeyboardGrab(InputDevice *device);
void RecomputeFreezes();
void QueueFrozenEvent(ProtocolEvent *events, InputDevice *device, int count);
void DeliverUnderGrab(ProtocolEvent *events, InputDevice *device, bool deactivateGrab, int count);
void AllowDeviceEvents(ClientPtr client, TimeStamp time, InputDevice *device, int newState);
void ReleaseClientGrabs(ClientPtr client);
// Saves the events in the device's buffer (the frozen event of a synchronous grab).
void SaveFrozenEvents(InputDevice *device, const ProtocolEvent *events, int count);
// Empties the frozen-event queue at the start of a generation.
void ResetFrozenEvents();

// Whether the grab belongs to the client.
[[nodiscard]] bool SameClientGrab(const GrabRecord *grab, const ClientRec *client);

int ProcGrabPointer(ClientPtr client);
int ProcUngrabPointer(ClientPtr client);
int ProcChangeActivePointerGrab(ClientPtr client);
int ProcGrabKeyboard(ClientPtr client);
int ProcUngrabKeyboard(ClientPtr client);
int ProcAllowEvents(ClientPtr client);
