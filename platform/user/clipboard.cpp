// The desktop's clipboard and its viewer chain.
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include <windows.h>

namespace {

constexpr UINT kFirstRegisteredFormat = 0xC000;

struct ClipboardState {
    bool open = false;
    HWND openedBy = nullptr;
    bool emptiedWhileOpen = false;
    HWND owner = nullptr;
    std::map<UINT, HANDLE> formats; // in the order the numbers sort
    std::map<UINT, std::string> registered;
    HWND viewer = nullptr;
    DWORD sequence = 0;
};

// Never destroyed: what the clipboard holds at exit stays reachable.
ClipboardState &State() {
    static auto *state = new ClipboardState;
    return *state;
}

void FreeData(UINT format, HANDLE data) {
    if (data == nullptr) {
        return;
    }
    if (format == CF_BITMAP) {
        DeleteObject(static_cast<HGDIOBJ>(data));
    } else {
        static_cast<void>(GlobalFree(data));
    }
}

void FreeAll() {
    for (auto &[format, data] : State().formats) {
        FreeData(format, data);
    }
    State().formats.clear();
}

} // namespace

BOOL WINAPI OpenClipboard(HWND newOwner) {
    ClipboardState &s = State();
    if (s.open) {
        return FALSE;
    }
    s.open = true;
    s.openedBy = newOwner;
    s.emptiedWhileOpen = false;
    return TRUE;
}

BOOL WINAPI CloseClipboard() {
    ClipboardState &s = State();
    if (!s.open) {
        return FALSE;
    }
    s.open = false;
    s.openedBy = nullptr;
    if (s.emptiedWhileOpen) {
        s.emptiedWhileOpen = false;
        if (s.viewer != nullptr && IsWindow(s.viewer)) {
            SendMessageA(s.viewer, WM_DRAWCLIPBOARD, 0, 0);
        }
    }
    return TRUE;
}

BOOL WINAPI EmptyClipboard() {
    ClipboardState &s = State();
    if (!s.open) {
        return FALSE;
    }
    FreeAll();
    s.owner = s.openedBy;
    s.emptiedWhileOpen = true;
    ++s.sequence;
    return TRUE;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
    const auto &formats = State().formats;
    return formats.count(format) != 0 ? TRUE : FALSE;
}

HANDLE WINAPI GetClipboardData(UINT format) {
    ClipboardState &s = State();
    if (!s.open) {
        return nullptr;
    }
    auto found = s.formats.find(format);
    return found != s.formats.end() ? found->second : nullptr;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory) {
    ClipboardState &s = State();
    if (!s.open || format == 0 || memory == nullptr) {
        return nullptr;
    }
    auto found = s.formats.find(format);
    if (found != s.formats.end()) {
        if (found->second != memory) {
            FreeData(format, found->second);
        }
        found->second = memory;
    } else {
        s.formats.emplace(format, memory);
    }
    ++s.sequence;
    s.emptiedWhileOpen = true;
    return memory;
}

UINT WINAPI RegisterClipboardFormatA(LPCSTR formatName) {
    if (formatName == nullptr || *formatName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ClipboardState &s = State();
    for (const auto &[format, name] : s.registered) {
        if (strcasecmp(name.c_str(), formatName) == 0) {
            return format;
        }
    }
    const UINT format = kFirstRegisteredFormat + static_cast<UINT>(s.registered.size());
    s.registered.emplace(format, formatName);
    return format;
}

int WINAPI GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
    auto found = State().registered.find(format);
    if (found == State().registered.end() || buffer == nullptr || size <= 0) {
        return 0;
    }
    const std::size_t length =
        found->second.size() < static_cast<std::size_t>(size) ? found->second.size() : size - 1;
    std::memcpy(buffer, found->second.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

UINT WINAPI EnumClipboardFormats(UINT format) {
    const auto &formats = State().formats;
    auto next = formats.upper_bound(format);
    return next != formats.end() ? next->first : 0;
}

DWORD WINAPI GetClipboardSequenceNumber() {
    return State().sequence;
}

HWND WINAPI SetClipboardViewer(HWND newViewer) {
    ClipboardState &s = State();
    HWND previous = s.viewer;
    s.viewer = newViewer;
    if (newViewer != nullptr) {
        SendMessageA(newViewer, WM_DRAWCLIPBOARD, 0, 0);
    }
    return previous;
}

BOOL WINAPI ChangeClipboardChain(HWND remove, HWND next) {
    ClipboardState &s = State();
    if (s.viewer == nullptr) {
        return FALSE;
    }
    if (s.viewer == remove) {
        s.viewer = next;
        return TRUE;
    }
    SendMessageA(s.viewer, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(remove),
                 reinterpret_cast<LPARAM>(next));
    return TRUE;
}

namespace platform::testing {

// Resets the clipboard to empty, unopened, without viewers (tests).
void ResetClipboard() {
    FreeAll();
    ClipboardState &s = State();
    s.open = false;
    s.openedBy = nullptr;
    s.owner = nullptr;
    s.viewer = nullptr;
    s.emptiedWhileOpen = false;
}

} // namespace platform::testing
