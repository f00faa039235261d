// The request handlers for windows, server grabs, the screen saver, host access and client
// control.
#pragma once

#include "core/client.h"

// Fills the 32-byte GetGeometry reply for the drawable named at byte 4 of the client's
// request; BadDrawable (id in errorValue) or Success. The low-bandwidth extension uses it too.
[[nodiscard]] int GetGeometry(ClientPtr client, void *reply);

int ProcCreateWindow(ClientPtr client);
int ProcChangeWindowAttributes(ClientPtr client);
int ProcGetWindowAttributes(ClientPtr client);
int ProcDestroyWindow(ClientPtr client);
int ProcDestroySubwindows(ClientPtr client);
int ProcChangeSaveSet(ClientPtr client);
int ProcReparentWindow(ClientPtr client);
int ProcMapWindow(ClientPtr client);
int ProcMapSubwindows(ClientPtr client);
int ProcUnmapWindow(ClientPtr client);
int ProcUnmapSubwindows(ClientPtr client);
int ProcConfigureWindow(ClientPtr client);
int ProcCirculateWindow(ClientPtr client);
int ProcGetGeometry(ClientPtr client);
int ProcQueryTree(ClientPtr client);
int ProcTranslateCoordinates(ClientPtr client);
int ProcGrabServer(ClientPtr client);
int ProcUngrabServer(ClientPtr client);
int ProcSetScreenSaver(ClientPtr client);
int ProcGetScreenSaver(ClientPtr client);
int ProcForceScreenSaver(ClientPtr client);
int ProcChangeHosts(ClientPtr client);
int ProcListHosts(ClientPtr client);
int ProcSetAccessControl(ClientPtr client);
int ProcSetCloseDownMode(ClientPtr client);
int ProcKillClient(ClientPtr client);
