// Host access control.
#pragma once

// Local connections are admitted.
extern bool LocalHostAllowed;
// XDMCP is in use: the display manager decides about local access.
extern bool XdmcpManagesAccess;

// Sets XdmcpManagesAccess and clears LocalHostAllowed (the XDMCP options and start).
void UseXdmcpForLocalAccess();
