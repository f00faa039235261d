// Reading "fonts.dir" and "fonts.alias" for the open policy.
#include "fonts/font_directory_entries.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "fonts/windows_system_fonts.h"
#include "fonts/xlfd.h"

namespace {

std::string Lowered(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The fields of an XLFD name ([1] foundry ... [14] encoding); empty when it has not exactly
// fourteen dashes or does not start with one.
std::vector<std::string> XlfdFields(const std::string &name) {
    if (name.empty() || name[0] != '-') {
        return {};
    }
    std::vector<std::string> fields = DashFields(name);
    if (fields.size() != 15) {
        fields.clear();
    }
    return fields;
}

// A decimal field's value, or -1 for anything else (a wildcard, an empty field, a matrix).
long Number(const std::string &field) {
    if (field.empty() || field.size() > 6 || field.find_first_not_of("0123456789") !=
                                                 std::string::npos) {
        return -1;
    }
    return std::strtol(field.c_str(), nullptr, 10);
}

// The next token of an alias line: a run without blanks, or a quoted string.
bool NextToken(const std::string &line, std::size_t &at, std::string &token) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
    }
    if (at >= line.size()) {
        return false;
    }
    token.clear();
    if (line[at] == '"') {
        std::size_t end = line.find('"', at + 1);
        if (end == std::string::npos) {
            return false;
        }
        token = line.substr(at + 1, end - at - 1);
        at = end + 1;
        return true;
    }
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
        token.push_back(line[at++]);
    }
    return true;
}

} // namespace

bool ReadFontDirectoryEntries(const std::string &directory, const std::string &aliasFileName,
                              FontDirectoryEntries &entries) {
    entries = FontDirectoryEntries{};
    std::string base = directory;
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    std::ifstream dir(base + "fonts.dir");
    std::string line;
    if (!dir || !std::getline(dir, line)) {
        return false;
    }
    while (std::getline(dir, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) {
            continue;
        }
        std::size_t nameStart = line.find_first_not_of(" \t", blank);
        if (nameStart == std::string::npos) {
            continue;
        }
        FontDirectoryEntry entry;
        entry.fileName = line.substr(0, blank);
        entry.fontName = Lowered(line.substr(nameStart));
        std::vector<std::string> fields = XlfdFields(entry.fontName);
        entry.scalable = !fields.empty() && fields[7] == "0" && fields[8] == "0" &&
                         fields[12] == "0";
        entries.fonts.push_back(std::move(entry));
    }
    std::ifstream alias(base + aliasFileName);
    while (alias && std::getline(alias, line)) {
        std::size_t at = 0;
        std::string name;
        std::string target;
        if (line.empty() || line[0] == '!' || !NextToken(line, at, name) ||
            !NextToken(line, at, target) || name == "FILE_NAMES_ALIASES") {
            continue;
        }
        entries.aliases.push_back(Lowered(name));
        entries.aliasTargets.push_back(target);
    }
    return true;
}

const std::string *AliasTarget(const FontDirectoryEntries &entries, const char *name, int length) {
    std::string lowered = Lowered(std::string(name, static_cast<std::size_t>(length)));
    for (std::size_t i = 0; i < entries.aliases.size(); ++i) {
        if (MatchFontPattern(lowered.data(), length, entries.aliases[i].c_str())) {
            return &entries.aliasTargets[i];
        }
    }
    return nullptr;
}

bool ServedUnscaled(const FontDirectoryEntries &entries, const char *name, int length) {
    // An alias is matched by name as given; the library looks aliases up the same way.
    std::string lowered = Lowered(std::string(name, static_cast<std::size_t>(length)));
    for (const std::string &alias : entries.aliases) {
        if (MatchFontPattern(lowered.data(), length, alias.c_str())) {
            return true;
        }
    }
    for (const FontDirectoryEntry &entry : entries.fonts) {
        if (!entry.scalable && MatchFontPattern(lowered.data(), length, entry.fontName.c_str())) {
            return true;
        }
    }
    return false;
}

std::string NearestBitmapName(const FontDirectoryEntries &entries, const char *name,
                              int length) {
    std::vector<std::string> wanted =
        XlfdFields(Lowered(std::string(name, static_cast<std::size_t>(length))));
    if (wanted.empty()) {
        return {};
    }
    long pixels = Number(wanted[7]);
    if (pixels <= 0) {
        long points = Number(wanted[8]);
        long resolution = Number(wanted[10]);
        if (points > 0) {
            pixels = (points * (resolution > 0 ? resolution : 75) + 360) / 720;
        }
    }
    // The name with its size fields open: every size of the same face and encoding.
    std::string pattern;
    for (std::size_t i = 1; i < wanted.size(); ++i) {
        const bool size = i == 7 || i == 8 || i == 9 || i == 10 || i == 12;
        pattern += "-" + (size ? std::string("*") : wanted[i]);
    }
    std::string best;
    long bestDistance = std::numeric_limits<long>::max();
    for (const FontDirectoryEntry &entry : entries.fonts) {
        if (entry.scalable || !MatchFontPattern(pattern.data(), static_cast<int>(pattern.size()),
                                                entry.fontName.c_str())) {
            continue;
        }
        std::vector<std::string> fields = XlfdFields(entry.fontName);
        if (fields.empty()) {
            continue;
        }
        long size = Number(fields[7]);
        long distance = pixels > 0 && size >= 0 ? std::labs(size - pixels) : 0;
        if (distance < bestDistance) {
            best = entry.fontName;
            bestDistance = distance;
        }
    }
    return best;
}
