#include "windows/host/clipboard.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <qlmcfg.h>

#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/selection.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "os/log.h"
#include "windows/gdi/pixmap.h"
#include "windows/host/local_bridge.h"
#include "windows/host/main_window.h"
#include "windows/host/printer.h"
#include "windows/host/startup.h"

Atom BridgedSelectionAtom = 1;
bool printRequest = false;

namespace {

constexpr Atom XA_BITMAP = 5;
constexpr Atom XA_PIXMAP = 20;
constexpr Atom XA_STRING = 31;

struct BridgeState {
    bool inViewerChain = false;
    HWND nextViewer = nullptr;
    UINT privateFormat = 0;
    bool clipboardManager = false;
    Atom extraTarget = 0;
    int extraXFormat = 0;
    UINT extraFormat = 0;
    bool clipboardChanged = false;
    bool skipNextExport = false;
    Atom lastType = 0;
    int lastXFormat = 0;
    XID importedPixmap = 0; // the server's pixmap holding the last imported bitmap
};
BridgeState bridge;

WindowRecord *ScreenZeroRoot() {
    return RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
}

// The bridged selection follows item 7 (re-read by configuration group 4).
Atom BridgedSelection() {
    const int selection = hostConfiguration.clipboardSelection;
    BridgedSelectionAtom = selection > 0 ? static_cast<Atom>(selection) : 1;
    return BridgedSelectionAtom;
}

UINT ExtraFormatByName(const char *name) {
    static const struct {
        const char *name;
        UINT format;
    } kFormats[] = {{"TEXT", CF_TEXT}, {"BITMAP", CF_BITMAP}, {"SYLK", CF_SYLK},
                    {"DIF", CF_DIF},   {"TIFF", CF_TIFF},     {"OEMTEXT", CF_OEMTEXT},
                    {"DIB", CF_DIB}};
    for (const auto &entry : kFormats) {
        if (std::strcmp(name, entry.name) == 0) {
            return entry.format;
        }
    }
    return RegisterClipboardFormatA(name);
}

// The bytes of a global block up to its NUL, never past its size.
std::string BlockText(HGLOBAL block) {
    std::string text;
    const SIZE_T size = GlobalSize(block);
    const auto *bytes = static_cast<const char *>(GlobalLock(block));
    if (bytes != nullptr) {
        const void *nul = std::memchr(bytes, '\0', size);
        text.assign(bytes, nul != nullptr ? static_cast<const char *>(nul) - bytes : size);
        GlobalUnlock(block);
    }
    return text;
}

std::string WithoutCarriageReturns(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

// A heap string (ServerAlloc) holding text and a NUL, or null.
char *HeapString(const std::string &text) {
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(text.size() + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

HGLOBAL BlockOf(const void *data, std::size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    if (block != nullptr && size != 0) {
        std::memcpy(GlobalLock(block), data, size);
        GlobalUnlock(block);
    }
    return block;
}

// Windows text: every LF preceded by CR, then a NUL.
HGLOBAL WindowsTextBlock(const char *text, std::size_t length) {
    std::string out;
    out.reserve(length + length / 8 + 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            out += '\r';
        }
        out += text[i];
    }
    out += '\0';
    return BlockOf(out.data(), out.size());
}

// Only the value the server asked the selection's owner for is exported: the root property
// named like the selection, of the type the server is waiting for (text answers any text
// request). Any other write of a property of that name (any client can make one) is not.
bool AnsweringOurRequest(const PropertyRec *property, WindowRecord *window) {
    if (window != ScreenZeroRoot() || PendingSelectionTarget == 0) {
        return false;
    }
    const auto isText = [](Atom atom) { return atom == XA_STRING || atom == ATOM_COMPOUND_TEXT; };
    return property->type == PendingSelectionTarget ||
           (isText(property->type) && isText(PendingSelectionTarget));
}

// The pixmap of an earlier bitmap import is freed once nothing names it any more: a new
// import replaced the property, or the server no longer owns the selection.
void FreeImportedPixmap() {
    if (bridge.importedPixmap != 0 && LookupIDByType(bridge.importedPixmap, RT_PIXMAP) != nullptr) {
        FreeResource(bridge.importedPixmap, RT_NONE);
    }
    bridge.importedPixmap = 0;
}

// Copies width x height pixels of source into target through two memory DCs compatible with
// the desktop's; false when there is no target or a step fails.
bool CopyBitmap(HDC desktop, HBITMAP source, HBITMAP target, int width, int height) {
    HDC from = CreateCompatibleDC(desktop);
    HDC to = CreateCompatibleDC(desktop);
    bool copied = false;
    if (target != nullptr && from != nullptr && to != nullptr) {
        HGDIOBJ oldFrom = SelectObject(from, source);
        HGDIOBJ oldTo = SelectObject(to, target);
        copied = BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY) != FALSE;
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from != nullptr) {
        DeleteDC(from);
    }
    if (to != nullptr) {
        DeleteDC(to);
    }
    return copied;
}

// A pixmap of the root's depth holding a copy of the bitmap, added as a server resource; its
// id, or 0.
XID PixmapFromBitmap(WindowRecord *root, HBITMAP bitmap) {
    BITMAP info{};
    if (GetObjectA(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0 ||
        info.bmWidth > 32767 || info.bmHeight > 32767) {
        return 0;
    }
    ScreenRec *screen = root->drawable.screen;
    if (screen->CreatePixmap == nullptr || screen->DestroyPixmap == nullptr) {
        LogPrintf("No pixmaps on this screen: the clipboard bitmap is not imported\n");
        return 0;
    }
    PixmapRecord *pixmap =
        screen->CreatePixmap(screen, info.bmWidth, info.bmHeight, root->drawable.depth);
    if (pixmap == nullptr) {
        return 0;
    }
    HDC screenDC = GetDC(nullptr);
    const bool copied =
        CopyBitmap(screenDC, bitmap, GetPixmapBitmap(pixmap), info.bmWidth, info.bmHeight);
    ReleaseDC(nullptr, screenDC);
    if (!copied) {
        screen->DestroyPixmap(pixmap);
        return 0;
    }
    const XID id = FakeClientID(0);
    pixmap->drawable.id = id;
    // A failed AddResource has freed the pixmap already.
    return AddResource(id, RT_PIXMAP, pixmap) ? id : 0;
}

// A copy of the pixmap the property names, as a bitmap compatible with the desktop, on the
// clipboard (with the private format); false when there is no such pixmap or a step fails.
bool ExportBitmap(const PropertyRec *property) {
    if (property->size < 1 || property->data == nullptr) {
        return false;
    }
    std::uint32_t id;
    std::memcpy(&id, property->data, sizeof id);
    auto *pixmap = static_cast<PixmapRecord *>(LookupIDByType(id, RT_PIXMAP));
    HBITMAP source = pixmap != nullptr ? GetPixmapBitmap(pixmap) : nullptr;
    if (source == nullptr) {
        return false;
    }
    const int width = pixmap->drawable.width;
    const int height = pixmap->drawable.height;
    HDC desktop = GetDC(nullptr);
    HBITMAP copy = CreateCompatibleBitmap(desktop, width, height);
    const bool copied = CopyBitmap(desktop, source, copy, width, height);
    ReleaseDC(nullptr, desktop);
    if (!copied || !OpenClipboard(mainWindowState.mainWindow)) {
        if (copy != nullptr) {
            DeleteObject(copy);
        }
        return false;
    }
    if (!EmptyClipboard()) {
        DeleteObject(copy);
        CloseClipboard();
        return false;
    }
    if (bridge.privateFormat != 0) {
        HGLOBAL marker = BlockOf("a", 2);
        if (marker != nullptr && SetClipboardData(bridge.privateFormat, marker) == nullptr) {
            GlobalFree(marker);
        }
    }
    bridge.lastType = property->type;
    bridge.lastXFormat = 32;
    if (SetClipboardData(CF_BITMAP, copy) == nullptr) {
        DeleteObject(copy);
    }
    CloseClipboard();
    return true;
}

} // namespace

Atom host::ExtraClipboardTarget() {
    return bridge.extraTarget;
}

char *CompoundTextToString(const char *data, int length) {
    HGLOBAL block = XToWindowsText(data, length);
    if (block == nullptr) {
        return nullptr;
    }
    std::string text = WithoutCarriageReturns(BlockText(block));
    GlobalFree(block);
    return HeapString(text);
}

char *StringToCompoundText(const char *text, int length) {
    HGLOBAL block = WindowsToXText(text, length);
    if (block == nullptr) {
        return nullptr;
    }
    // The converted text has its own length: up to its NUL, within the block.
    std::string converted = BlockText(block);
    GlobalFree(block);
    return HeapString(converted);
}

bool host::InitClipboardBridge() {
    static_cast<void>(BridgedSelection());
    // A new generation: the server's resources of the last one are gone.
    bridge.importedPixmap = 0;
    HWND main = mainWindowState.mainWindow;
    if (!bridge.inViewerChain && main != nullptr) {
        bridge.inViewerChain = true;
        bridge.nextViewer = SetClipboardViewer(main);
    }
    bridge.privateFormat = RegisterClipboardFormatA("ORB_DATA_FROM_X");
    bridge.clipboardManager = GetPondInt(CFG_CLIPBOARD_MANAGER) != 0;
    WindowRecord *root = ScreenZeroRoot();
    if (bridge.clipboardManager && root != nullptr) {
        const Atom manager = MakeAtom("CLIPBOARD_MANAGER", 17, true);
        if (manager != 0 && manager != BAD_RESOURCE) {
            static_cast<void>(SetServerSelectionOwner(root->drawable.id, manager));
        }
    }
    bridge.extraTarget = 0;
    bridge.extraFormat = 0;
    char name[256];
    if (GetPondString(CFG_EXTRA_CLIPBOARD_TARGET, name, sizeof name) > 0 && name[0] != '\0') {
        const Atom target = MakeAtom(name, std::strlen(name), true);
        bridge.extraTarget = target != BAD_RESOURCE ? target : 0;
        bridge.extraXFormat = GetPondInt(CFG_EXTRA_CLIPBOARD_X_FORMAT) & 0xFFFF;
        if (bridge.extraXFormat != 8 && bridge.extraXFormat != 16 && bridge.extraXFormat != 32) {
            LogPrintf("Extra clipboard format %d is not 8, 16 or 32: no extra transfer\n",
                      bridge.extraXFormat);
            bridge.extraTarget = 0;
        }
        if (GetPondString(CFG_EXTRA_CLIPBOARD_FORMAT, name, sizeof name) > 0 &&
            name[0] != '\0') {
            bridge.extraFormat = ExtraFormatByName(name);
            if (bridge.extraFormat == 0) {
                bridge.extraTarget = 0;
            }
        }
        if (bridge.extraFormat == 0) {
            bridge.extraTarget = 0;
        }
    }
    return ImportWindowsClipboard();
}

bool ImportWindowsClipboard() {
    const Atom selection = BridgedSelection();
    WindowRecord *root = ScreenZeroRoot();
    HWND main = mainWindowState.mainWindow;
    if (root == nullptr || !OpenClipboard(main)) {
        return false;
    }
    CloseClipboard();
    Atom type = 0;
    int format = 0;
    UINT windowsFormat = 0;
    if (bridge.extraTarget != 0 && bridge.extraFormat != 0 &&
        IsClipboardFormatAvailable(bridge.extraFormat)) {
        type = bridge.extraTarget;
        format = bridge.extraXFormat;
        windowsFormat = bridge.extraFormat;
    } else if (IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP)) {
        type = XA_PIXMAP;
        format = 32;
        windowsFormat = CF_BITMAP;
    } else if (IsClipboardFormatAvailable(CF_TEXT)) {
        type = KanjiDllLoaded() != nullptr ? ATOM_COMPOUND_TEXT : XA_STRING;
        format = 8;
        windowsFormat = CF_TEXT;
    } else {
        if (FindWindowProperty(selection, root) != nullptr) {
            static_cast<void>(DeleteProperty(root, selection));
        }
        if (GetSelectionOwnerWindow(selection) != 0) {
            static_cast<void>(SetServerSelectionOwner(0, selection));
        }
        FreeImportedPixmap();
        return false;
    }
    if (!OpenClipboard(main)) {
        return false;
    }
    HANDLE data = GetClipboardData(windowsFormat);
    if (data == nullptr) {
        CloseClipboard();
        return false;
    }
    std::string value;
    XID pixmap = 0;
    if (type == XA_PIXMAP) {
        pixmap = PixmapFromBitmap(root, static_cast<HBITMAP>(data));
        if (pixmap != 0) {
            const auto id = static_cast<std::uint32_t>(pixmap);
            value.assign(reinterpret_cast<const char *>(&id), sizeof id);
        }
    } else if (type == XA_STRING) {
        value = WithoutCarriageReturns(BlockText(data));
    } else if (type == ATOM_COMPOUND_TEXT) {
        const std::string text = BlockText(data);
        char *converted = StringToCompoundText(text.c_str(), static_cast<int>(text.size()));
        if (converted != nullptr) {
            value = converted;
            ServerFree(converted);
        }
    } else {
        const SIZE_T size = GlobalSize(data);
        const auto *bytes = static_cast<const char *>(GlobalLock(data));
        if (bytes != nullptr) {
            value.assign(bytes, size);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    if (value.empty() && type == XA_PIXMAP) {
        return false;
    }
    const std::size_t unit = static_cast<std::size_t>(format / 8);
    const std::size_t count = value.size() / unit;
    if (value.size() > MaxPropertyBytes) {
        return false;
    }
    // The property change this causes must not go back to the clipboard.
    bridge.skipNextExport = true;
    const int status =
        ChangeWindowProperty(root, selection, type, format, PropModeReplace,
                             static_cast<std::uint32_t>(count), value.data(), true);
    bridge.skipNextExport = false;
    if (status != Success) {
        if (pixmap != 0) {
            FreeResource(pixmap, RT_NONE);
        }
        return false;
    }
    FreeImportedPixmap();
    bridge.importedPixmap = pixmap;
    bridge.lastType = type;
    bridge.lastXFormat = format;
    if (GetSelectionOwnerWindow(selection) != root->drawable.id) {
        static_cast<void>(SetServerSelectionOwner(root->drawable.id, selection));
    }
    return true;
}

int FromXToWindows(Atom propertyName, WindowRecord *window) {
    if (bridge.skipNextExport) {
        bridge.skipNextExport = false;
        return 0;
    }
    const Atom selection = BridgedSelection();
    if (window == nullptr || propertyName != selection) {
        return 0;
    }
    PropertyRec *property = FindWindowProperty(propertyName, window);
    if (property == nullptr || property->ownerProxy != 0 ||
        !AnsweringOurRequest(property, window)) {
        return 0;
    }
    const Atom type = property->type;
    const int format = property->format;
    const bool text = (type == XA_STRING || type == ATOM_COMPOUND_TEXT) && format == 8;
    const bool bitmap = (type == XA_PIXMAP || type == XA_BITMAP) && format == 32;
    const bool extra = bridge.extraTarget != 0 && type == bridge.extraTarget &&
                       format == bridge.extraXFormat && bridge.extraFormat != 0;
    if (!text && !bitmap && !extra) {
        return 0;
    }
    // The value asked for has arrived.
    PendingSelectionTarget = 0;
    const std::size_t bytes = static_cast<std::size_t>(PropertyBytes(property->size, format));
    const auto *values = static_cast<const char *>(property->data);
    if (printRequest) {
        printRequest = false;
        if (!text) {
            // Only text prints: nothing is made for the printer, and the user learns why.
            LogPrintf("Nothing printable in the selection: only text prints. (FromXToWindows)\n");
            return 0;
        }
        char *converted = type == ATOM_COMPOUND_TEXT
                              ? CompoundTextToString(values, static_cast<int>(bytes))
                              : nullptr;
        if (converted != nullptr) {
            PrintText(converted, std::strlen(converted));
            ServerFree(converted);
        } else {
            PrintText(values != nullptr ? values : "", bytes);
        }
        return 0;
    }
    if (bitmap) {
        return ExportBitmap(property) ? 1 : 0;
    }
    HWND main = mainWindowState.mainWindow;
    if (!OpenClipboard(main)) {
        return 0;
    }
    HGLOBAL block = nullptr;
    UINT windowsFormat = 0;
    if (text) {
        windowsFormat = CF_TEXT;
        if (type == ATOM_COMPOUND_TEXT) {
            char *converted = CompoundTextToString(values, static_cast<int>(bytes));
            if (converted != nullptr) {
                block = WindowsTextBlock(converted, std::strlen(converted));
                ServerFree(converted);
            }
        }
        if (block == nullptr) {
            block = WindowsTextBlock(values != nullptr ? values : "", bytes);
        }
    } else {
        windowsFormat = bridge.extraFormat;
        block = BlockOf(values, bytes);
    }
    if (block == nullptr || !EmptyClipboard()) {
        if (block != nullptr) {
            GlobalFree(block);
        }
        CloseClipboard();
        return 0;
    }
    if (bridge.privateFormat != 0) {
        HGLOBAL marker = BlockOf("a", 2);
        if (marker != nullptr && SetClipboardData(bridge.privateFormat, marker) == nullptr) {
            GlobalFree(marker);
        }
        WindowRecord *root = ScreenZeroRoot();
        if (bridge.clipboardManager && root != nullptr && GetSelectionOwnerWindow(selection) != 0) {
            static_cast<void>(SetServerSelectionOwner(root->drawable.id, selection));
        }
    }
    bridge.lastType = type;
    if (SetClipboardData(windowsFormat, block) == nullptr) {
        GlobalFree(block);
    }
    bridge.lastXFormat = text ? 8 : bridge.extraXFormat;
    CloseClipboard();
    return 1;
}

LRESULT ClipboardViewerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (bridge.inViewerChain) {
        switch (message) {
        case WM_DRAWCLIPBOARD:
            bridge.clipboardChanged = true;
            if (bridge.nextViewer != nullptr) {
                SendMessageA(bridge.nextViewer, message, wParam, lParam);
            }
            return 0;
        case WM_CHANGECBCHAIN:
            if (reinterpret_cast<HWND>(wParam) == bridge.nextViewer) {
                bridge.nextViewer = reinterpret_cast<HWND>(lParam);
            } else if (bridge.nextViewer != nullptr) {
                SendMessageA(bridge.nextViewer, message, wParam, lParam);
            }
            return 0;
        case WM_DESTROY:
            ChangeClipboardChain(hwnd, bridge.nextViewer);
            bridge.inViewerChain = false;
            bridge.nextViewer = nullptr;
            break;
        default:
            break;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void ClipboardActivationHook(bool active) {
    if (active) {
        // What the server itself put on the clipboard (marked with the private format) is
        // already the X selection's value: importing it would take the selection from its
        // X owner.
        if (bridge.clipboardChanged &&
            (bridge.privateFormat == 0 || !IsClipboardFormatAvailable(bridge.privateFormat))) {
            static_cast<void>(ImportWindowsClipboard());
        }
        bridge.clipboardChanged = false;
        return;
    }
    WindowRecord *root = ScreenZeroRoot();
    if (root != nullptr && GetSelectionOwnerWindow(BridgedSelection()) != root->drawable.id) {
        FreeImportedPixmap();
    }
    // A value asked for the printer does not reach the clipboard: the changed-selection flag
    // stays until the clipboard has the selection's value.
    const bool printing = printRequest;
    if (BridgedSelectionChanged || printing) {
        RequestSelectionTargets();
    }
    if (!printing) {
        BridgedSelectionChanged = false;
    }
}
