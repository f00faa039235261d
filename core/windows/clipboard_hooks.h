// The Windows clipboard and the local data bridge as the core's selections and properties see
// them. The Windows side registers clipboardHooks at start-up; without it there is no bridge:
// no extra target, no text conversion library, no partner to note.
#pragma once

#include <windows.h>

#include "core/resources/atom.h"

struct ClipboardHooks {
    bool (*initBridge)();
    Atom (*extraTarget)();
    HMODULE (*kanjiLoaded)();
    void (*noteLocalBridgeClient)(int clientIndex, Atom property);
    void (*localBridgeClientGone)(int clientIndex);
};
extern ClipboardHooks clipboardHooks;

// A new generation's clipboard bridge (the Windows clipboard viewer chain joined).
bool InitClipboardBridge();
// The configured extra clipboard target, 0 when none.
[[nodiscard]] Atom ExtraClipboardTarget();
// The text conversion library when loaded (COMPOUND_TEXT is offered), else null.
[[nodiscard]] HMODULE KanjiDllLoaded();
// A local client changed a property; the bridge may take it as its partner.
void NoteLocalBridgeClient(int clientIndex, Atom property);
// A client left; the data bridge stops when it was the bridge's partner.
void LocalBridgeClientGone(int clientIndex);
