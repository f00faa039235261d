// The font path: the ordered elements that font opens and listings walk, the table of element
// types with their fifteen operations, and setting, reading and freeing the path.
//
// Element types come from the font library (font directories, catalogues, built-ins) and from
// the fonts subsystem (the "(Windows Font)" element); each registers with
// RegisterFontPathElementType and the first type whose NameCheck accepts a name serves it.
//
// Like core/fonts/font.h, this header names no type of the font library's headers: the
// operation table has the library's layout (a version, then the fifteen operations in
// registration order) with the same argument sizes, so a table the library hands over is used
// as it stands.
#pragma once

#include <cstdint>

struct ClientRec;
struct FontRecord;
struct LibraryFont;
struct LibraryFontInfo;
struct FontNameList;

struct FontPathElement {
    int nameLength;
    char *name; // own copy, zero-terminated
    int type;   // index into the element types
    int refcount;
    void *devPrivate; // the element type's own data
};

// Font status codes of the element operations.
constexpr int FontStatusAllocError = 80;
constexpr int FontStatusStillWorking = 81;
constexpr int FontStatusNameAlias = 82;
constexpr int FontStatusBadFontName = 83;
constexpr int FontStatusSuspended = 84;
constexpr int FontStatusSuccessful = 85;
constexpr int FontStatusBadFontPath = 86;
constexpr int FontStatusBadCharRange = 87;
constexpr int FontStatusBadFontFormat = 88;
constexpr int FontStatusResetFailed = 89;
// Writing a temporary Windows font file failed.
constexpr int FontStatusTempFileFailed = 90;

// The operations of one element type. Clients are passed as untyped pointers (the core's
// ClientRec); flags and ids are the library's unsigned long.
struct FontPathElementFunctions {
    int version; // 1
    int (*NameCheck)(const char *name);
    int (*InitElement)(FontPathElement *element);
    int (*FreeElement)(FontPathElement *element);
    int (*ResetElement)(FontPathElement *element);
    int (*OpenElementFont)(void *client, FontPathElement *element, unsigned long flags,
                           const char *name, int nameLength, std::uint32_t format,
                           std::uint32_t formatMask, unsigned long fontId, LibraryFont **font,
                           char **aliasName, LibraryFont *nonCachableFont);
    void (*CloseElementFont)(FontPathElement *element, LibraryFont *font);
    int (*ListElementFonts)(void *client, FontPathElement *element, const char *pattern,
                            int length, int maximumNames, FontNameList *names);
    int (*StartListFontsWithInfo)(void *client, FontPathElement *element, const char *pattern,
                                  int length, int maximumNames, void **privateData);
    int (*ListNextFontWithInfo)(void *client, FontPathElement *element, char **name,
                                int *nameLength, LibraryFontInfo **info, int *remaining,
                                void *privateData);
    int (*WakeupElement)(FontPathElement *element);
    void (*ClientDied)(void *client, FontPathElement *element);
    int (*LoadGlyphs)(void *client, LibraryFont *font, int rangeFlag, unsigned count,
                      int itemSize, unsigned char *data);
    int (*StartListFontsAndAliases)(void *client, FontPathElement *element, const char *pattern,
                                    int length, int maximumNames, void **privateData);
    int (*ListNextFontOrAlias)(void *client, FontPathElement *element, char **name,
                               int *nameLength, char **target, int *targetLength,
                               void *privateData);
    void (*SetPathHook)();
};

// Adds an element type (the table must outlive the generation); returns its index, or -1 when
// the table of types cannot grow. Types registered earlier win a name.
[[nodiscard]] int RegisterFontPathElementType(const FontPathElementFunctions *functions);

// The font-server element type (-1: none registered); the second pass of a font open skips
// its elements.
extern int fontServerElementType;

// The registered type of an index (null when out of range).
[[nodiscard]] const FontPathElementFunctions *FontPathElementType(int type);

// Once per server generation: the pattern cache and the element types.
void InitFonts();
// At the end of a generation: the pattern cache, the path and the types.
void FreeFontPathAndTypes();

// Makes the counted names (a length byte, then the bytes, count times; size bytes in all) the
// path. Returns 0, BadValue or BadAlloc; on failure badIndex is the failing name and the old
// path stays.
[[nodiscard]] int SetFontPathElements(int count, const std::uint8_t *names, std::uint64_t size,
                                      int *badIndex);

// The work of SetFontPath: "(Windows Font)" moved to the end when the configuration asks for
// Windows fonts, backslashes made slashes, an empty list meaning the default path. Returns 0
// or an X error code.
[[nodiscard]] int SetFontPath(ClientRec *client, int count, const std::uint8_t *names,
                              std::uint64_t size, int *badIndex);

// The configured path, else the alternate configured path, else the given default (a
// comma-separated list). Returns 0 or the error of the first attempt.
[[nodiscard]] int SetDefaultFontPath(const char *defaultPath);

// The path as counted names (a length byte, then the bytes); count elements, totalLength the
// sum of the name lengths. The buffer belongs to the path code (valid until the next call).
[[nodiscard]] const std::uint8_t *GetFontPath(int *count, int *totalLength);

// The element name that stands for the fonts installed in Windows.
[[nodiscard]] const char *GetWindowsFontElementName();

// Every element of the path whose type tracks clients hears that the client is gone.
void NotifyFontElementsClientGone(ClientRec *client);

// The path's elements (fontPathElementCount of them), for the font walks.
extern FontPathElement **fontPathElements;
extern int fontPathElementCount;

// Element reference counting: Use adds one; Release drops one and frees the element (through
// its type's FreeElement) at 0.
void UseFontPathElement(FontPathElement *element);
void ReleaseFontPathElement(FontPathElement *element);
