// LBX: the low-bandwidth extension's registration.
#pragma once

// Registers LBX (2 events, 1 error).
void LbxExtensionInit();

// The list of extensions LBX reports to proxies: every registered extension is entered (false
// when out of memory), and the list is emptied at reset.
bool LbxListExtension(const char *name, int majorOpcode, int firstEvent, int firstError);
void LbxFreeExtensionList();
// The core's extension-security declaration; LBX keeps nothing of it.
void LbxNoteExtensionTrust(const char *name, bool trusted);
