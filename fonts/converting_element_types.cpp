// The wrapped element types of the font library and the registration of "(Windows Font)".
#include "fonts/converting_element_types.h"

#include <array>

#include "core/fonts/font_path.h"
#include "fonts/element_types.h"
#include "fonts/font_conversion.h"
#include "fonts/font_server_element.h"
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

int OpenAndConvert(void *client, FontPathElement *element, unsigned long flags, const char *name,
                   int nameLength, std::uint32_t format, std::uint32_t formatMask,
                   unsigned long fontId, LibraryFont **font, char **aliasName,
                   LibraryFont *nonCachableFont) {
    const FontPathElementFunctions *original = OriginalType(element);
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
