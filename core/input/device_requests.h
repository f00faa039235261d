// The device requests of the core keyboard and pointer.
#pragma once

#include "core/client.h"

int ProcSetModifierMapping(ClientPtr client);
int ProcGetModifierMapping(ClientPtr client);
int ProcChangeKeyboardMapping(ClientPtr client);
int ProcGetKeyboardMapping(ClientPtr client);
int ProcChangeKeyboardControl(ClientPtr client);
int ProcGetKeyboardControl(ClientPtr client);
int ProcBell(ClientPtr client);
int ProcChangePointerControl(ClientPtr client);
int ProcGetPointerControl(ClientPtr client);
int ProcSetPointerMapping(ClientPtr client);
int ProcGetPointerMapping(ClientPtr client);
int ProcGetMotionEvents(ClientPtr client);
int ProcQueryKeymap(ClientPtr client);
