// Swapped entries (SwappedProcVector) of the window, property, selection, event, grab,
// best-size, screen-saver and host requests; the others use the shared entries of the
// dispatch loop (SProcSimpleReq, SProcResourceReq).
#pragma once

#include "core/client.h"

int SProcCreateWindow(ClientPtr client);
int SProcChangeWindowAttributes(ClientPtr client);
int SProcReparentWindow(ClientPtr client);
int SProcConfigureWindow(ClientPtr client);
int SProcChangeProperty(ClientPtr client);
int SProcDeleteProperty(ClientPtr client);
int SProcGetProperty(ClientPtr client);
int SProcSetSelectionOwner(ClientPtr client);
int SProcConvertSelection(ClientPtr client);
int SProcSendEvent(ClientPtr client);
int SProcGrabPointer(ClientPtr client);
int SProcGrabButton(ClientPtr client);
int SProcUngrabButton(ClientPtr client);
int SProcChangeActivePointerGrab(ClientPtr client);
int SProcGrabKeyboard(ClientPtr client);
int SProcGrabKey(ClientPtr client);
int SProcUngrabKey(ClientPtr client);
int SProcTranslateCoordinates(ClientPtr client);
int SProcQueryBestSize(ClientPtr client);
int SProcSetScreenSaver(ClientPtr client);
int SProcChangeHosts(ClientPtr client);
int SProcRotateProperties(ClientPtr client);
