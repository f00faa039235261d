// XKEYBOARD: the keyboard extension's registration.
#pragma once

// Registers XKEYBOARD (1 event, 1 error).
void XkbExtensionInit();
