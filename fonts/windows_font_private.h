// The library fonts' private slot that holds their WindowsFontData (the font library's calls,
// kept in one file whose headers do not meet the Windows headers).
#pragma once

struct LibraryFont;

void AllocateWindowsFontPrivateIndexSlot();
[[nodiscard]] void *GetWindowsFontPrivate(const LibraryFont *font);
[[nodiscard]] bool SetWindowsFontPrivate(LibraryFont *font, void *data);
