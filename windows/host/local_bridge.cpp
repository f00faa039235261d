#include "windows/host/local_bridge.h"

#include <cstring>

#include "core/client.h"
#include "core/protocol/dispatch.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/log.h"
#include "windows/host/main_window.h"

namespace {

using ConvertProc = HGLOBAL(WINAPI *)(const char *text, int length);
using LQInitProc = void(WINAPI *)(UINT message, HWND window);
using LQSendProc = int(WINAPI *)(char *buffer, int size);
using LQMessageProc = void(WINAPI *)(const char *data, int size);

HMODULE kanjiModule = nullptr;
ConvertProc x2Wkan = nullptr;
ConvertProc w2Xkan = nullptr;

struct LocalBridge {
    HMODULE module = nullptr;
    LQInitProc init = nullptr;
    LQSendProc send = nullptr;
    LQMessageProc message = nullptr;
    Atom inAtom = 0;
    Atom outAtom = 0;
    bool started = false;
    int client = -1;
};

LocalBridge bridge;

template <typename Proc> Proc Entry(HMODULE module, const char *name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

HMODULE LoadQuietly(const char *name) {
    UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(name);
    SetErrorMode(previousMode);
    return module;
}

HGLOBAL Convert(ConvertProc convert, const char *text, int length) {
    if (convert == nullptr || text == nullptr || length < 0) {
        return nullptr;
    }
    return convert(text, length);
}

} // namespace

void LoadTextConversion() {
    kanjiModule = LoadQuietly("jqt32.dll");
    if (kanjiModule == nullptr) {
        return;
    }
    x2Wkan = Entry<ConvertProc>(kanjiModule, "X2Wkan");
    w2Xkan = Entry<ConvertProc>(kanjiModule, "W2Xkan");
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

HMODULE host::KanjiDllLoaded() {
    return kanjiModule;
}

HGLOBAL XToWindowsText(const char *text, int length) {
    return Convert(x2Wkan, text, length);
}

HGLOBAL WindowsToXText(const char *text, int length) {
    return Convert(w2Xkan, text, length);
}

void SetWindowTitle(HWND hwnd, const char *text) {
    if (text == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(text);
    HGLOBAL block = length < 0x7FFFFFFF ? XToWindowsText(text, static_cast<int>(length + 1))
                                        : nullptr;
    if (block == nullptr) {
        SetWindowTextA(hwnd, text);
        return;
    }
    const SIZE_T size = GlobalSize(block);
    const auto *converted = static_cast<const char *>(GlobalLock(block));
    // The library's block must hold its terminator; a block without one is not shown.
    if (converted != nullptr && std::memchr(converted, '\0', size) != nullptr) {
        SetWindowTextA(hwnd, converted);
    } else {
        SetWindowTextA(hwnd, text);
    }
    if (converted != nullptr) {
        GlobalUnlock(block);
    }
    GlobalFree(block);
}

void LoadLocalBridge() {
    bridge = LocalBridge{};
    HMODULE module = LoadQuietly("zerezo32.dll");
    if (module == nullptr) {
        return;
    }
    bridge.init = Entry<LQInitProc>(module, "LQInit");
    bridge.send = Entry<LQSendProc>(module, "LQSend");
    bridge.message = Entry<LQMessageProc>(module, "LQMessage");
    if (bridge.init == nullptr || bridge.send == nullptr || bridge.message == nullptr) {
        LogPrintf("Unable to get procedure addresses from ZEREZO32.DLL\n");
        FreeLibrary(module);
        bridge = LocalBridge{};
        return;
    }
    bridge.module = module;
    bridge.inAtom = MakeAtom("_orb_qlm_trans_in", 17, true);
    bridge.outAtom = MakeAtom("_orb_qlm_trans_out", 18, true);
}

void UnloadLocalBridge() {
    if (bridge.module == nullptr) {
        return;
    }
    if (bridge.started) {
        bridge.started = false;
        bridge.init(0, nullptr);
    }
    FreeLibrary(bridge.module);
    bridge = LocalBridge{};
}

void host::NoteLocalBridgeClient(int clientIndex, Atom property) {
    if (bridge.module != nullptr && property != 0 && property == bridge.inAtom) {
        bridge.client = clientIndex;
    }
}

void host::LocalBridgeClientGone(int clientIndex) {
    if (bridge.module == nullptr || clientIndex != bridge.client) {
        return;
    }
    bridge.client = -1;
    UnloadLocalBridge();
}

void LocalBridgePropertyChanged(WindowRecord *window, PropertyRec *property) {
    if (bridge.module == nullptr || window == nullptr || property == nullptr ||
        property->propertyName != bridge.inAtom) {
        return;
    }
    // The bridge drives a program on this machine: only a local client may feed it. Other
    // writers' bytes are dropped all the same.
    ClientPtr writer = RequestingClient;
    if (writer != nullptr && writer != serverClient && ClientIsLocal(writer)) {
        if (!bridge.started) {
            bridge.started = true;
            bridge.init(WM_X_LOCAL_BRIDGE, mainWindowState.mainWindow);
        } else {
            const std::uint64_t bytes = PropertyBytes(property->size, property->format);
            if (property->data != nullptr && bytes > 0 && bytes <= 0x7FFFFFFF) {
                bridge.message(static_cast<const char *>(property->data),
                               static_cast<int>(bytes));
            }
        }
    }
    DeleteProperty(window, bridge.inAtom);
}

void LocalBridgeDataReady(LPARAM bytes) {
    if (bridge.module == nullptr || bytes <= 0 || bytes > 0x7FFFFFFF) {
        return;
    }
    void *buffer = ServerAlloc(static_cast<long>(bytes));
    if (buffer == nullptr) {
        return;
    }
    if (bridge.started) {
        const int got = bridge.send(static_cast<char *>(buffer), static_cast<int>(bytes));
        WindowRecord *root = RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
        if (got > 0 && got <= bytes && root != nullptr) {
            static_cast<void>(ChangeWindowProperty(root, bridge.outAtom, bridge.outAtom, 8,
                                                   PropModeAppend,
                                                   static_cast<std::uint32_t>(got), buffer,
                                                   true));
        }
    }
    ServerFree(buffer);
}
