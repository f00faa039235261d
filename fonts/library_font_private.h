// Private slots of library fonts for code outside fonts/ (the font library's own calls, kept
// where its headers are read).
#pragma once

struct LibraryFont;

// A new private index of the font library (indexes are the library's, for the process).
[[nodiscard]] int AllocateLibraryFontPrivateIndex();
// The slot's pointer, null when the font has none at that index.
[[nodiscard]] void *GetLibraryFontPrivate(const LibraryFont *font, int index);
// Sets the slot, growing the font's private array when it is too short; false when it cannot.
[[nodiscard]] bool SetLibraryFontPrivate(LibraryFont *font, int index, void *data);
