// The wrapped element types of the font library and the registration of "(Windows Font)".
#include "fonts/converting_element_types.h"

#include <array>
#include <map>
#include <string>

#include <qlmcfg.h>
#include <sys/stat.h>

#include "core/fonts/font_services.h"
#include "core/fonts/font_path.h"
#include "fonts/element_types.h"
#include "fonts/font_directory_entries.h"
#include "fonts/font_conversion.h"
#include "fonts/windows_font_data.h"
#include "fonts/windows_system_fonts.h"
#include "os/log.h"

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

// The entries of font directories, read again when "fonts.dir" or "fonts.alias" changes.
struct CachedDirectory {
    long long dirTime = -1;
    long long aliasTime = -1;
    bool readable = false;
    FontDirectoryEntries entries;
};
std::map<std::string, CachedDirectory> directories;

long long ModificationTime(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// The entries of the element's directory; null for an element that is no font directory
// (built-ins, catalogues).
const FontDirectoryEntries *DirectoryEntries(const FontPathElement *element) {
    std::string base(element->name, static_cast<std::size_t>(element->nameLength));
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    const long long dirTime = ModificationTime(base + "fonts.dir");
    const long long aliasTime = ModificationTime(base + "fonts.alias");
    if (dirTime < 0) {
        return nullptr;
    }
    CachedDirectory &cached = directories[base];
    if (cached.dirTime != dirTime || cached.aliasTime != aliasTime) {
        cached.dirTime = dirTime;
        cached.aliasTime = aliasTime;
        cached.readable = ReadFontDirectoryEntries(base, cached.entries);
    }
    return cached.readable ? &cached.entries : nullptr;
}

int OpenAndConvert(void *client, FontPathElement *element, unsigned long flags, const char *name,
                   int nameLength, std::uint32_t format, std::uint32_t formatMask,
                   unsigned long fontId, LibraryFont **font, char **aliasName,
                   LibraryFont *nonCachableFont) {
    const FontPathElementFunctions *original = OriginalType(element);
    // The first walk of an open takes only what a directory stores as it is (its bitmap
    // sizes and aliases); scaling waits for the second walk, when no element, the Windows
    // fonts included, had the name. With scaling off the second walk takes the nearest size.
    std::string nearest;
    if (const FontDirectoryEntries *entries = DirectoryEntries(element)) {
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
        }
    }
    int status = original->OpenElementFont(client, element, flags, name, nameLength, format,
                                           formatMask, fontId, font, aliasName, nonCachableFont);
    if (status != FontStatusSuccessful || *font == nullptr) {
        return status;
    }
    auto *opened = reinterpret_cast<FontRec *>(*font);
    int converted = ConvertToWindowsFont(opened);
    if (converted != Successful) {
        // A font GDI cannot draw is not handed out; the font was opened for this request.
        if (opened->refcnt == 0 && original->CloseElementFont != nullptr) {
            original->CloseElementFont(element, *font);
        }
        *font = nullptr;
        return converted;
    }
    return FontStatusSuccessful;
}

void CloseConverted(FontPathElement *element, LibraryFont *font) {
    ReleaseWindowsFontData(font);
    const FontPathElementFunctions *original = OriginalType(element);
    if (original->CloseElementFont != nullptr) {
        original->CloseElementFont(element, font);
    }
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
    wrapped.table.OpenElementFont = OpenAndConvert;
    wrapped.table.CloseElementFont = CloseConverted;
    return &wrapped.table;
}

void RegisterOwnElementTypes() {
    AllocateWindowsFontPrivateIndex();
    noFontScaling = GetPondInt(CFG_NO_FONT_SCALING) != 0;
    if (RegisterFontPathElementType(WindowsFontElementType()) < 0) {
        LogPrintf("Unable to register the Windows font element type\n");
    }
}

} // namespace

void InstallWindowsFontElementTypes() {
    SetFontElementTypeHooks({WrapLibraryElementType, RegisterOwnElementTypes});
}
