// The desktop's clipboard and its viewer chain.
#include <cstdint>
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

// The size of a packed DIB's header and colour table, or 0 when the block cannot hold them.
std::size_t PackedDibHeaderSize(const BITMAPINFOHEADER &header, std::size_t blockSize) {
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > blockSize) {
        return 0;
    }
    std::uint64_t colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= 8) {
        colours = std::uint64_t{1} << header.biBitCount;
    }
    if (header.biCompression == 3) { // the three masks of BI_BITFIELDS
        colours = 3;
    }
    const std::uint64_t size = header.biSize + colours * 4;
    return size <= blockSize ? static_cast<std::size_t>(size) : 0;
}

// A device bitmap from the packed DIB on the clipboard, or null.
HBITMAP BitmapFromDib(HGLOBAL dib) {
    const SIZE_T size = GlobalSize(dib);
    const auto *bytes = static_cast<const unsigned char *>(GlobalLock(dib));
    HBITMAP bitmap = nullptr;
    if (bytes != nullptr && size >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes, sizeof header);
        const std::size_t offset = PackedDibHeaderSize(header, size);
        const std::uint64_t width = header.biWidth > 0 ? static_cast<std::uint64_t>(header.biWidth) : 0;
        const std::uint64_t height = static_cast<std::uint64_t>(
            header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight);
        const std::uint64_t stride = (width * header.biBitCount + 31) / 32 * 4;
        if (offset != 0 && width != 0 && height != 0 && header.biCompression == BI_RGB &&
            stride * height <= size - offset) {
            HDC screen = GetDC(nullptr);
            bitmap = CreateDIBitmap(screen, &header, CBM_INIT, bytes + offset,
                                    reinterpret_cast<const BITMAPINFO *>(bytes), DIB_RGB_COLORS);
            ReleaseDC(nullptr, screen);
        }
    }
    if (bytes != nullptr) {
        GlobalUnlock(dib);
    }
    return bitmap;
}

// A packed 24-bit DIB of a device bitmap, or null.
HGLOBAL DibFromBitmap(HBITMAP bitmap) {
    BITMAP info{};
    if (GetObjectA(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) {
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = info.bmWidth;
    header.biHeight = info.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const std::uint64_t stride = (static_cast<std::uint64_t>(info.bmWidth) * 24 + 31) / 32 * 4;
    const std::uint64_t image = stride * static_cast<std::uint64_t>(info.bmHeight);
    header.biSizeImage = static_cast<DWORD>(image);
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, sizeof header + image);
    if (dib == nullptr) {
        return nullptr;
    }
    auto *bytes = static_cast<unsigned char *>(GlobalLock(dib));
    std::memcpy(bytes, &header, sizeof header);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight),
                               bytes + sizeof header, reinterpret_cast<BITMAPINFO *>(bytes),
                               DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    GlobalUnlock(dib);
    if (rows == 0) {
        GlobalFree(dib);
        return nullptr;
    }
    return dib;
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
    if (format == CF_BITMAP || format == CF_DIB) {
        return formats.count(CF_BITMAP) != 0 || formats.count(CF_DIB) != 0 ? TRUE : FALSE;
    }
    return formats.count(format) != 0 ? TRUE : FALSE;
}

// A bitmap format missing on the clipboard is made from the other one when first asked for,
// and kept with the clipboard's data.
HANDLE WINAPI GetClipboardData(UINT format) {
    ClipboardState &s = State();
    if (!s.open) {
        return nullptr;
    }
    auto found = s.formats.find(format);
    if (found != s.formats.end()) {
        return found->second;
    }
    HANDLE made = nullptr;
    if (format == CF_BITMAP && s.formats.count(CF_DIB) != 0) {
        made = BitmapFromDib(s.formats[CF_DIB]);
    } else if (format == CF_DIB && s.formats.count(CF_BITMAP) != 0) {
        made = DibFromBitmap(static_cast<HBITMAP>(s.formats[CF_BITMAP]));
    }
    if (made != nullptr) {
        s.formats.emplace(format, made);
    }
    return made;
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
