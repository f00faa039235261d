// LBX: the low-bandwidth extension's registration.
#pragma once

// Registers LBX (2 events, 1 error).
void LbxExtensionInit();

// Fills the core's and the OS layer's hook tables with LBX's entry points (core/lbx_hooks.h,
// os/connection.h). Called from LbxExtensionInit, and before main: the core reaches them
// before any extension starts (the extension list at reset, property and colormap changes).
// Calling it again changes nothing.
void LbxRegisterCoreHooks();

// The list of extensions LBX reports to proxies: every registered extension is entered (false
// when out of memory), and the list is emptied at reset.
bool LbxListExtension(const char *name, int majorOpcode, int firstEvent, int firstError);
void LbxFreeExtensionList();
// The core's extension-security declaration; LBX keeps nothing of it.
void LbxNoteExtensionTrust(const char *name, bool trusted);
