// The wrapped element types of the font library and the registration of "(Windows Font)".
#include "fonts/converting_element_types.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>

#include "core/fonts/font_path.h"
#include "core/fonts/font_services.h"
#include "fonts/converted_font_reader.h"
#include "fonts/element_types.h"
#include "fonts/font_conversion.h"
#include "fonts/font_directory_entries.h"
#include "fonts/font_library.h"
#include "fonts/font_server_element.h"
#include "fonts/windows_font_data.h"
#include "fonts/windows_system_fonts.h"
#include "os/log.h"

#if defined(__SANITIZE_ADDRESS__)
#define TX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TX_LEAK_CHECKED 1
#endif
#endif
#ifdef TX_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct WrappedType {
    const FontPathElementFunctions *original = nullptr;
    FontPathElementFunctions table{};
};

// The library registers a handful of types (font files, built-ins, catalogues); the same
// tables come back every generation.
std::array<WrappedType, 16> wrappedTypes;
std::size_t wrappedCount = 0;

const FontPathElementFunctions *OriginalType(const FontPathElement *element) {
    const FontPathElementFunctions *type = FontPathElementType(element->type);
    for (std::size_t i = 0; i < wrappedCount; ++i) {
        if (&wrappedTypes[i].table == type) {
            return wrappedTypes[i].original;
        }
    }
    return type;
}

// CFG_NO_FONT_SCALING as read at the generation's registration: the second walk of an open
// takes the nearest bitmap size instead of scaling.
bool noFontScaling = false;

// The entries of font directories, read again when "fonts.dir" or the alias file changes.
struct CachedDirectory {
    bool read = false;
    long long dirTime = 0;
    std::string aliasFile; // the alias file name the entries were read with
    bool hasAlias = false;
    long long aliasTime = 0;
    bool readable = false;
    FontDirectoryEntries entries;
};
std::map<std::string, CachedDirectory> directories;

// The alias file name in use: a directory that lacks a file of this name switches it to the
// other one ("fonts.alias" or the short "fonts.ali"), and the choice carries over to the next
// directory and the next generation.
std::string aliasFileName = "fonts.alias";

// The file's modification time in the file system's own units (any value, negative ones
// included); false when the file does not exist.
bool ModificationTime(const std::string &path, long long &time) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    time = error ? 0 : static_cast<long long>(written.time_since_epoch().count());
    return !error;
}

// The cached record of the element's directory; null for an element that is no font
// directory (built-ins, catalogues) or one whose "fonts.dir" cannot be read.
const CachedDirectory *Directory(const FontPathElement *element) {
    std::string base(element->name, static_cast<std::size_t>(element->nameLength));
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    long long dirTime = 0;
    if (!ModificationTime(base + "fonts.dir", dirTime)) {
        return nullptr;
    }
    long long aliasTime = 0;
    bool hasAlias = ModificationTime(base + aliasFileName, aliasTime);
    if (!hasAlias) {
        aliasFileName = aliasFileName == "fonts.alias" ? "fonts.ali" : "fonts.alias";
        hasAlias = ModificationTime(base + aliasFileName, aliasTime);
    }
    CachedDirectory &cached = directories[base];
    if (!cached.read || cached.dirTime != dirTime || cached.aliasFile != aliasFileName ||
        cached.hasAlias != hasAlias || cached.aliasTime != aliasTime) {
        cached.read = true;
        cached.aliasFile = aliasFileName;
        cached.hasAlias = hasAlias;
        cached.dirTime = dirTime;
        cached.aliasTime = aliasTime;
        cached.readable = ReadFontDirectoryEntries(base, aliasFileName, cached.entries);
    }
    return cached.readable ? &cached : nullptr;
}

const FontDirectoryEntries *DirectoryEntries(const FontPathElement *element) {
    const CachedDirectory *cached = Directory(element);
    return cached != nullptr ? &cached->entries : nullptr;
}

// The Windows font files (".fon") a directory lists under names the pattern matches, as
// (name, path) pairs in the order of "fonts.dir", at most maximum of them. A file name that
// leaves the directory is passed over.
std::vector<std::pair<std::string, std::string>>
WindowsFontFiles(const FontPathElement *element, const char *pattern, int length, int maximum) {
    std::vector<std::pair<std::string, std::string>> found;
    const FontDirectoryEntries *entries = DirectoryEntries(element);
    if (entries == nullptr) {
        return found;
    }
    std::string base(element->name, static_cast<std::size_t>(element->nameLength));
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    for (const FontDirectoryEntry &entry : entries->fonts) {
        if (static_cast<int>(found.size()) >= maximum) {
            break;
        }
        const std::string &file = entry.fileName;
        const bool fon = file.size() > 4 && (file.compare(file.size() - 4, 4, ".fon") == 0 ||
                                             file.compare(file.size() - 4, 4, ".FON") == 0);
        if (!fon || file.find('/') != std::string::npos ||
            !MatchFontPattern(pattern, length, entry.fontName.c_str())) {
            continue;
        }
        found.emplace_back(entry.fontName, base + file);
    }
    return found;
}

// The aliases of a "fonts.ali" the library does not read whose names the pattern matches, as
// (alias, target) pairs in the file's order, at most maximum of them.
std::vector<std::pair<std::string, std::string>>
ShortFileAliases(const FontPathElement *element, const char *pattern, int length, int maximum) {
    std::vector<std::pair<std::string, std::string>> found;
    const CachedDirectory *directory = Directory(element);
    if (directory == nullptr || directory->aliasFile == "fonts.alias") {
        return found;
    }
    const FontDirectoryEntries &entries = directory->entries;
    for (std::size_t i = 0; i < entries.aliases.size() && i < entries.aliasTargets.size(); ++i) {
        if (static_cast<int>(found.size()) >= maximum) {
            break;
        }
        if (MatchFontPattern(pattern, length, entries.aliases[i].c_str())) {
            found.emplace_back(entries.aliases[i], entries.aliasTargets[i]);
        }
    }
    return found;
}

// A library type that cannot start an element may leave the plain record it had allocated for
// it behind (the catalogue type does, for a folder that does not exist); nothing refers to it,
// and the element is given up, so it is freed here.
int InitLibraryElement(FontPathElement *element) {
    const FontPathElementFunctions *original = OriginalType(element);
    element->devPrivate = nullptr;
    const int status = original->InitElement(element);
    if (status != FontStatusSuccessful && original != FontServerElementType()) {
        std::free(element->devPrivate);
        element->devPrivate = nullptr;
    }
    return status;
}

// Converts a font just opened; a font server's font is converted under the wait cursor, as it
// may be large and the user waits for the client that asked for it.
int ConvertOpenedFont(const FontPathElementFunctions *original, FontRec *font) {
    if (original != FontServerElementType()) {
        return ConvertToWindowsFont(font);
    }
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    const int status = ConvertToWindowsFont(font);
    SetCursor(previous);
    return status;
}

// The library's open of one name, the directory's Windows font files and the aliases of a
// "fonts.ali" the library does not read; a font opened is converted or not handed out
// (*conversionFailed then tells that the font was there).
int OpenOneName(void *client, FontPathElement *element, unsigned long flags, const char *name,
                int nameLength, std::uint32_t format, std::uint32_t formatMask,
                unsigned long fontId, LibraryFont **font, char **aliasName,
                LibraryFont *nonCachableFont, bool *conversionFailed) {
    *conversionFailed = false;
    const FontPathElementFunctions *original = OriginalType(element);
    int status = original->OpenElementFont(client, element, flags, name, nameLength, format,
                                           formatMask, fontId, font, aliasName, nonCachableFont);
    if (status == FontStatusBadFontName) {
        // Windows font files the directory lists are read by the server itself: they are
        // registered while open, and stay where they are.
        for (const auto &[fileFont, path] : WindowsFontFiles(element, name, nameLength, 1)) {
            FontRec *opened = nullptr;
            status = ReadConvertedFont(path.c_str(), &opened);
            if (status != Successful) {
                return status;
            }
            opened->fpe = reinterpret_cast<FontPathElementPtr>(element);
            *font = reinterpret_cast<LibraryFont *>(opened);
            return FontStatusSuccessful;
        }
    }
    if (status == FontStatusBadFontName) {
        const CachedDirectory *directory = Directory(element);
        if (directory != nullptr && directory->aliasFile != "fonts.alias") {
            if (const std::string *target = AliasTarget(directory->entries, name, nameLength)) {
                *aliasName = const_cast<char *>(target->c_str());
                return FontStatusNameAlias;
            }
        }
    }
    if (status != FontStatusSuccessful || *font == nullptr) {
        return status;
    }
    auto *opened = reinterpret_cast<FontRec *>(*font);
    int converted = ConvertOpenedFont(original, opened);
    if (converted != Successful) {
        // A font GDI cannot draw is not handed out; the font was opened for this request.
        if (opened->refcnt == 0 && original->CloseElementFont != nullptr) {
            original->CloseElementFont(element, *font);
        }
        *font = nullptr;
        *conversionFailed = true;
        return converted;
    }
    return FontStatusSuccessful;
}

int OpenAndConvert(void *client, FontPathElement *element, unsigned long flags, const char *name,
                   int nameLength, std::uint32_t format, std::uint32_t formatMask,
                   unsigned long fontId, LibraryFont **font, char **aliasName,
                   LibraryFont *nonCachableFont) {
    // The first walk of an open takes only what a directory stores as it is (its bitmap
    // sizes and aliases); scaling waits for the second walk, when no element, the Windows
    // fonts included, had the name. With scaling off the second walk takes the nearest size.
    const FontDirectoryEntries *entries = DirectoryEntries(element);
    bool scaling = false;
    std::string nearest;
    if (entries != nullptr) {
        if (!FontScalingAllowed()) {
            if (!ServedUnscaled(*entries, name, nameLength)) {
                return FontStatusBadFontName;
            }
        } else if (noFontScaling) {
            nearest = NearestBitmapName(*entries, name, nameLength);
            if (nearest.empty()) {
                return FontStatusBadFontName;
            }
            name = nearest.c_str();
            nameLength = static_cast<int>(nearest.size());
        } else {
            scaling = !ServedUnscaled(*entries, name, nameLength);
        }
    }
    bool conversionFailed = false;
    const int status = OpenOneName(client, element, flags, name, nameLength, format, formatMask,
                                   fontId, font, aliasName, nonCachableFont, &conversionFailed);
    if (!scaling || !conversionFailed) {
        return status;
    }
    // The scaled font was made but could not become a Windows font: the nearest stored size
    // stands in, opened as it is (a second attempt when the first fails).
    LogPrintf(" \n");
    nearest = NearestBitmapName(*entries, name, nameLength);
    if (nearest.empty()) {
        return FontStatusBadFontName;
    }
    int answer = FontStatusBadFontName;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *font = nullptr;
        answer = OpenOneName(client, element, flags, nearest.c_str(),
                             static_cast<int>(nearest.size()), format, formatMask, fontId, font,
                             aliasName, nonCachableFont, &conversionFailed);
        if (answer == FontStatusSuccessful) {
            break;
        }
    }
    return answer;
}

void CloseConverted(FontPathElement *element, LibraryFont *font) {
    auto *record = reinterpret_cast<FontRec *>(font);
    if (IsReadConvertedFont(record)) {
        UnloadConvertedFont(record);
        return;
    }
    ReleaseWindowsFontData(font);
    const FontPathElementFunctions *original = OriginalType(element);
    if (original->CloseElementFont != nullptr) {
        original->CloseElementFont(element, font);
    }
}

// Listings: the library's names, then the directory's Windows font files.
int ListWithWindowsFiles(void *client, FontPathElement *element, const char *pattern, int length,
                         int maximumNames, FontNameList *names) {
    const FontPathElementFunctions *original = OriginalType(element);
    const int before = names->nnames;
    const int status =
        original->ListElementFonts(client, element, pattern, length, maximumNames, names);
    if (status != FontStatusSuccessful) {
        return status;
    }
    int room = maximumNames - (names->nnames - before);
    for (const auto &[fileFont, path] : WindowsFontFiles(element, pattern, length, room)) {
        if (!AddFontNameListName(names, fileFont.c_str(), static_cast<int>(fileFont.size()))) {
            return FontStatusAllocError;
        }
    }
    room = maximumNames - (names->nnames - before);
    for (const auto &[alias, target] : ShortFileAliases(element, pattern, length, room)) {
        if (!AddFontNameListName(names, alias.c_str(), static_cast<int>(alias.size()))) {
            return FontStatusAllocError;
        }
    }
    return FontStatusSuccessful;
}

// The walk state of a listing: the library's own until it ends, then the Windows font files,
// then the aliases of a "fonts.ali".
struct WrappedListing {
    void *library = nullptr;
    bool libraryDone = false;
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t next = 0;
    std::vector<std::pair<std::string, std::string>> aliases; // (alias, target)
    std::size_t nextAlias = 0;
};

// The next "fonts.ali" alias of the listing as an alias answer (the core lists the target
// under the alias's name); false when none is left.
bool NextShortFileAlias(WrappedListing *listing, char **name, int *nameLength, char **target,
                        int *targetLength) {
    if (listing->nextAlias >= listing->aliases.size()) {
        return false;
    }
    const auto &[alias, aliasTarget] = listing->aliases[listing->nextAlias++];
    *name = const_cast<char *>(alias.c_str());
    *nameLength = static_cast<int>(alias.size());
    *target = const_cast<char *>(aliasTarget.c_str());
    *targetLength = static_cast<int>(aliasTarget.size());
    return true;
}

int StartWrappedListing(int status, void *library, FontPathElement *element, const char *pattern,
                        int length, int maximumNames, void **privateData) {
    auto files = WindowsFontFiles(element, pattern, length, maximumNames);
    auto aliases = ShortFileAliases(element, pattern, length, maximumNames);
    if (status != FontStatusSuccessful && files.empty() && aliases.empty()) {
        return status;
    }
    auto *listing = new (std::nothrow) WrappedListing{};
    if (listing == nullptr) {
        return FontStatusAllocError; // the library's walk is ended by the caller's next call
    }
    listing->library = library;
    listing->libraryDone = status != FontStatusSuccessful;
    listing->files = std::move(files);
    listing->aliases = std::move(aliases);
    *privateData = listing;
    return FontStatusSuccessful;
}

int StartAliasesListing(void *client, FontPathElement *element, const char *pattern, int length,
                        int maximumNames, void **privateData) {
    void *library = nullptr;
    const int status = OriginalType(element)->StartListFontsAndAliases(
        client, element, pattern, length, maximumNames, &library);
    return StartWrappedListing(status, library, element, pattern, length, maximumNames,
                               privateData);
}

int StartInfoListing(void *client, FontPathElement *element, const char *pattern, int length,
                     int maximumNames, void **privateData) {
    void *library = nullptr;
    const int status = OriginalType(element)->StartListFontsWithInfo(
        client, element, pattern, length, maximumNames, &library);
    return StartWrappedListing(status, library, element, pattern, length, maximumNames,
                               privateData);
}

int NextFontOrAlias(void *client, FontPathElement *element, char **name, int *nameLength,
                    char **target, int *targetLength, void *privateData) {
    auto *listing = static_cast<WrappedListing *>(privateData);
    if (!listing->libraryDone) {
        const int status = OriginalType(element)->ListNextFontOrAlias(
            client, element, name, nameLength, target, targetLength, listing->library);
        if (status != FontStatusBadFontName) {
            return status;
        }
        listing->libraryDone = true;
    }
    if (listing->next < listing->files.size()) {
        const std::string &found = listing->files[listing->next++].first;
        *name = const_cast<char *>(found.c_str());
        *nameLength = static_cast<int>(found.size());
        *target = nullptr;
        *targetLength = 0;
        return FontStatusSuccessful;
    }
    if (NextShortFileAlias(listing, name, nameLength, target, targetLength)) {
        return FontStatusNameAlias;
    }
    delete listing;
    return FontStatusBadFontName;
}

// The element type's own next font of a listing with information. Listing a scalable font with
// its information, the font library (2.0.6) callocs 96 bytes that it neither frees nor hands
// back: the information records it answers with are ours or an open font's, and nothing of its
// listing is ours to release. The leak checker of the sanitizer build is told to pass over what
// the library's call allocates (not our font server element's): the library's frames carry no
// symbols, and the checker's usual unwinding loses the stack inside it, so no suppression by
// name could match it.
int OriginalNextFontWithInfo(const FontPathElementFunctions *type, void *client,
                             FontPathElement *element, char **name, int *nameLength,
                             LibraryFontInfo **info, int *remaining, void *library) {
#ifdef TX_LEAK_CHECKED
    const bool fontLibrary = type != FontServerElementType();
    if (fontLibrary) {
        __lsan_disable();
    }
#endif
    const int status =
        type->ListNextFontWithInfo(client, element, name, nameLength, info, remaining, library);
#ifdef TX_LEAK_CHECKED
    if (fontLibrary) {
        __lsan_enable();
    }
#endif
    return status;
}

int NextFontWithInfo(void *client, FontPathElement *element, char **name, int *nameLength,
                     LibraryFontInfo **info, int *remaining, void *privateData) {
    auto *listing = static_cast<WrappedListing *>(privateData);
    if (!listing->libraryDone) {
        const int status =
            OriginalNextFontWithInfo(OriginalType(element), client, element, name, nameLength,
                                     info, remaining, listing->library);
        if (status != FontStatusBadFontName) {
            if (status == FontStatusSuccessful) {
                *remaining += static_cast<int>(listing->files.size() + listing->aliases.size());
            }
            return status;
        }
        listing->libraryDone = true;
    }
    while (listing->next < listing->files.size()) {
        const auto &[found, path] = listing->files[listing->next++];
        if (ReadConvertedFontInfo(path.c_str(), reinterpret_cast<FontInfoRec *>(*info)) !=
            Successful) {
            continue;
        }
        *name = const_cast<char *>(found.c_str());
        *nameLength = static_cast<int>(found.size());
        *remaining =
            static_cast<int>(listing->files.size() - listing->next + listing->aliases.size());
        return FontStatusSuccessful;
    }
    // An alias answer with information names the target; the core lists it under the alias.
    char *alias = nullptr;
    int aliasLength = 0;
    if (NextShortFileAlias(listing, &alias, &aliasLength, name, nameLength)) {
        *remaining = static_cast<int>(listing->aliases.size() - listing->nextAlias);
        return FontStatusNameAlias;
    }
    delete listing;
    return FontStatusBadFontName;
}

const FontPathElementFunctions *WrapLibraryElementType(const FontPathElementFunctions *type) {
    for (std::size_t i = 0; i < wrappedCount; ++i) {
        if (wrappedTypes[i].original == type) {
            return &wrappedTypes[i].table;
        }
    }
    if (wrappedCount == wrappedTypes.size() || type->OpenElementFont == nullptr) {
        return type;
    }
    WrappedType &wrapped = wrappedTypes[wrappedCount++];
    wrapped.original = type;
    wrapped.table = *type;
    wrapped.table.InitElement = InitLibraryElement;
    wrapped.table.OpenElementFont = OpenAndConvert;
    wrapped.table.CloseElementFont = CloseConverted;
    if (type->ListElementFonts != nullptr) {
        wrapped.table.ListElementFonts = ListWithWindowsFiles;
    }
    if (type->StartListFontsAndAliases != nullptr && type->ListNextFontOrAlias != nullptr) {
        wrapped.table.StartListFontsAndAliases = StartAliasesListing;
        wrapped.table.ListNextFontOrAlias = NextFontOrAlias;
    }
    if (type->StartListFontsWithInfo != nullptr && type->ListNextFontWithInfo != nullptr) {
        wrapped.table.StartListFontsWithInfo = StartInfoListing;
        wrapped.table.ListNextFontWithInfo = NextFontWithInfo;
    }
    return &wrapped.table;
}

void RegisterOwnElementTypes() {
    AllocateWindowsFontPrivateIndex();
    noFontScaling = GetPondInt(CFG_NO_FONT_SCALING) != 0;
    // Font servers: their fonts become Windows fonts like the library's.
    fontServerElementType =
        RegisterFontPathElementType(WrapLibraryElementType(FontServerElementType()));
    if (fontServerElementType < 0) {
        LogPrintf("Unable to register the font server element type\n");
    }
    if (RegisterFontPathElementType(WindowsFontElementType()) < 0) {
        LogPrintf("Unable to register the Windows font element type\n");
    }
}

} // namespace

void InstallWindowsFontElementTypes() {
    SetFontElementTypeHooks({WrapLibraryElementType, RegisterOwnElementTypes});
}
