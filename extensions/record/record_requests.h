// RECORD: recording the protocol of other clients.
#pragma once

// Registers RECORD (1 error).
void RecordExtensionInit();
