// The core's services to the font library (atoms, server-side font ids, resolutions, the
// current client, time and the log), in plain types so the fonts subsystem's library glue
// calls them without the server's own headers.
#pragma once

#include <cstdarg>
#include <cstdint>

struct LibraryFont;

// The atom of a name (0 when unknown and create is false, or out of memory).
[[nodiscard]] std::uint32_t FontMakeAtom(const char *name, unsigned length, bool create);
[[nodiscard]] bool FontValidAtom(std::uint32_t atom);
[[nodiscard]] const char *FontNameForAtom(std::uint32_t atom);

// Server-side font ids of the library (a font server's fonts): a new id of the server's
// client, the library font stored under it, and freeing it.
[[nodiscard]] std::uint32_t NewFontClientId();
[[nodiscard]] int StoreFontForClientId(LibraryFont *font, std::uint32_t id);
void DeleteFontClientId(std::uint32_t id);
[[nodiscard]] LibraryFont *FindFontById(std::uint32_t id);

// One resolution per call site: x, y (dots per inch) and point size (decipoints).
struct FontResolutionValue {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t pointSize;
};
// The resolutions fonts are scaled for: the screen's, as 75 or 100 dots per inch.
[[nodiscard]] const FontResolutionValue *GetClientResolutionList(int *count);
[[nodiscard]] int GetFontDefaultPointSize();

[[nodiscard]] void *GetServerClientForFonts();
[[nodiscard]] unsigned long GetServerGenerationForFonts();
[[nodiscard]] std::uint32_t GetFontTimeInMillis();
// True during the second walk of a font open, the only one that may scale a font.
[[nodiscard]] bool FontScalingAllowed();
// Wakes a client that slept on a font element (true when its wake-up was queued).
bool SignalFontClient(void *client);
void FontLogV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
