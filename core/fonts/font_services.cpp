// The core's services to the font library: atoms, the server-side font ids of the library,
// the resolutions fonts are scaled for, the server client and generation, time and the log.
#include "core/fonts/font_services.h"

#include <map>

#include <windows.h>

#include "core/client.h"
#include "core/fonts/font_management.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/sleep.h"
#include "os/log.h"

namespace {

// The library's fonts stored under server-side ids (a font server's fonts).
std::map<std::uint32_t, LibraryFont *> fontClientFonts;

// 75 or 100 dots per inch from pixels and millimetres (75 when the size is unknown).
std::uint16_t Resolution(int pixels, int millimetres) {
    if (millimetres <= 0) {
        return 75;
    }
    const int dpi = static_cast<int>(pixels * 25.4 / millimetres);
    return dpi < 88 ? 75 : 100;
}

} // namespace

std::uint32_t FontMakeAtom(const char *name, unsigned length, bool create) {
    const Atom atom = MakeAtom(name, length, create);
    return atom == BAD_RESOURCE ? 0 : atom;
}

bool FontValidAtom(std::uint32_t atom) {
    return ValidAtom(atom);
}

const char *FontNameForAtom(std::uint32_t atom) {
    return NameForAtom(atom);
}

std::uint32_t NewFontClientId() {
    return FakeClientID(0);
}

int StoreFontForClientId(LibraryFont *font, std::uint32_t id) {
    fontClientFonts[id] = font;
    return 1;
}

void DeleteFontClientId(std::uint32_t id) {
    fontClientFonts.erase(id);
}

LibraryFont *FindFontById(std::uint32_t id) {
    auto found = fontClientFonts.find(id);
    return found == fontClientFonts.end() ? nullptr : found->second;
}

const FontResolutionValue *GetClientResolutionList(int *count) {
    static FontResolutionValue resolution;
    resolution = FontResolutionValue{75, 75, 120};
    if (ScreenInfo.numScreens > 0 && ScreenInfo.screens[0] != nullptr) {
        const ScreenRec *screen = ScreenInfo.screens[0];
        resolution.x = Resolution(screen->width, screen->mmWidth);
        resolution.y = Resolution(screen->height, screen->mmHeight);
    }
    *count = 1;
    return &resolution;
}

int GetFontDefaultPointSize() {
    return 120;
}

void *GetServerClientForFonts() {
    return serverClient;
}

unsigned long GetServerGenerationForFonts() {
    return ServerGeneration;
}

std::uint32_t GetFontTimeInMillis() {
    return GetTickCount();
}

bool FontScalingAllowed() {
    return fontRetryPass;
}

bool SignalFontClient(void *client) {
    return ClientSignal(static_cast<ClientPtr>(client));
}

void FontLogV(const char *format, va_list args) {
    LogVPrintf(format, args);
}
