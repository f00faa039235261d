// DOUBLE-BUFFER: back buffers for windows.
#pragma once

// Registers DOUBLE-BUFFER (1 error).
void DbeExtensionInit();
