#include "core/windows/clipboard_hooks.h"

constinit ClipboardHooks clipboardHooks = {
    [] { return false; },
    []() -> Atom { return 0; },
    []() -> HMODULE { return nullptr; },
    [](int, Atom) {},
    [](int) {},
};

bool InitClipboardBridge() {
    return clipboardHooks.initBridge();
}

Atom ExtraClipboardTarget() {
    return clipboardHooks.extraTarget();
}

HMODULE KanjiDllLoaded() {
    return clipboardHooks.kanjiLoaded();
}

void NoteLocalBridgeClient(int clientIndex, Atom property) {
    clipboardHooks.noteLocalBridgeClient(clientIndex, property);
}

void LocalBridgeClientGone(int clientIndex) {
    clipboardHooks.localBridgeClientGone(clientIndex);
}
