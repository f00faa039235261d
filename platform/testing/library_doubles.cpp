// The built-in doubles of the optional libraries, offered to LoadLibraryA by name.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include <imm.h>
#include <windows.h>

#include "platform/testing/libraries.h"

namespace platform::testing {

namespace {

struct DoubleState {
    std::map<std::string, std::vector<std::string>> calls;
    std::string imeResult;
    bool imeContext = true;
    // The data bridge: the message and window given to LQInit, and the bytes waiting for X.
    UINT bridgeMessage = 0;
    HWND bridgeWindow = nullptr;
    std::deque<char> bridgeWaiting;
    // The thunk library: its registered block and the outcome it writes.
    BYTE *thunkBlock = nullptr;
    WORD thunkSuccess = 1;
    SHORT thunkError = 0;
    std::vector<ThunkCall> thunkCalls;
};

DoubleState &State() {
    static DoubleState state;
    return state;
}

void Record(const char *library, const std::string &line) {
    State().calls[library].push_back(line);
}

std::string Hex(const void *value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    return text;
}

FARPROC Proc(auto *function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The names TESSELLAN_LIBRARIES offers, lower case, ".dll" implied.
bool Offered(const std::string &name) {
    const char *setting = std::getenv("TESSELLAN_LIBRARIES");
    if (setting == nullptr) {
        return false;
    }
    std::string word;
    for (const char *p = setting;; ++p) {
        if (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t') {
            if (!word.empty()) {
                if (word.find('.') == std::string::npos) {
                    word += ".dll";
                }
                if (word == name) {
                    return true;
                }
            }
            word.clear();
            if (*p == '\0') {
                return false;
            }
            continue;
        }
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
}

HGLOBAL TextBlock(const std::string &text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
    if (block == nullptr) {
        return nullptr;
    }
    auto *bytes = static_cast<char *>(GlobalLock(block));
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    GlobalUnlock(block);
    return block;
}

// IMM32.

HIMC WINAPI ImmGetContext(HWND window) {
    Record("imm32.dll", "ImmGetContext " + Hex(window));
    return State().imeContext ? reinterpret_cast<HIMC>(0x1C0) : nullptr;
}

LONG WINAPI ImmGetCompositionStringA(HIMC context, DWORD index, LPVOID buffer, DWORD size) {
    Record("imm32.dll", "ImmGetCompositionStringA " + std::to_string(index) + " " +
                            std::to_string(size));
    if (context == nullptr || index != GCS_RESULTSTR) {
        return 0;
    }
    const std::string &result = State().imeResult;
    if (buffer == nullptr || size == 0) {
        return static_cast<LONG>(result.size());
    }
    const std::size_t copied = std::min<std::size_t>(size, result.size());
    std::memcpy(buffer, result.data(), copied);
    return static_cast<LONG>(copied);
}

BOOL WINAPI ImmReleaseContext(HWND window, HIMC context) {
    Record("imm32.dll", "ImmReleaseContext " + Hex(window));
    return context != nullptr;
}

// jqt32: Windows text is Latin-1; the compound text it makes designates the Latin-1 right
// half before each of its characters, so the X text is longer than the Windows text.

HGLOBAL WINAPI W2Xkan(LPCSTR text, int length) {
    Record("jqt32.dll", "W2Xkan " + std::to_string(length));
    if (text == nullptr || length < 0) {
        return nullptr;
    }
    std::string out;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xA0) {
            out += "\x1b-A";
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += '?';
        } else {
            out += static_cast<char>(c);
        }
    }
    return TextBlock(out);
}

HGLOBAL WINAPI X2Wkan(LPCSTR text, int length) {
    Record("jqt32.dll", "X2Wkan " + std::to_string(length));
    if (text == nullptr || length < 0) {
        return nullptr;
    }
    std::string out;
    for (int i = 0; i < length && text[i] != '\0';) {
        if (text[i] == '\x1b') {
            // An escape sequence: intermediate bytes, then one final byte.
            ++i;
            while (i < length && text[i] >= 0x20 && text[i] <= 0x2F) {
                ++i;
            }
            if (i < length && text[i] != '\0') {
                ++i;
            }
            continue;
        }
        out += text[i++];
    }
    return TextBlock(out);
}

// zerezo32: what the client writes comes back to it.

void WINAPI LQInit(UINT message, HWND window) {
    Record("zerezo32.dll", "LQInit " + std::to_string(message) + " " + Hex(window));
    State().bridgeMessage = message;
    State().bridgeWindow = window;
    if (message == 0) {
        State().bridgeWaiting.clear();
    }
}

void WINAPI LQMessage(LPCSTR data, int size) {
    Record("zerezo32.dll", "LQMessage " + std::to_string(size));
    DoubleState &s = State();
    if (data == nullptr || size <= 0 || s.bridgeMessage == 0) {
        return;
    }
    s.bridgeWaiting.insert(s.bridgeWaiting.end(), data, data + size);
    PostMessageA(s.bridgeWindow, s.bridgeMessage, 0,
                 static_cast<LPARAM>(s.bridgeWaiting.size()));
}

int WINAPI LQSend(LPSTR buffer, int size) {
    DoubleState &s = State();
    int copied = 0;
    if (buffer != nullptr && size > 0) {
        copied = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(size),
                                                        s.bridgeWaiting.size()));
        std::copy_n(s.bridgeWaiting.begin(), copied, buffer);
        s.bridgeWaiting.erase(s.bridgeWaiting.begin(), s.bridgeWaiting.begin() + copied);
    }
    Record("zerezo32.dll", "LQSend " + std::to_string(size) + " " + std::to_string(copied));
    return copied;
}

// ODSUPHN: the support library only records what it is asked.

HANDLE WINAPI ODSuppAttach(HWND mainWindow, UINT firstCommand, LPCSTR name, int count,
                           HMODULE module) {
    Record("odsuphn.dll", "ODSuppAttach " + std::to_string(firstCommand) + " " +
                              (name != nullptr ? name : "") + " " + std::to_string(count));
    return reinterpret_cast<HANDLE>(0x5A0);
}

LRESULT WINAPI ODSuppOnCommandRange(HANDLE support, UINT command, LPCSTR text) {
    Record("odsuphn.dll", "ODSuppOnCommandRange " + std::to_string(command) + " " +
                              (text != nullptr ? text : ""));
    return 0;
}

void WINAPI ODSuppDetach(HANDLE support) {
    Record("odsuphn.dll", "ODSuppDetach");
}

// The Win32s thunk library and the thunk layer.

using UT32PROC = DWORD(WINAPI *)(LPVOID buffer, DWORD procNumber, LPVOID *translationList);

void RecordThunkCall(DWORD command, LPVOID buffer, LPVOID *translationList) {
    DoubleState &s = State();
    ThunkCall call{command, {}, {}, buffer == nullptr};
    call.block.assign(s.thunkBlock, s.thunkBlock + 0x98);
    for (LPVOID *entry = translationList; entry != nullptr && *entry != nullptr; ++entry) {
        call.pointerFields.push_back(static_cast<std::size_t>(static_cast<BYTE *>(*entry) -
                                                              s.thunkBlock));
    }
    s.thunkCalls.push_back(std::move(call));
    // The outcome: success word at 0x94, error code at 0x96.
    std::memcpy(s.thunkBlock + 0x94, &s.thunkSuccess, 2);
    std::memcpy(s.thunkBlock + 0x96, &s.thunkError, 2);
}

DWORD WINAPI ThunkProc(LPVOID buffer, DWORD command, LPVOID *translationList) {
    if (State().thunkBlock == nullptr) {
        return 0;
    }
    RecordThunkCall(command, buffer, translationList);
    return 1;
}

BOOL WINAPI UTRegister(HANDLE module, LPCSTR library16, LPCSTR initName, LPCSTR procName,
                       UT32PROC *thunk, FARPROC callback, LPVOID buffer) {
    Record("kernel32.dll", std::string("UTRegister ") + (library16 ? library16 : "") + " " +
                               (initName ? initName : "") + " " + (procName ? procName : ""));
    if (library16 == nullptr || !Offered("radizu32.dll") || thunk == nullptr ||
        buffer == nullptr) {
        return FALSE;
    }
    State().thunkBlock = static_cast<BYTE *>(buffer);
    RecordThunkCall(0, buffer, nullptr);
    *thunk = ThunkProc;
    return TRUE;
}

void WINAPI UTUnRegister(HANDLE module) {
    Record("kernel32.dll", "UTUnRegister");
    State().thunkBlock = nullptr;
}

} // namespace

std::optional<LibraryDouble> OfferedLibraryDouble(const std::string &name) {
    LibraryDouble library;
    if (name == "kernel32.dll") {
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32s) {
            library.exports = {{"UTRegister", 0, Proc(UTRegister)},
                               {"UTUnRegister", 0, Proc(UTUnRegister)}};
        }
        return library;
    }
    if (!Offered(name)) {
        return std::nullopt;
    }
    if (name == "imm32.dll") {
        library.exports = {{"ImmGetContext", 0, Proc(ImmGetContext)},
                           {"ImmGetCompositionStringA", 0, Proc(ImmGetCompositionStringA)},
                           {"ImmReleaseContext", 0, Proc(ImmReleaseContext)}};
    } else if (name == "jqt32.dll") {
        library.exports = {{"X2Wkan", 0, Proc(X2Wkan)}, {"W2Xkan", 0, Proc(W2Xkan)}};
    } else if (name == "zerezo32.dll") {
        library.exports = {{"LQInit", 0, Proc(LQInit)},
                           {"LQSend", 0, Proc(LQSend)},
                           {"LQMessage", 0, Proc(LQMessage)}};
    } else if (name == "odsuphn.dll") {
        library.exports = {{"ODSuppAttach", 0, Proc(ODSuppAttach)},
                           {"ODSuppOnCommandRange", 0, Proc(ODSuppOnCommandRange)},
                           {"ODSuppDetach", 0, Proc(ODSuppDetach)}};
    } else if (name != "radizu32.dll") {
        return std::nullopt;
    }
    return library;
}

std::vector<std::string> LibraryCalls(const std::string &fileName) {
    std::string name;
    for (char c : fileName) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.find('.') == std::string::npos) {
        name += ".dll";
    }
    auto it = State().calls.find(name);
    return it == State().calls.end() ? std::vector<std::string>{} : it->second;
}

void ResetBuiltInDoubles() {
    State() = DoubleState{};
}

void SetImeResult(const std::string &result) {
    State().imeResult = result;
}

void SetImeContextAvailable(bool available) {
    State().imeContext = available;
}

void SetThunkOutcome(unsigned short success, short error) {
    State().thunkSuccess = success;
    State().thunkError = error;
}

std::vector<ThunkCall> ThunkCalls() {
    return State().thunkCalls;
}

} // namespace platform::testing
