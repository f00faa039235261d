// Font management: fonts as resources opened through the font path, QueryFont, the list walks
// of ListFonts and ListFontsWithInfo, the item walk of the text requests and the default font.
#include "core/fonts/font_management.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/lbx_hooks.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/sleep.h"
#include "fonts/font_library.h"
#include "os/log.h"
#include "wire/xproto.h"

FontPatternCache *fontPatternCache = nullptr;
bool fontRetryPass = false;
int fontServerElementType = -1;
FontRecord *defaultFont = nullptr;

namespace {

constexpr int AliasLimit = 20;

// The elements of the path as a request found it, each with one reference added.
struct PathSnapshot {
    std::vector<FontPathElement *> elements;

    bool Take() {
        elements.assign(fontPathElements, fontPathElements + fontPathElementCount);
        for (FontPathElement *element : elements) {
            UseFontPathElement(element);
        }
        return true;
    }
    ~PathSnapshot() {
        for (FontPathElement *element : elements) {
            ReleaseFontPathElement(element);
        }
    }
};

const FontPathElementFunctions *TypeOf(const FontPathElement *element) {
    return FontPathElementType(element->type);
}

struct OpenFontClosure {
    ClientPtr client;
    std::size_t current = 0;
    PathSnapshot path;
    unsigned long flags;
    bool slept = false;
    std::string requestedName;
    XID fontId;
    std::string currentName;
    LibraryFont *nonCachableFont;
};

void FinishOpen(OpenFontClosure *closure) {
    if (closure->slept) {
        ClientWakeup(closure->client);
    }
    delete closure;
}

// Takes a reference of a freshly found font and registers its id. Returns a font status.
int AdoptOpenedFont(OpenFontClosure *closure, LibraryFont *libraryFont, FontPathElement *element) {
    if (LibraryFontElement(libraryFont) == nullptr) {
        SetLibraryFontElement(libraryFont, element);
    }
    FontRecord *font = WrapLibraryFont(libraryFont);
    if (font == nullptr) {
        return FontStatusAllocError;
    }
    if (font->fpe == nullptr) {
        font->fpe = LibraryFontElement(libraryFont);
    }
    if (++font->refcnt == 1) {
        if (font->fpe != nullptr) {
            UseFontPathElement(font->fpe);
        }
        for (int i = 0; i < ScreenInfo.numScreens; ++i) {
            ScreenRec *screen = ScreenInfo.screens[i];
            if (screen->RealizeFont != nullptr && !screen->RealizeFont(screen, font)) {
                (void)CloseFont(font, 0);
                return FontStatusAllocError;
            }
        }
    }
    // A failed AddResource has already dropped the reference through CloseFont.
    if (!AddResource(closure->fontId, RT_FONT, font)) {
        return FontStatusAllocError;
    }
    if (libraryFont != closure->nonCachableFont) {
        AddPatternCacheFont(fontPatternCache, closure->requestedName.data(),
                            static_cast<int>(closure->requestedName.size()), libraryFont);
    }
    return FontStatusSuccessful;
}

bool OpenFontOnPath(ClientPtr client, void *data) {
    auto *closure = static_cast<OpenFontClosure *>(data);
    std::vector<FontPathElement *> &elements = closure->path.elements;
    if (client->clientGone) {
        if (closure->current < elements.size()) {
            const FontPathElementFunctions *type = TypeOf(elements[closure->current]);
            if (type->ClientDied != nullptr) {
                type->ClientDied(client, elements[closure->current]);
            }
        }
        FinishOpen(closure);
        return true;
    }
    fontRetryPass = false;
    int aliasCount = AliasLimit;
    int status = FontStatusBadFontName;
    LibraryFont *libraryFont = nullptr;
    FontPathElement *foundIn = nullptr;
    while (true) {
        bool stopped = false;
        while (closure->current < elements.size()) {
            FontPathElement *element = elements[closure->current];
            const FontPathElementFunctions *type = TypeOf(element);
            if (fontRetryPass && element->type == fontServerElementType) {
                ++closure->current;
                continue;
            }
            char *alias = nullptr;
            libraryFont = nullptr;
            LibraryFont *nonCachable =
                closure->nonCachableFont != nullptr &&
                        LibraryFontElement(closure->nonCachableFont) == element
                    ? closure->nonCachableFont
                    : nullptr;
            status = type->OpenElementFont(
                client, element, closure->flags, closure->currentName.data(),
                static_cast<int>(closure->currentName.size()), FontGlyphFormat(),
                FontGlyphFormatMask(), closure->fontId, &libraryFont, &alias, nonCachable);
            if (status == FontStatusTempFileFailed) {
                stopped = true;
                break;
            }
            if (status == FontStatusNameAlias && alias != nullptr) {
                closure->currentName.assign(alias);
                closure->current = 0;
                if (--aliasCount <= 0) {
                    stopped = true;
                    break;
                }
                continue;
            }
            if (status == FontStatusBadFontName) {
                ++closure->current;
                continue;
            }
            if (status == FontStatusSuspended) {
                if (!closure->slept) {
                    closure->slept = true;
                    if (!ClientSleep(client, OpenFontOnPath, closure)) {
                        status = FontStatusAllocError;
                        stopped = true;
                        break;
                    }
                }
                return true;
            }
            foundIn = element;
            stopped = true;
            break;
        }
        if (!stopped) {
            status = FontStatusBadFontName;
        }
        if (status == FontStatusSuccessful && libraryFont == nullptr) {
            status = FontStatusBadFontName;
        }
        if (status == FontStatusBadFontName && !fontRetryPass) {
            fontRetryPass = true;
            closure->current = 0;
            continue;
        }
        break;
    }
    if (status == FontStatusSuccessful) {
        status = AdoptOpenedFont(closure, libraryFont, foundIn);
    }
    if (status == FontStatusBadFontName) {
        LogPrintf("Fail to open font: %s\n", closure->currentName.c_str());
    } else if (status == FontStatusAllocError) {
        LogPrintf("Unable to Allocate Memory\n");
    }
    if (status != FontStatusSuccessful && client != serverClient) {
        SendErrorToClient(client, X_OpenFont, 0, closure->fontId, FontStatusToXError(status));
    }
    FinishOpen(closure);
    return true;
}

// ---- ListFonts ----

struct ListFontsState {
    std::string pattern;
    std::size_t current = 0;
    int maximumNames = 0;
    bool listStarted = false;
    void *privateData = nullptr;
};

struct ListFontsClosure {
    ClientPtr client;
    PathSnapshot path;
    FontNameList *names = nullptr;
    ListFontsState current;
    ListFontsState saved;
    bool haveSaved = false;
    bool slept = false;
    std::string savedName;
    int aliasCount = AliasLimit;

    ~ListFontsClosure() { FreeFontNameList(names); }
};

void SendListFontsReply(ListFontsClosure *closure) {
    ClientPtr client = closure->client;
    std::vector<std::uint8_t> data;
    int kept = 0;
    if (closure->current.pattern.size() != 0) {
        for (int i = 0; i < closure->names->nnames; ++i) {
            const int length = closure->names->length[i];
            if (length < 0 || length > 255) {
                continue;
            }
            data.push_back(static_cast<std::uint8_t>(length));
            data.insert(data.end(), closure->names->names[i], closure->names->names[i] + length);
            ++kept;
        }
    }
    wire::xproto::ListFontsReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>((data.size() + 3) / 4));
    reply.names_len = static_cast<std::uint16_t>(kept);
    data.resize((data.size() + 3) / 4 * 4, 0);
    WriteReplyToClient(client, sizeof reply, &reply);
    WriteReplyData(client, static_cast<int>(data.size()), data.data(), nullptr);
}

void FinishList(ListFontsClosure *closure) {
    if (closure->slept) {
        ClientWakeup(closure->client);
    }
    delete closure;
}

bool SleepOnList(ClientPtr client, WorkProcPtr step, bool *slept, void *closure) {
    if (!*slept) {
        *slept = true;
        return ClientSleep(client, step, closure);
    }
    return true;
}

// Bound on the entries read from one element's list while giving it up.
constexpr int DrainLimit = 1 << 20;

// Reads a started list to its end: the element releases its list only when it reports the end,
// so a list given up early is read through.
void DrainFontsAndAliases(ClientPtr client, FontPathElement *element, void *privateData) {
    const FontPathElementFunctions *type = TypeOf(element);
    for (int i = 0; i < DrainLimit; ++i) {
        char *name = nullptr;
        char *target = nullptr;
        int nameLength = 0;
        int targetLength = 0;
        const int status = type->ListNextFontOrAlias(client, element, &name, &nameLength, &target,
                                                     &targetLength, privateData);
        if (status != FontStatusSuccessful && status != FontStatusNameAlias) {
            return;
        }
    }
}

bool ListFontsStep(ClientPtr client, void *data) {
    auto *closure = static_cast<ListFontsClosure *>(data);
    std::vector<FontPathElement *> &elements = closure->path.elements;
    ListFontsState &walk = closure->current;
    if (client->clientGone) {
        if (walk.current < elements.size() && TypeOf(elements[walk.current])->ClientDied) {
            TypeOf(elements[walk.current])->ClientDied(client, elements[walk.current]);
        }
        FinishList(closure);
        return true;
    }
    if (walk.pattern.empty()) {
        SendListFontsReply(closure);
        FinishList(closure);
        return true;
    }
    while (walk.current < elements.size()) {
        FontPathElement *element = elements[walk.current];
        const FontPathElementFunctions *type = TypeOf(element);
        const int room = walk.maximumNames - closure->names->nnames;
        int status;
        char *name = nullptr;
        int nameLength = 0;
        char *target = nullptr;
        int targetLength = 0;
        if (type->StartListFontsAndAliases == nullptr) {
            status =
                type->ListElementFonts(client, element, walk.pattern.data(),
                                       static_cast<int>(walk.pattern.size()), room, closure->names);
            if (status == FontStatusSuspended) {
                if (!SleepOnList(client, ListFontsStep, &closure->slept, closure)) {
                    break;
                }
                return true;
            }
            status = FontStatusBadFontName;
        } else {
            if (!walk.listStarted) {
                status = type->StartListFontsAndAliases(client, element, walk.pattern.data(),
                                                        static_cast<int>(walk.pattern.size()), room,
                                                        &walk.privateData);
                if (status == FontStatusSuspended) {
                    if (!SleepOnList(client, ListFontsStep, &closure->slept, closure)) {
                        break;
                    }
                    return true;
                }
                if (status == FontStatusSuccessful) {
                    walk.listStarted = true;
                }
            }
            if (walk.listStarted) {
                status = type->ListNextFontOrAlias(client, element, &name, &nameLength, &target,
                                                   &targetLength, walk.privateData);
                if (status == FontStatusSuspended) {
                    if (!SleepOnList(client, ListFontsStep, &closure->slept, closure)) {
                        break;
                    }
                    return true;
                }
            }
        }
        if (status == FontStatusSuccessful) {
            if (closure->haveSaved) {
                (void)AddFontNameListName(closure->names, closure->savedName.data(),
                                          static_cast<int>(closure->savedName.size()));
            } else if (name != nullptr && nameLength >= 0) {
                (void)AddFontNameListName(closure->names, name, nameLength);
            }
        } else if (status == FontStatusNameAlias) {
            // An alias target from a fonts.alias file: an empty or over-long one is passed
            // over (the element gives its next entry at the next call).
            if (target == nullptr || targetLength <= 0 || targetLength > 255) {
                continue;
            }
            if (closure->haveSaved) {
                // An alias met while resolving one is passed over (the next answer is the
                // next entry); asking the element once more here could run past the end of
                // its list, which frees the list.
                if (--closure->aliasCount <= 0) {
                    DrainFontsAndAliases(client, element, walk.privateData);
                    status = FontStatusBadFontName;
                }
            } else {
                std::string aliasTarget(target, static_cast<std::size_t>(targetLength));
                closure->saved = walk;
                closure->haveSaved = true;
                closure->savedName.assign(
                    name != nullptr ? name : "",
                    name != nullptr && nameLength > 0 ? static_cast<std::size_t>(nameLength) : 0);
                closure->aliasCount = AliasLimit;
                walk.pattern = aliasTarget;
                walk.maximumNames = closure->names->nnames + 1;
                walk.current = static_cast<std::size_t>(-1);
                walk.privateData = nullptr;
                status = FontStatusBadFontName;
            }
        } else if (status != FontStatusBadFontName) {
            // Any other answer ends this element rather than asking it again for ever.
            status = FontStatusBadFontName;
        }
        if (status == FontStatusBadFontName) {
            walk.listStarted = false;
            ++walk.current;
            if (closure->haveSaved) {
                if (closure->names->nnames >= walk.maximumNames ||
                    walk.current >= elements.size()) {
                    walk = closure->saved;
                    closure->haveSaved = false;
                    closure->savedName.clear();
                    // The alias is done with: the element that named it goes on.
                }
            } else if (closure->names->nnames >= walk.maximumNames) {
                break;
            }
        }
    }
    SendListFontsReply(closure);
    FinishList(closure);
    return true;
}

// ---- ListFontsWithInfo ----

struct ListFontsWithInfoClosure {
    ClientPtr client;
    PathSnapshot path;
    ListFontsState current;
    ListFontsState saved;
    int savedRemaining = 0;
    bool haveSaved = false;
    std::string savedName;
    bool slept = false;
    int aliasCount = AliasLimit;
    bool producedFont = false;
    LibraryFontInfo *info = nullptr;

    ~ListFontsWithInfoClosure() { FreeLibraryFontInfo(info); }
};

wire::xproto::CHARINFO CharInfoOf(const CharMetrics &metrics) {
    wire::xproto::CHARINFO info;
    info.left_side_bearing = metrics.leftSideBearing;
    info.right_side_bearing = metrics.rightSideBearing;
    info.character_width = metrics.characterWidth;
    info.ascent = metrics.ascent;
    info.descent = metrics.descent;
    info.attributes = metrics.attributes;
    return info;
}

void PutCharMetrics(std::uint8_t *at, const CharMetrics &metrics) {
    const wire::xproto::CHARINFO info = CharInfoOf(metrics);
    std::memcpy(at, &info, sizeof info);
}

// The font description that QueryFont and ListFontsWithInfo replies share.
template <class Reply> void FillFontInfo(Reply &reply, const FontInfo &info) {
    reply.min_bounds = CharInfoOf(info.inkMinBounds);
    reply.max_bounds = CharInfoOf(info.inkMaxBounds);
    reply.min_char_or_byte2 = info.firstCol;
    reply.max_char_or_byte2 = info.lastCol;
    reply.default_char = info.defaultCh;
    reply.properties_len = static_cast<std::uint16_t>(info.properties.size());
    reply.draw_direction = info.drawDirection;
    reply.min_byte1 = static_cast<std::uint8_t>(info.firstRow);
    reply.max_byte1 = static_cast<std::uint8_t>(info.lastRow);
    reply.all_chars_exist = info.allExist ? 1 : 0;
    reply.font_ascent = static_cast<std::int16_t>(info.fontAscent);
    reply.font_descent = static_cast<std::int16_t>(info.fontDescent);
}

// The font's properties as the list that follows those replies' fixed part.
std::uint8_t *PutFontProperties(std::uint8_t *at, const FontInfo &info) {
    for (const FontProperty &property : info.properties) {
        wire::xproto::FONTPROP item;
        item.name = property.name;
        item.value = property.value;
        std::memcpy(at, &item, sizeof item);
        at += sizeof item;
    }
    return at;
}

void SendFontInfoReply(ClientPtr client, const FontInfo &info, const char *name, int nameLength,
                       int remaining) {
    using Reply = wire::xproto::ListFontsWithInfoReply;
    const std::size_t properties = info.properties.size();
    std::vector<std::uint8_t> block(Reply::kSize + sizeof(wire::xproto::FONTPROP) * properties, 0);
    Reply reply;
    // The length counts the 28 bytes beyond the first 32, the properties and the padded name.
    StartReply(reply, client,
               static_cast<std::uint32_t>((28 + 8 * properties + nameLength + 3) / 4));
    reply.name_len = static_cast<std::uint8_t>(nameLength);
    FillFontInfo(reply, info);
    reply.replies_hint = static_cast<std::uint32_t>(remaining);
    std::memcpy(block.data(), &reply, sizeof reply);
    (void)PutFontProperties(block.data() + Reply::kSize, info);
    WriteReplyToClient(client, static_cast<int>(block.size()), block.data());
    std::vector<std::uint8_t> padded(name, name + nameLength);
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    WriteReplyData(client, static_cast<int>(padded.size()), padded.data(), nullptr);
}

void SendFinalFontInfoReply(ClientPtr client) {
    // The end of the list: a reply with an empty name.
    wire::xproto::ListFontsWithInfoReply reply;
    StartReply(reply, client, 7);
    WriteReplyToClient(client, sizeof reply, &reply);
}

void FinishListWithInfo(ListFontsWithInfoClosure *closure) {
    if (closure->slept) {
        ClientWakeup(closure->client);
    }
    delete closure;
}

// As DrainFontsAndAliases, for a list with information.
void DrainFontsWithInfo(ClientPtr client, FontPathElement *element, void *privateData,
                        LibraryFontInfo *localInfo) {
    const FontPathElementFunctions *type = TypeOf(element);
    for (int i = 0; i < DrainLimit; ++i) {
        char *name = nullptr;
        int nameLength = 0;
        int remaining = 0;
        LibraryFontInfo *info = localInfo;
        const int status = type->ListNextFontWithInfo(client, element, &name, &nameLength, &info,
                                                      &remaining, privateData);
        if (status == FontStatusSuccessful && info == localInfo) {
            FreeLibraryFontInfoProperties(localInfo);
        }
        if (status != FontStatusSuccessful && status != FontStatusNameAlias) {
            return;
        }
    }
}

bool ListFontsWithInfoStep(ClientPtr client, void *data) {
    auto *closure = static_cast<ListFontsWithInfoClosure *>(data);
    std::vector<FontPathElement *> &elements = closure->path.elements;
    ListFontsState &walk = closure->current;
    if (client->clientGone) {
        if (walk.current < elements.size() && TypeOf(elements[walk.current])->ClientDied) {
            TypeOf(elements[walk.current])->ClientDied(client, elements[walk.current]);
        }
        FinishListWithInfo(closure);
        return true;
    }
    while (!walk.pattern.empty() && walk.current < elements.size()) {
        FontPathElement *element = elements[walk.current];
        const FontPathElementFunctions *type = TypeOf(element);
        int status = FontStatusBadFontName;
        char *name = nullptr;
        int nameLength = 0;
        int remaining = 0;
        LibraryFontInfo *info = closure->info;
        if (type->StartListFontsWithInfo == nullptr || type->ListNextFontWithInfo == nullptr) {
            status = FontStatusBadFontName;
        } else {
            if (!walk.listStarted) {
                status = type->StartListFontsWithInfo(client, element, walk.pattern.data(),
                                                      static_cast<int>(walk.pattern.size()),
                                                      walk.maximumNames, &walk.privateData);
                if (status == FontStatusSuspended) {
                    if (!SleepOnList(client, ListFontsWithInfoStep, &closure->slept, closure)) {
                        break;
                    }
                    return true;
                }
                if (status == FontStatusSuccessful) {
                    walk.listStarted = true;
                }
            }
            if (walk.listStarted) {
                status = type->ListNextFontWithInfo(client, element, &name, &nameLength, &info,
                                                    &remaining, walk.privateData);
                if (status == FontStatusSuspended) {
                    if (!SleepOnList(client, ListFontsWithInfoStep, &closure->slept, closure)) {
                        break;
                    }
                    return true;
                }
            }
        }
        if (status == FontStatusNameAlias) {
            if (closure->haveSaved) {
                // As for ListFonts: the alias is passed over without asking again.
                if (--closure->aliasCount <= 0) {
                    DrainFontsWithInfo(client, element, walk.privateData, closure->info);
                    status = FontStatusBadFontName;
                }
            } else if (name == nullptr || nameLength <= 0 || nameLength > 255) {
                // An empty or over-long target: the entry is passed over.
                continue;
            } else {
                closure->saved = walk;
                closure->haveSaved = true;
                closure->savedRemaining = remaining;
                // The library does not hand back the alias's own name: a pattern without
                // wildcards is that name; otherwise the target stands for it.
                if (walk.pattern.find_first_of("*?") == std::string::npos) {
                    closure->savedName = walk.pattern;
                } else {
                    closure->savedName.assign(name, static_cast<std::size_t>(nameLength));
                }
                closure->aliasCount = AliasLimit;
                closure->producedFont = false;
                walk.pattern.assign(name, static_cast<std::size_t>(nameLength));
                walk.maximumNames = 1;
                walk.current = 0;
                walk.privateData = nullptr;
                walk.listStarted = false;
                continue;
            }
        }
        if (status == FontStatusSuccessful) {
            FontInfo copy;
            CopyLibraryFontInfo(info, &copy);
            if (closure->haveSaved) {
                SendFontInfoReply(client, copy, closure->savedName.data(),
                                  static_cast<int>(closure->savedName.size()),
                                  closure->savedRemaining);
                closure->producedFont = true;
            } else {
                SendFontInfoReply(client, copy, name, nameLength, remaining);
            }
            if (info == closure->info) {
                FreeLibraryFontInfoProperties(closure->info);
            }
            // The element is asked again even when no names are left: its answer that the
            // list has ended is what releases the list.
            --walk.maximumNames;
        } else if (status != FontStatusNameAlias && status != FontStatusBadFontName) {
            // Any other answer ends this element rather than asking it again for ever.
            status = FontStatusBadFontName;
        }
        if (status == FontStatusBadFontName) {
            walk.listStarted = false;
            ++walk.current;
            if (closure->haveSaved) {
                if (walk.maximumNames <= 0 || walk.current >= elements.size()) {
                    walk = closure->saved;
                    if (closure->producedFont) {
                        --walk.maximumNames;
                    }
                    closure->haveSaved = false;
                    closure->savedName.clear();
                    if (walk.maximumNames <= 0) {
                        if (walk.listStarted) {
                            DrainFontsWithInfo(client, elements[walk.current], walk.privateData,
                                               closure->info);
                        }
                        break;
                    }
                }
            } else if (walk.maximumNames <= 0) {
                break;
            }
        }
    }
    SendFinalFontInfoReply(client);
    FinishListWithInfo(closure);
    return true;
}

// ---- text ----

int LoadGlyphsFor(ClientPtr client, FontRecord *font, unsigned count, int itemSize,
                  const std::uint8_t *data) {
    if (font == nullptr) {
        return FontStatusSuccessful;
    }
    const FontPathElementFunctions *type = font->fpe != nullptr ? TypeOf(font->fpe) : nullptr;
    if (type == nullptr || type->LoadGlyphs == nullptr) {
        return FontStatusSuccessful;
    }
    return type->LoadGlyphs(client, font->libraryFont, 0, count, itemSize,
                            const_cast<std::uint8_t *>(data));
}

// Draws count characters with the GC's text operation; returns the x after them.
int DrawText(DrawableHeader *drawable, GCRecord *gc, bool twoByte, int x, int y, int count,
             const std::uint8_t *characters) {
    if (twoByte) {
        if (gc->ops->PolyText16 == nullptr) {
            return x;
        }
        std::vector<std::uint16_t> aligned(static_cast<std::size_t>(count));
        std::memcpy(aligned.data(), characters, aligned.size() * 2);
        return gc->ops->PolyText16(drawable, gc, x, y, count, aligned.data());
    }
    if (gc->ops->PolyText8 == nullptr) {
        return x;
    }
    return gc->ops->PolyText8(drawable, gc, x, y, count,
                              reinterpret_cast<const char *>(characters));
}

// What a text request copies into a scratch GC when it must sleep: everything its drawing
// reads, so that later changes to the client's GC do not reach the suspended text.
constexpr std::uint32_t kTextGCMask = GCFunction | GCPlaneMask | GCForeground | GCBackground |
                                      GCFillStyle | GCTile | GCStipple | GCTileStipXOrigin |
                                      GCTileStipYOrigin | GCFont | GCSubwindowMode | GCClipXOrigin |
                                      GCClipYOrigin | GCClipMask;

void FontClientDied(ClientPtr client, const FontRecord *font) {
    if (font == nullptr || font->fpe == nullptr) {
        return;
    }
    const FontPathElementFunctions *type = TypeOf(font->fpe);
    if (type != nullptr && type->ClientDied != nullptr) {
        type->ClientDied(client, font->fpe);
    }
}

// A scratch GC of the GC's depth holding the GC's drawing state, validated; null when none
// can be had.
GCRecord *TakeScratchCopy(DrawableHeader *drawable, GCRecord *gc) {
    GCRecord *scratch = GetScratchGC(gc->depth, gc->screen);
    if (scratch == nullptr) {
        return nullptr;
    }
    if (CopyGC(gc, scratch, kTextGCMask) != Success) {
        FreeScratchGC(scratch);
        return nullptr;
    }
    ValidateGC(drawable, scratch);
    return scratch;
}

void GiveScratchBack(GCRecord *scratch) {
    if (scratch->clientClipType != CT_NONE) {
        scratch->funcs->ChangeClip(scratch, CT_NONE, nullptr, 0);
    }
    FontRecord *font = scratch->font;
    scratch->font = nullptr;
    if (font != nullptr) {
        (void)CloseFont(font, 0);
    }
    FreeScratchGC(scratch);
}

// After a sleep the drawable is looked up again: one destroyed (or another under its id) is
// drawn on no more.
DrawableHeader *DrawableAfterSleep(ClientPtr client, DrawableHeader *drawable, XID id,
                                   const FontRecord *font) {
    if (drawable != nullptr &&
        static_cast<DrawableHeader *>(LookupIDByClass(id, RC_DRAWABLE)) != drawable) {
        FontClientDied(client, font);
        return nullptr;
    }
    return drawable;
}

// The font id of a font-change item, most significant byte first.
XID ItemFontId(const std::uint8_t *item) {
    return (XID{item[1]} << 24) | (XID{item[2]} << 16) | (XID{item[3]} << 8) | XID{item[4]};
}

// Loads the glyphs of a string when the font's element type asks for that (fonts from a
// server that sends glyphs on demand). A font status.
int LoadTextGlyphs(ClientPtr client, DrawableHeader *drawable, FontRecord *font, int count,
                   int itemSize, const std::uint8_t *characters) {
    if (drawable == nullptr || font == nullptr || count <= 0) {
        return FontStatusSuccessful;
    }
    return LoadGlyphsFor(client, font, static_cast<unsigned>(count), itemSize, characters);
}

void SendTextError(ClientPtr client, int requestCode, XID value, int error) {
    if (error != Success && client != serverClient) {
        SendErrorToClient(client, static_cast<unsigned>(requestCode), 0, value, error);
    }
}

// The state of a PolyText request. It lives on the stack until an element suspends the
// request; it is then copied to the heap with the items from the suspended string on, the GC's
// state is kept in a scratch GC, and the walk runs again from the work queue when the element
// wakes the client.
struct PolyTextClosure {
    ClientPtr client = nullptr;
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;        // the request's GC, the scratch GC after a sleep
    GCRecord *requestGC = nullptr; // the request's own GC
    const std::uint8_t *items = nullptr;
    const std::uint8_t *end = nullptr;
    std::vector<std::uint8_t> copy; // after a sleep: the items from the suspended string on
    std::vector<FontRecord *> held; // the fonts of the copy's font changes, one reference each
    std::size_t nextHeld = 0;
    int x = 0;
    int y = 0;
    int requestCode = 0;
    int itemSize = 1;
    XID drawableId = 0;
    int error = Success;
    XID errorValue = 0;
    bool slept = false;
};

bool PolyTextStep(ClientPtr client, void *data);

// Copies the closure to the heap with the items from the current one on, takes the scratch GC
// and puts the client to sleep. Null when any part fails (nothing is held then).
PolyTextClosure *StartPolyTextSleep(PolyTextClosure *closure) {
    auto *sleeping = new (std::nothrow) PolyTextClosure{};
    if (sleeping == nullptr) {
        return nullptr;
    }
    *sleeping = *closure;
    sleeping->copy.assign(closure->items, closure->end);
    sleeping->items = sleeping->copy.data();
    sleeping->end = sleeping->items + sleeping->copy.size();
    sleeping->gc = TakeScratchCopy(closure->drawable, closure->gc);
    if (sleeping->gc == nullptr) {
        delete sleeping;
        return nullptr;
    }
    sleeping->slept = true;
    if (!ClientSleep(sleeping->client, PolyTextStep, sleeping)) {
        GiveScratchBack(sleeping->gc);
        delete sleeping;
        return nullptr;
    }
    return sleeping;
}

// The rest of the items of a request that starts to sleep: only checked, and each font they
// name held until the walk runs again. At the end the request's GC takes the last font named,
// so that later requests on it see the font changes as done.
void CheckItemsBeforeSleep(PolyTextClosure *closure) {
    FontRecord *lastFont = nullptr;
    const std::uint8_t *item = closure->items;
    while (closure->end - item >= 3) {
        if (item[0] == 255) {
            if (closure->end - item < 5) {
                closure->error = BadLength;
                closure->end = item;
                break;
            }
            const XID fontId = ItemFontId(item);
            auto *font = static_cast<FontRecord *>(LookupIDByType(fontId, RT_FONT));
            if (font == nullptr) {
                closure->error = BadFont;
                closure->errorValue = fontId;
                closure->end = item;
                break;
            }
            ++font->refcnt;
            closure->held.push_back(font);
            lastFont = font;
            item += 5;
            continue;
        }
        const long length = 2 + static_cast<long>(item[0]) * closure->itemSize;
        if (closure->end - item < length) {
            closure->error = BadLength;
            closure->end = item;
            break;
        }
        item += length;
    }
    GCRecord *requestGC = closure->requestGC;
    if (lastFont != nullptr && lastFont != requestGC->font) {
        ChangeGCVal value{};
        value.ptr = lastFont;
        (void)ChangeGCWithPointers(requestGC, GCFont, &value, 1);
        ValidateGC(closure->drawable, requestGC);
    }
}

void FinishPolyText(PolyTextClosure *closure) {
    SendTextError(closure->client, closure->requestCode, closure->errorValue, closure->error);
    if (!closure->slept) {
        return;
    }
    ClientWakeup(closure->client);
    for (std::size_t i = closure->nextHeld; i < closure->held.size(); ++i) {
        (void)CloseFont(closure->held[i], 0);
    }
    GiveScratchBack(closure->gc);
    delete closure;
}

bool PolyTextStep(ClientPtr client, void *data) {
    auto *closure = static_cast<PolyTextClosure *>(data);
    if (client->clientGone) {
        FontClientDied(client, closure->gc->font);
        closure->error = Success;
        if (closure->slept) {
            FinishPolyText(closure);
        }
        return true;
    }
    if (closure->slept) {
        closure->drawable =
            DrawableAfterSleep(client, closure->drawable, closure->drawableId, closure->gc->font);
    }
    while (closure->end - closure->items >= 3) {
        const std::uint8_t *item = closure->items;
        if (item[0] == 255) {
            if (closure->end - item < 5) {
                closure->error = BadLength;
                break;
            }
            FontRecord *font = nullptr;
            if (closure->slept) {
                // The font the sleep held (its id may have been freed since).
                font = closure->held[closure->nextHeld++];
            } else {
                const XID fontId = ItemFontId(item);
                font = static_cast<FontRecord *>(LookupIDByType(fontId, RT_FONT));
                if (font == nullptr) {
                    closure->error = BadFont;
                    closure->errorValue = fontId;
                    break;
                }
            }
            if (font != closure->gc->font && closure->drawable != nullptr) {
                ChangeGCVal value{};
                value.ptr = font;
                (void)ChangeGCWithPointers(closure->gc, GCFont, &value, 1);
                ValidateGC(closure->drawable, closure->gc);
            }
            if (closure->slept) {
                (void)CloseFont(font, 0);
            }
            closure->items += 5;
            continue;
        }
        const int count = item[0];
        const int delta = static_cast<std::int8_t>(item[1]);
        if (closure->end - item < 2 + static_cast<long>(count) * closure->itemSize) {
            closure->error = BadLength;
            break;
        }
        const std::uint8_t *characters = item + 2;
        const int status = LoadTextGlyphs(client, closure->drawable, closure->gc->font, count,
                                          closure->itemSize, characters);
        if (status == FontStatusSuspended) {
            if (closure->slept) {
                return true; // woken too early: the element wakes the client again
            }
            PolyTextClosure *sleeping = StartPolyTextSleep(closure);
            if (sleeping == nullptr) {
                closure->error = BadAlloc;
                break;
            }
            CheckItemsBeforeSleep(sleeping);
            return true;
        }
        if (status != FontStatusSuccessful) {
            closure->error = FontStatusToXError(status);
            break;
        }
        closure->x += delta;
        if (count > 0 && closure->gc->font != nullptr && closure->drawable != nullptr) {
            closure->x = DrawText(closure->drawable, closure->gc, closure->itemSize == 2,
                                  closure->x, closure->y, count, characters);
        }
        closure->items += 2 + static_cast<std::ptrdiff_t>(count) * closure->itemSize;
    }
    FinishPolyText(closure);
    return true;
}

// The state of an ImageText request: on the stack, or on the heap with a copy of the
// characters and a scratch GC while the client sleeps.
struct ImageTextClosure {
    ClientPtr client = nullptr;
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    int count = 0;
    const std::uint8_t *characters = nullptr;
    std::vector<std::uint8_t> copy;
    int x = 0;
    int y = 0;
    int requestCode = 0;
    int itemSize = 1;
    XID drawableId = 0;
    bool slept = false;
};

void DrawImageText(const ImageTextClosure *closure) {
    DrawableHeader *drawable = closure->drawable;
    GCRecord *gc = closure->gc;
    if (closure->itemSize == 2) {
        if (gc->ops->ImageText16 != nullptr) {
            std::vector<std::uint16_t> aligned(static_cast<std::size_t>(closure->count));
            std::memcpy(aligned.data(), closure->characters, aligned.size() * 2);
            gc->ops->ImageText16(drawable, gc, closure->x, closure->y, closure->count,
                                 aligned.data());
        }
    } else if (gc->ops->ImageText8 != nullptr) {
        gc->ops->ImageText8(drawable, gc, closure->x, closure->y, closure->count,
                            reinterpret_cast<const char *>(closure->characters));
    }
}

void FinishImageText(ImageTextClosure *closure) {
    ClientWakeup(closure->client);
    GiveScratchBack(closure->gc);
    delete closure;
}

bool ImageTextStep(ClientPtr client, void *data) {
    auto *closure = static_cast<ImageTextClosure *>(data);
    if (client->clientGone) {
        FontClientDied(client, closure->gc->font);
        if (closure->slept) {
            FinishImageText(closure);
        }
        return true;
    }
    if (closure->slept) {
        closure->drawable =
            DrawableAfterSleep(client, closure->drawable, closure->drawableId, closure->gc->font);
    }
    const int status = LoadTextGlyphs(client, closure->drawable, closure->gc->font, closure->count,
                                      closure->itemSize, closure->characters);
    if (status == FontStatusSuspended) {
        if (closure->slept) {
            return true; // woken too early: the element wakes the client again
        }
        auto *sleeping = new (std::nothrow) ImageTextClosure{*closure};
        GCRecord *scratch =
            sleeping != nullptr ? TakeScratchCopy(closure->drawable, closure->gc) : nullptr;
        if (scratch == nullptr) {
            delete sleeping;
            SendTextError(client, closure->requestCode, 0, BadAlloc);
            return true;
        }
        sleeping->copy.assign(closure->characters,
                              closure->characters +
                                  static_cast<std::size_t>(closure->count) * closure->itemSize);
        sleeping->characters = sleeping->copy.data();
        sleeping->gc = scratch;
        sleeping->slept = true;
        if (!ClientSleep(client, ImageTextStep, sleeping)) {
            GiveScratchBack(scratch);
            delete sleeping;
            SendTextError(client, closure->requestCode, 0, BadAlloc);
        }
        return true;
    }
    if (status != FontStatusSuccessful) {
        SendTextError(client, closure->requestCode, 0, FontStatusToXError(status));
    } else if (closure->drawable != nullptr) {
        DrawImageText(closure);
    }
    if (closure->slept) {
        FinishImageText(closure);
    }
    return true;
}

} // namespace

int FontStatusToXError(int status) {
    switch (status) {
    case FontStatusSuccessful:
        return Success;
    case FontStatusAllocError:
    case FontStatusTempFileFailed:
        return BadAlloc;
    case FontStatusBadFontName:
    case FontStatusBadFontPath:
    case FontStatusNameAlias:
        return BadName;
    case FontStatusBadCharRange:
    case FontStatusBadFontFormat:
        return BadValue;
    default:
        return BadImplementation;
    }
}

int OpenFont(ClientPtr client, XID fontId, unsigned long flags, unsigned nameLength,
             const char *name) {
    if (nameLength == 0) {
        return BadName;
    }
    LibraryFont *cached =
        FindPatternCacheFont(fontPatternCache, name, static_cast<int>(nameLength));
    LibraryFont *nonCachable = nullptr;
    if (cached != nullptr) {
        FontRecord *font = WrapLibraryFont(cached);
        if (font != nullptr && font->refcnt > 0 && font->info.cachable) {
            // The reference comes first: a failed AddResource drops it again.
            ++font->refcnt;
            if (!AddResource(fontId, RT_FONT, font)) {
                return BadAlloc;
            }
            return Success;
        }
        nonCachable = cached;
    }
    auto *closure = new (std::nothrow) OpenFontClosure{};
    if (closure == nullptr) {
        return BadAlloc;
    }
    if (!closure->path.Take()) {
        delete closure;
        return BadAlloc;
    }
    closure->client = client;
    closure->flags = flags;
    closure->requestedName.assign(name, nameLength);
    closure->currentName = closure->requestedName;
    closure->fontId = fontId;
    closure->nonCachableFont = nonCachable;
    (void)OpenFontOnPath(client, closure);
    return Success;
}

int CloseFont(void *value, XID) {
    auto *font = static_cast<FontRecord *>(value);
    if (font == nullptr) {
        return Success;
    }
    if (--font->refcnt > 0) {
        return Success;
    }
    // Proxies holding the font's information lose it with the font.
    lbxCoreHooks.discardFontTag(font);
    if (font->info.cachable) {
        RemovePatternCacheFont(fontPatternCache, font->libraryFont);
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        if (screen->UnrealizeFont != nullptr) {
            (void)screen->UnrealizeFont(screen, font);
        }
    }
    if (font == defaultFont) {
        defaultFont = nullptr;
    }
    FontPathElement *element = font->fpe;
    LibraryFont *libraryFont = font->libraryFont;
    FreeFontRecord(font);
    if (element != nullptr) {
        const FontPathElementFunctions *type = TypeOf(element);
        if (type != nullptr && type->CloseElementFont != nullptr) {
            type->CloseElementFont(element, libraryFont);
        }
        ReleaseFontPathElement(element);
    }
    return Success;
}

std::uint64_t QueryFontCharacterCount(const FontRecord *font) {
    const CharMetrics &low = font->info.inkMinBounds;
    const CharMetrics &high = font->info.inkMaxBounds;
    if (low.leftSideBearing == high.leftSideBearing &&
        low.rightSideBearing == high.rightSideBearing && low.ascent == high.ascent &&
        low.descent == high.descent && low.characterWidth == high.characterWidth) {
        return 0;
    }
    const FontInfo &info = font->info;
    if (info.lastCol < info.firstCol || info.lastRow < info.firstRow) {
        return 0;
    }
    return std::uint64_t{info.lastCol - info.firstCol + 1u} *
           std::uint64_t{info.lastRow - info.firstRow + 1u};
}

void QueryFont(const FontRecord *font, std::uint8_t *reply, std::uint32_t characterCount) {
    // reply points past the 8-byte reply header, which the caller fills.
    using Reply = wire::xproto::QueryFontReply;
    constexpr std::size_t kHeader = offsetof(Reply, min_bounds);
    const FontInfo &info = font->info;
    Reply fields;
    FillFontInfo(fields, info);
    fields.char_infos_len = characterCount;
    std::memcpy(reply, reinterpret_cast<const std::uint8_t *>(&fields) + kHeader,
                Reply::kSize - kHeader);
    std::uint8_t *at = PutFontProperties(reply + (Reply::kSize - kHeader), info);
    if (characterCount == 0) {
        return;
    }
    const unsigned columns = info.lastCol - info.firstCol + 1u;
    std::vector<std::uint8_t> characters(2 * static_cast<std::size_t>(columns));
    std::vector<const CharMetrics *> metrics(columns);
    std::uint32_t written = 0;
    for (unsigned row = info.firstRow; row <= info.lastRow && written < characterCount; ++row) {
        for (unsigned i = 0; i < columns; ++i) {
            characters[2 * i] = static_cast<std::uint8_t>(row);
            characters[2 * i + 1] = static_cast<std::uint8_t>(info.firstCol + i);
        }
        unsigned long found = 0;
        (void)GetFontMetrics(font, columns, characters.data(), GlyphEncoding::TwoD16Bit, &found,
                             metrics.data());
        for (unsigned long i = 0; i < found && written < characterCount; ++i) {
            PutCharMetrics(at, *metrics[i]);
            at += sizeof(wire::xproto::CHARINFO);
            ++written;
        }
    }
    // Rows that gave fewer glyphs than asked leave zeroed records (the caller zeroed the reply).
}

bool OpenDefaultFont(const char *name) {
    const XID id = FakeClientID(0);
    if (OpenFont(serverClient, id, 31, static_cast<unsigned>(std::strlen(name)), name) != Success) {
        return false;
    }
    defaultFont = static_cast<FontRecord *>(LookupIDByType(id, RT_FONT));
    return defaultFont != nullptr;
}

int ListFonts(ClientPtr client, const std::uint8_t *pattern, unsigned length,
              unsigned maximumNames) {
    auto *closure = new (std::nothrow) ListFontsClosure{};
    if (closure == nullptr) {
        return BadAlloc;
    }
    closure->client = client;
    closure->names = MakeFontNameList(maximumNames < 100 ? maximumNames : 100);
    if (closure->names == nullptr || !closure->path.Take()) {
        delete closure;
        return BadAlloc;
    }
    closure->current.pattern.assign(reinterpret_cast<const char *>(pattern), length);
    closure->current.maximumNames = static_cast<int>(maximumNames);
    (void)ListFontsStep(client, closure);
    return Success;
}

int ListFontsWithInfo(ClientPtr client, const std::uint8_t *pattern, unsigned length,
                      unsigned maximumNames) {
    auto *closure = new (std::nothrow) ListFontsWithInfoClosure{};
    if (closure == nullptr) {
        return BadAlloc;
    }
    closure->client = client;
    closure->info = AllocLibraryFontInfo();
    if (closure->info == nullptr || !closure->path.Take()) {
        delete closure;
        return BadAlloc;
    }
    closure->current.pattern.assign(reinterpret_cast<const char *>(pattern), length);
    closure->current.maximumNames = static_cast<int>(maximumNames);
    (void)ListFontsWithInfoStep(client, closure);
    return Success;
}

FontRecord *LookupFontOrGCFont(ClientPtr client, XID id) {
    if (auto *font = static_cast<FontRecord *>(LookupIDByType(id, RT_FONT))) {
        return font;
    }
    if (auto *gc = static_cast<GCRecord *>(LookupIDByType(id, RT_GC))) {
        return gc->font;
    }
    client->errorValue = id;
    return nullptr;
}

int PolyText(ClientPtr client, DrawableHeader *drawable, GCRecord *gc, const std::uint8_t *items,
             const std::uint8_t *end, int x, int y, int requestCode, XID drawableId) {
    PolyTextClosure closure{};
    closure.client = client;
    closure.drawable = drawable;
    closure.gc = gc;
    closure.requestGC = gc;
    closure.items = items;
    closure.end = end;
    closure.x = x;
    closure.y = y;
    closure.requestCode = requestCode;
    closure.itemSize = requestCode == X_PolyText8 ? 1 : 2;
    closure.drawableId = drawableId;
    (void)PolyTextStep(client, &closure);
    return Success;
}

int ImageText(ClientPtr client, DrawableHeader *drawable, GCRecord *gc, int count,
              const std::uint8_t *characters, int x, int y, int requestCode, XID drawableId) {
    if (gc->font == nullptr || count <= 0) {
        return Success;
    }
    ImageTextClosure closure{};
    closure.client = client;
    closure.drawable = drawable;
    closure.gc = gc;
    closure.count = count;
    closure.characters = characters;
    closure.x = x;
    closure.y = y;
    closure.requestCode = requestCode;
    closure.itemSize = requestCode == X_ImageText8 ? 1 : 2;
    closure.drawableId = drawableId;
    (void)ImageTextStep(client, &closure);
    return Success;
}
