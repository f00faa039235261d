// The Windows side of an X font: the GDI font (or one GDI font per encoding row) that draws it,
// and the font file registered for it. Every font the server opens carries one, in the font
// library font's private slot: system fonts from the "(Windows Font)" element, and X bitmap
// fonts once they are converted into temporary Windows font files.
#pragma once

#include <cstdint>

#include <windows.h>

struct CharMetrics;
struct FontRecord;
struct LibraryFont;

// What a single-byte character draws with a font: the metrics of its glyph (null when it draws
// nothing) and the character whose glyph that is (the default character for a missing one).
struct ByteGlyph {
    const CharMetrics *metrics;
    std::uint8_t row;
    std::uint8_t column;
};

struct WindowsFontData {
    std::uint8_t singleFont = 0; // 1: font serves every character; 0: rowFonts
    HFONT font = nullptr;
    // One entry per encoding row, indexed by row minus firstRow; null for a row that has no
    // Windows font, or whose font is not made yet (WindowsRowFont makes it). Owned.
    HFONT *rowFonts = nullptr;
    int rowCount = 0;
    int firstRow = 0;
    // One byte per row: its font was looked for. Owned; null for fonts without rows.
    std::uint8_t *rowLooked = nullptr;
    char *fileName = nullptr; // the registered font file (owned); null for system fonts
    bool temporaryFile = false; // the server created the file: deleted at release
    // 256 entries, one per single-byte character, made by the text code at the font's first
    // single-byte string (a font's metrics never change once open). Owned; null until then.
    ByteGlyph *byteGlyphs = nullptr;
};

// Allocates the private slot; once per server generation, before any font opens. Also
// registers the generation's block handler that gives the memory of released fonts back to
// the system.
void AllocateWindowsFontPrivateIndex();

// The record of a library font (the font library's FontRec), or null.
[[nodiscard]] WindowsFontData *GetWindowsFontData(const LibraryFont *font);
// The record of a core font (the text operations' view), or null.
[[nodiscard]] WindowsFontData *WindowsFontDataOf(const FontRecord *font);
// Stores the record in the font's private slot; false when the slot cannot be had.
[[nodiscard]] bool SetWindowsFontData(LibraryFont *font, WindowsFontData *data);

// Gives a font of rows (singleFont 0) its rowCount rows from firstRow, none made yet: a row's
// GDI font is made when the row first draws, so an open font costs no GDI font for the rows
// it never draws. False when out of memory.
[[nodiscard]] bool PrepareWindowsRowFonts(WindowsFontData &data, int firstRow, int rowCount);
// The GDI font of an encoding row of a font of rows (null for one without), made from the
// registered file's face for the row the first time it is asked for.
[[nodiscard]] HFONT WindowsRowFont(const WindowsFontData &data, int row);

// Asks for the heap's free pages to go back to the system when the server waits (at most once
// a second for this): converting a font takes megabytes for a moment (the file's image, the
// glyph tables), which the heap would otherwise keep resident.
void ReleaseConversionMemory();

// Takes the GDI fonts out of every cached device context, deletes them, unregisters the font
// file (deleting it when the server made it) and frees the record. Accepts null.
void FreeWindowsFontData(WindowsFontData *data);
// The same for the record of a font, which loses it.
void ReleaseWindowsFontData(LibraryFont *font);
