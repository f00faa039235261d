#include "windows/host/local_bridge.h"

namespace {

HMODULE kanjiModule = nullptr;
FARPROC x2Wkan = nullptr;
FARPROC w2Xkan = nullptr;

} // namespace

void LoadTextConversion() {
    UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    kanjiModule = LoadLibraryA("jqt32.dll");
    SetErrorMode(previousMode);
    if (kanjiModule == nullptr) {
        return;
    }
    x2Wkan = GetProcAddress(kanjiModule, "X2Wkan");
    w2Xkan = GetProcAddress(kanjiModule, "W2Xkan");
    if (x2Wkan == nullptr || w2Xkan == nullptr) {
        FreeTextConversion();
    }
}

void FreeTextConversion() {
    if (kanjiModule != nullptr) {
        FreeLibrary(kanjiModule);
        kanjiModule = nullptr;
    }
    x2Wkan = nullptr;
    w2Xkan = nullptr;
}

HMODULE KanjiDllLoaded() {
    return kanjiModule;
}

// FIXME: the local data bridge comes later; until then no client ever drives it, so there is
// no bridge client to note or to lose.
void NoteLocalBridgeClient(int, Atom) {
}

void LocalBridgeClientGone(int clientIndex) {
}
