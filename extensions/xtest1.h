// XTestExtension1: input capture and playback.
#pragma once

// Registers XTestExtension1 (2 events).
void XTestExtension1Init();
