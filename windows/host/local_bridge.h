// The optional text-conversion library "jqt32.dll" (and, later, the data bridge).
#pragma once

#include <windows.h>

#include "core/resources/atom.h"

// Loads the text-conversion library at start (missing-file boxes suppressed); a library
// without both entries is freed again.
void LoadTextConversion();
// At exit: frees the library and forgets its entries.
void FreeTextConversion();
// The loaded text-conversion library, null when absent.
HMODULE KanjiDllLoaded();

// Called by ChangeProperty, whatever its result: remembers the client that last changed the
// bridge's input property "_orb_qlm_trans_in".
void NoteLocalBridgeClient(int clientIndex, Atom property);
// Called for a closing client: when that client last changed the local-bridge property the
// data-bridge library is stopped and unloaded; otherwise nothing.
void LocalBridgeClientGone(int clientIndex);
