// What a font directory's "fonts.dir" and "fonts.alias" name, read apart from the font library
// for the server's own open policy: which names the directory serves without scaling, and
// the bitmap size nearest to a requested one.
#pragma once

#include <string>
#include <vector>

struct FontDirectoryEntry {
    std::string fileName;
    std::string fontName; // in small letters
    bool scalable = false; // pixel size, point size and average width all 0
};

struct FontDirectoryEntries {
    std::vector<FontDirectoryEntry> fonts;
    std::vector<std::string> aliases;      // the alias names, in small letters
    std::vector<std::string> aliasTargets; // the name each alias stands for, as written
};

// Reads "fonts.dir" and the alias file of that name in the directory (a missing alias file is
// no error). False when "fonts.dir" cannot be read or is malformed.
[[nodiscard]] bool ReadFontDirectoryEntries(const std::string &directory,
                                            const std::string &aliasFileName,
                                            FontDirectoryEntries &entries);

// The target of the first alias the name matches (a pattern with '*' and '?', ignoring case);
// null when none does. The text lives as long as the entries.
[[nodiscard]] const std::string *AliasTarget(const FontDirectoryEntries &entries, const char *name,
                                             int length);

// True when an alias or an entry that is not scalable matches the name (a pattern with '*'
// and '?', ignoring case): the directory serves it as it is stored.
[[nodiscard]] bool ServedUnscaled(const FontDirectoryEntries &entries, const char *name,
                                  int length);

// The name of the unscaled entry nearest in pixel size to an XLFD name whose other fields it
// matches; empty when the name is no XLFD or nothing matches.
[[nodiscard]] std::string NearestBitmapName(const FontDirectoryEntries &entries,
                                            const char *name, int length);
