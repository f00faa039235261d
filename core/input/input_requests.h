// Device requests answered before the input devices exist (see input_requests.cpp).
#pragma once

#include <cstdint>

#include "core/client.h"

// The core keyboard's key code range (the connection set-up reports it).
void QueryMinMaxKeyCodes(std::uint8_t *minCode, std::uint8_t *maxCode);

int ProcQueryBestSize(ClientPtr client);
int ProcGetKeyboardMapping(ClientPtr client);
int ProcGetModifierMapping(ClientPtr client);
int ProcGrabPointer(ClientPtr client);
int ProcUngrabPointer(ClientPtr client);
int ProcGrabKeyboard(ClientPtr client);
int ProcUngrabKeyboard(ClientPtr client);
int ProcChangeActivePointerGrab(ClientPtr client);
int ProcAllowEvents(ClientPtr client);
int ProcGrabButton(ClientPtr client);
int ProcUngrabButton(ClientPtr client);
int ProcGrabKey(ClientPtr client);
int ProcUngrabKey(ClientPtr client);
