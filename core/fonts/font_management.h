// Fonts as X resources: opening a font by walking the font path (twice: the second pass may
// scale), closing, QueryFont, ListFonts, ListFontsWithInfo, the text requests' walk over their
// items, and the server's default font. A walk that must wait for an element keeps its state
// in a closure and runs again when the client is woken.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/fonts/font.h"

struct FontPatternCache;
struct DrawableHeader;
struct GCRecord;

// The library's cache of name patterns to fonts (made by InitFonts).
extern FontPatternCache *fontPatternCache;
// Set during the second pass of a font open (scaling allowed).
extern bool fontRetryPass;

// The X error of a font status: 0 for success, BadAlloc, BadName, BadValue, else
// BadImplementation (the library's own codes are never sent as such).
[[nodiscard]] int FontStatusToXError(int status);

// Returns 0, BadName or BadAlloc; an error found during the walk is sent to the client itself
// (as an OpenFont error with the font id).
[[nodiscard]] int OpenFont(ClientPtr client, XID fontId, unsigned long flags,
                           unsigned nameLength, const char *name);
// Opens the font as the server's own and makes it defaultFont. True when it opened.
[[nodiscard]] bool OpenDefaultFont(const char *name);

// The QueryFont reply after its 8-byte header: 52 bytes of fields, then the properties, then
// characterCount character infos. reply has 52 + 8 x properties + 12 x characterCount bytes.
void QueryFont(const FontRecord *font, std::uint8_t *reply, std::uint32_t characterCount);
// The number of character infos QueryFont reports for the font.
[[nodiscard]] std::uint64_t QueryFontCharacterCount(const FontRecord *font);

// Both answer the client themselves; they return 0 or BadAlloc.
[[nodiscard]] int ListFonts(ClientPtr client, const std::uint8_t *pattern, unsigned length,
                            unsigned maximumNames);
[[nodiscard]] int ListFontsWithInfo(ClientPtr client, const std::uint8_t *pattern,
                                    unsigned length, unsigned maximumNames);

// The text requests' work: items (PolyText) or characters (ImageText) lie in the request.
// Errors go to the client themselves; both return 0.
int PolyText(ClientPtr client, DrawableHeader *drawable, GCRecord *gc, const std::uint8_t *items,
             const std::uint8_t *end, int x, int y, int requestCode, XID drawableId);
int ImageText(ClientPtr client, DrawableHeader *drawable, GCRecord *gc, int count,
              const std::uint8_t *characters, int x, int y, int requestCode, XID drawableId);

// The font of a font id, or of a GC id (the GC's font); null with the id in errorValue.
[[nodiscard]] FontRecord *LookupFontOrGCFont(ClientPtr client, XID id);
