// LBX: the low-bandwidth extension's registration.
#pragma once

// Registers LBX (2 events, 1 error).
void LbxExtensionInit();
