// The printer element type over the type that serves its directory.
#include "fonts/printer_element_type.h"

#include <cstring>
#include <map>
#include <type_traits>

#include "core/fonts/font_path.h"
#include "os/log.h"

namespace {

constexpr char kPrefix[] = "PRINTER:";
constexpr int kPrefixLength = sizeof kPrefix - 1;

extern const FontPathElementFunctions printerType;

// The type that serves the directory of each printer element, chosen at its initialisation.
std::map<const FontPathElement *, const FontPathElementFunctions *> directoryTypes;

// No client prints on a printer screen: this server has none.
bool ClientPrintsOnPrinter(void *, FontPathElement *) {
    return false;
}

// The element seen by the directory's type: named by its directory alone, for as long as the
// object lives.
class DirectoryView {
  public:
    explicit DirectoryView(FontPathElement *element)
        : element_(element), name_(element->name), length_(element->nameLength) {
        element->name += kPrefixLength;
        element->nameLength -= kPrefixLength;
    }
    ~DirectoryView() {
        element_->name = name_;
        element_->nameLength = length_;
    }
    DirectoryView(const DirectoryView &) = delete;
    DirectoryView &operator=(const DirectoryView &) = delete;

  private:
    FontPathElement *element_;
    char *name_;
    int length_;
};

const FontPathElementFunctions *DirectoryTypeFor(const char *directory) {
    for (int i = 0;; ++i) {
        const FontPathElementFunctions *type = FontPathElementType(i);
        if (type == nullptr) {
            return nullptr;
        }
        if (type != &printerType && type->NameCheck(directory) != 0) {
            return type;
        }
    }
}

int NameCheck(const char *name) {
    return std::strncmp(name, kPrefix, kPrefixLength) == 0 && name[kPrefixLength] == '/' ? 1
                                                                                          : 0;
}

int InitElement(FontPathElement *element) {
    const FontPathElementFunctions *type = DirectoryTypeFor(element->name + kPrefixLength);
    if (type == nullptr || type->InitElement == nullptr) {
        return FontStatusBadFontPath;
    }
    int status;
    {
        DirectoryView view(element);
        status = type->InitElement(element);
    }
    if (status == FontStatusSuccessful) {
        directoryTypes[element] = type;
    }
    return status;
}

int FreeElement(FontPathElement *element) {
    auto found = directoryTypes.find(element);
    if (found == directoryTypes.end()) {
        return FontStatusSuccessful;
    }
    const FontPathElementFunctions *type = found->second;
    directoryTypes.erase(found);
    if (type->FreeElement == nullptr) {
        return FontStatusSuccessful;
    }
    DirectoryView view(element);
    return type->FreeElement(element);
}

int ResetElement(FontPathElement *element) {
    auto found = directoryTypes.find(element);
    if (found == directoryTypes.end() || found->second->ResetElement == nullptr) {
        return FontStatusResetFailed;
    }
    DirectoryView view(element);
    return found->second->ResetElement(element);
}

const FontPathElementFunctions *DirectoryTypeOf(const FontPathElement *element) {
    auto found = directoryTypes.find(element);
    return found == directoryTypes.end() ? nullptr : found->second;
}

// Opens and listings first ask whether the client prints on the printer; the directory's own
// type answers those who do.
int OpenElementFont(void *client, FontPathElement *element, unsigned long flags,
                    const char *name, int nameLength, std::uint32_t format,
                    std::uint32_t formatMask, unsigned long fontId, LibraryFont **font,
                    char **aliasName, LibraryFont *nonCachableFont) {
    const FontPathElementFunctions *type = DirectoryTypeOf(element);
    if (type == nullptr || !ClientPrintsOnPrinter(client, element)) {
        return FontStatusBadFontName;
    }
    DirectoryView view(element);
    return type->OpenElementFont(client, element, flags, name, nameLength, format, formatMask,
                                 fontId, font, aliasName, nonCachableFont);
}

void CloseElementFont(FontPathElement *element, LibraryFont *font) {
    const FontPathElementFunctions *type = DirectoryTypeOf(element);
    if (type != nullptr && type->CloseElementFont != nullptr) {
        DirectoryView view(element);
        type->CloseElementFont(element, font);
    }
}

// A listing passed on to the directory's own type, in the directory's view: a bad font name
// where the type has no such entry or, for what starts a listing, where the client does not
// print on the printer.
template <typename... Args>
int PassListing(int (*FontPathElementFunctions::*entry)(void *, FontPathElement *, Args...),
                bool startsListing, void *client, FontPathElement *element,
                std::type_identity_t<Args>... args) {
    const FontPathElementFunctions *type = DirectoryTypeOf(element);
    if (type == nullptr || type->*entry == nullptr ||
        (startsListing && !ClientPrintsOnPrinter(client, element))) {
        return FontStatusBadFontName;
    }
    DirectoryView view(element);
    return (type->*entry)(client, element, args...);
}

int ListElementFonts(void *client, FontPathElement *element, const char *pattern, int length,
                     int maximumNames, FontNameList *names) {
    return PassListing(&FontPathElementFunctions::ListElementFonts, true, client, element, pattern,
                       length, maximumNames, names);
}

int StartListFontsWithInfo(void *client, FontPathElement *element, const char *pattern,
                           int length, int maximumNames, void **privateData) {
    return PassListing(&FontPathElementFunctions::StartListFontsWithInfo, true, client, element,
                       pattern, length, maximumNames, privateData);
}

int ListNextFontWithInfo(void *client, FontPathElement *element, char **name, int *nameLength,
                         LibraryFontInfo **info, int *remaining, void *privateData) {
    return PassListing(&FontPathElementFunctions::ListNextFontWithInfo, false, client, element,
                       name, nameLength, info, remaining, privateData);
}

int StartListFontsAndAliases(void *client, FontPathElement *element, const char *pattern,
                             int length, int maximumNames, void **privateData) {
    return PassListing(&FontPathElementFunctions::StartListFontsAndAliases, true, client, element,
                       pattern, length, maximumNames, privateData);
}

int ListNextFontOrAlias(void *client, FontPathElement *element, char **name, int *nameLength,
                        char **target, int *targetLength, void *privateData) {
    return PassListing(&FontPathElementFunctions::ListNextFontOrAlias, false, client, element, name,
                       nameLength, target, targetLength, privateData);
}

const FontPathElementFunctions printerType = {
    .version = 1,
    .NameCheck = NameCheck,
    .InitElement = InitElement,
    .FreeElement = FreeElement,
    .ResetElement = ResetElement,
    .OpenElementFont = OpenElementFont,
    .CloseElementFont = CloseElementFont,
    .ListElementFonts = ListElementFonts,
    .StartListFontsWithInfo = StartListFontsWithInfo,
    .ListNextFontWithInfo = ListNextFontWithInfo,
    .WakeupElement = nullptr,
    .ClientDied = nullptr,
    .LoadGlyphs = nullptr,
    .StartListFontsAndAliases = StartListFontsAndAliases,
    .ListNextFontOrAlias = ListNextFontOrAlias,
    .SetPathHook = nullptr,
};

} // namespace

void RegisterPrinterFpeFunctions() {
    if (RegisterFontPathElementType(&printerType) < 0) {
        LogPrintf("Unable to register the printer font element type\n");
    }
}
