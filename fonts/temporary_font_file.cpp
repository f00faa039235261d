// Writing the temporary Windows font file and reading its SNF2 resource back.
#include "fonts/temporary_font_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFntHeader3 = 148;
constexpr std::size_t kFntHeader2 = 118;
constexpr std::size_t kDirectoryEntry = 114;
constexpr std::size_t kSnf2InfoSize = 84;
// Wider cells than this are not glyphs any X font the server opens could have.
constexpr int kWidestCell = 8192;
// Property counts and code ranges beyond these are not from a file this server wrote.
constexpr std::uint32_t kMostProperties = 65536;
constexpr LONG kLargestFile = 256 << 20;

void Put16(Bytes &b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes &b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void Append16(Bytes &b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(Bytes &b, std::uint32_t v) {
    Append16(b, v & 0xFFFF);
    Append16(b, v >> 16);
}
void AppendString(Bytes &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
void AppendMetrics(Bytes &b, const xCharInfo *m) {
    if (m == nullptr) {
        b.insert(b.end(), 12, 0);
        return;
    }
    Append16(b, static_cast<std::uint16_t>(m->leftSideBearing));
    Append16(b, static_cast<std::uint16_t>(m->rightSideBearing));
    Append16(b, static_cast<std::uint16_t>(m->characterWidth));
    Append16(b, static_cast<std::uint16_t>(m->ascent));
    Append16(b, static_cast<std::uint16_t>(m->descent));
    Append16(b, m->attributes);
}

std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
bool Fits(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t length) {
    return at <= b.size() && length <= b.size() - at;
}
xCharInfo GetMetrics(std::span<const std::uint8_t> b, std::size_t at) {
    xCharInfo m{};
    m.leftSideBearing = static_cast<INT16>(Get16(b, at));
    m.rightSideBearing = static_cast<INT16>(Get16(b, at + 2));
    m.characterWidth = static_cast<INT16>(Get16(b, at + 4));
    m.ascent = static_cast<INT16>(Get16(b, at + 6));
    m.descent = static_cast<INT16>(Get16(b, at + 8));
    m.attributes = static_cast<CARD16>(Get16(b, at + 10));
    return m;
}

std::uint32_t InfoFlags(const FontInfoRec &info) {
    return info.noOverlap | info.terminalFont << 1 | info.constantMetrics << 2 |
           info.constantWidth << 3 | info.inkInside << 4 | info.inkMetrics << 5 |
           info.allExist << 6 | info.drawDirection << 7 | info.cachable << 9 |
           info.anamorphic << 10;
}

void SetInfoFlags(FontInfoRec &info, std::uint32_t flags) {
    info.noOverlap = flags & 1;
    info.terminalFont = (flags >> 1) & 1;
    info.constantMetrics = (flags >> 2) & 1;
    info.constantWidth = (flags >> 3) & 1;
    info.inkInside = (flags >> 4) & 1;
    info.inkMetrics = (flags >> 5) & 1;
    info.allExist = (flags >> 6) & 1;
    info.drawDirection = (flags >> 7) & 3;
    info.cachable = (flags >> 9) & 1;
    info.anamorphic = (flags >> 10) & 1;
}

const char *AtomText(const TemporaryFontSource &font, long atom) {
    const char *name = font.atomName != nullptr ? font.atomName(atom) : nullptr;
    return name != nullptr ? name : "";
}

// The no-overlap flag: no glyph reaches left of its origin or right of its advance.
void ComputeNoOverlap(TemporaryFontSource &font) {
    FontInfoRec &info = *font.info;
    bool noOverlap = info.minbounds.leftSideBearing >= 0 &&
                     info.maxbounds.rightSideBearing <= info.maxbounds.characterWidth;
    for (const CharInfoRec *glyph : font.glyphs) {
        if (noOverlap && glyph != nullptr &&
            glyph->metrics.rightSideBearing > glyph->metrics.characterWidth) {
            noOverlap = false;
        }
    }
    info.noOverlap = noOverlap ? 1 : 0;
}

// The numbers the FNT header takes from the font's properties.
struct HeaderProperties {
    std::string copyright;
    long points = 0;
    long resolutionX = 75;
    long resolutionY = 75;
};

HeaderProperties ReadHeaderProperties(const TemporaryFontSource &font) {
    HeaderProperties found;
    const FontInfoRec &info = *font.info;
    for (int i = 0; i < info.nprops; ++i) {
        const FontPropRec &prop = info.props[i];
        bool isString = info.isStringProp != nullptr && info.isStringProp[i] != 0;
        std::string name = AtomText(font, prop.name);
        long number = isString ? std::atol(AtomText(font, prop.value)) : prop.value;
        if (name == "COPYRIGHT" && isString) {
            found.copyright = AtomText(font, prop.value);
        } else if (name == "POINT_SIZE") {
            found.points = number;
        } else if (name == "RESOLUTION_Y") {
            found.resolutionY = number;
        } else if (name == "RESOLUTION_X") {
            found.resolutionX = number;
        }
    }
    return found;
}

struct FontRow {
    std::string face;
    Bytes resource;  // the FNT resource
    Bytes directory; // its FONTDIR entry (114 bytes)
};

// The FNT resource of encoding row r.
int WriteFontRow(const TemporaryFontSource &font, const std::string &module, int r, int pixHeight,
                 const HeaderProperties &props, FontRow &out) {
    const FontInfoRec &info = *font.info;
    int fc = info.firstCol;
    int lc = info.lastCol;
    int columns = lc - fc + 1;
    int rowIndex = r - info.firstRow;
    bool oneByte = info.firstRow == 0 && info.lastRow == 0;
    out.face = module + "_" + std::to_string(r);

    // The default character's own glyph, when it is in this row.
    int defaultRow = oneByte ? 0 : info.defaultCh >> 8;
    int defaultCol = info.defaultCh & 0xFF;
    bool defaultHere = false;
    if ((!oneByte || info.defaultCh <= 0xFF) && defaultRow == r && defaultCol >= fc &&
        defaultCol <= lc) {
        defaultHere = font.glyphs[static_cast<std::size_t>(rowIndex * columns + defaultCol - fc)] !=
                      nullptr;
    }
    int first = fc;
    int last = lc;
    if (!defaultHere) {
        if (fc > 0) {
            first = fc - 1;
        } else if (lc < 255) {
            last = lc + 1;
        }
    }
    int count = last - first + 1;
    bool shift = info.noOverlap && info.minbounds.leftSideBearing >= 0;
    int maxAscent = info.maxbounds.ascent;

    std::vector<int> widths(static_cast<std::size_t>(count) + 1, 0);
    std::vector<std::uint32_t> columnAt(static_cast<std::size_t>(count) + 1, 0);
    Bytes bits;
    std::uint32_t column = 0;
    int largest = -1;
    int smallest = -1;
    int defaultIndex = static_cast<std::uint8_t>((info.defaultCh & 0xFF) - fc);
    int defaultGlyphIndex = -1;
    int firstMissing = -1;
    for (int i = 0; i < count; ++i) {
        int code = first + i;
        const CharInfoRec *glyph = nullptr;
        if (code >= fc && code <= lc) {
            glyph = font.glyphs[static_cast<std::size_t>(rowIndex * columns + code - fc)];
        }
        columnAt[static_cast<std::size_t>(i)] = column;
        if (glyph == nullptr) {
            if (firstMissing < 0) {
                firstMissing = i;
            }
            continue;
        }
        const xCharInfo &m = glyph->metrics;
        int inkWidth = m.rightSideBearing - m.leftSideBearing;
        int inkHeight = m.ascent + m.descent;
        int cellWidth = info.noOverlap ? m.characterWidth : inkWidth;
        if (cellWidth < 0 || cellWidth > kWidestCell) {
            return BadFontFormat;
        }
        widths[static_cast<std::size_t>(i)] = cellWidth;
        largest = std::max(largest, cellWidth);
        smallest = smallest < 0 ? cellWidth : std::min(smallest, cellWidth);
        if (font.defaultGlyph != nullptr && glyph == font.defaultGlyph) {
            if (defaultGlyphIndex >= 0) {
                columnAt[static_cast<std::size_t>(i)] =
                    columnAt[static_cast<std::size_t>(defaultGlyphIndex)];
                continue;
            }
            defaultGlyphIndex = i;
        }
        std::size_t cellColumns = (static_cast<std::size_t>(cellWidth) + 7) / 8;
        std::size_t base = bits.size();
        bits.resize(base + cellColumns * static_cast<std::size_t>(pixHeight), 0);
        column += static_cast<std::uint32_t>(cellColumns);
        if (glyph->bits == nullptr || inkWidth <= 0 || inkHeight <= 0) {
            continue;
        }
        // Rows of the ink box go to the cell from (maximum ascent - glyph ascent); whatever
        // falls outside the cell is cut.
        std::size_t rowBytes = (static_cast<std::size_t>(inkWidth) + 7) / 8;
        const auto *ink = reinterpret_cast<const std::uint8_t *>(glyph->bits);
        for (int y = 0; y < inkHeight; ++y) {
            int cellY = maxAscent - m.ascent + y;
            if (cellY < 0 || cellY >= pixHeight) {
                continue;
            }
            for (int x = 0; x < inkWidth; ++x) {
                int cellX = shift ? x + m.leftSideBearing : x;
                if (cellX < 0 || cellX >= cellWidth) {
                    continue;
                }
                if (((ink[static_cast<std::size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1) != 0) {
                    bits[base + static_cast<std::size_t>(cellX / 8) * pixHeight + cellY] |=
                        static_cast<std::uint8_t>(0x80 >> (cellX % 8));
                }
            }
        }
    }
    if (column == 0) {
        column = 2;
    }
    int maxWidth = std::max(largest, 0);
    int averageWidth = largest < 0 ? 0 : (largest + smallest) / 2;
    widths[static_cast<std::size_t>(count)] = maxWidth;
    columnAt[static_cast<std::size_t>(count)] = column;
    column += static_cast<std::uint32_t>((maxWidth + 7) / 8);
    if (defaultGlyphIndex >= 0) {
        defaultIndex = defaultGlyphIndex;
    } else if (firstMissing >= 0) {
        defaultIndex = firstMissing;
    }
    if (column % 2 != 0) {
        ++column;
    }
    if (column > 0xFFFF) {
        return BadFontFormat;
    }
    std::uint64_t bitmapBytes = static_cast<std::uint64_t>(column) * pixHeight;
    bits.resize(static_cast<std::size_t>(bitmapBytes), 0);

    auto layout = [&](bool v3, std::size_t &faceOffset, std::size_t &bitsOffset) {
        std::size_t header = v3 ? kFntHeader3 : kFntHeader2;
        std::size_t entry = v3 ? 6 : 4;
        faceOffset = header + entry * (static_cast<std::size_t>(count) + 1);
        bitsOffset = (faceOffset + out.face.size() + 1 + 3) / 4 * 4;
    };
    std::size_t faceOffset = 0;
    std::size_t bitsOffset = 0;
    layout(true, faceOffset, bitsOffset);
    bool v3 = bitsOffset + bitmapBytes >= 65536;
    if (!v3) {
        layout(false, faceOffset, bitsOffset);
    }
    if (bitsOffset + bitmapBytes > 0xFFFFFFFFu) {
        return BadFontFormat;
    }
    Bytes &res = out.resource;
    res.assign(bitsOffset, 0);
    Put16(res, 0, v3 ? 0x0300 : 0x0200);
    Put32(res, 2, static_cast<std::uint32_t>(bitsOffset + bitmapBytes));
    std::size_t copyright = props.copyright.size() <= 59 ? props.copyright.size() : 58;
    std::memcpy(res.data() + 6, props.copyright.data(), copyright);
    Put16(res, 66, 0);
    Put16(res, 68, static_cast<std::uint32_t>(props.points));
    Put16(res, 70, static_cast<std::uint32_t>(props.resolutionY));
    Put16(res, 72, static_cast<std::uint32_t>(props.resolutionX));
    Put16(res, 74, static_cast<std::uint32_t>(std::clamp(maxAscent, 0, pixHeight)));
    Put16(res, 83, 400);
    res[85] = 44;
    Put16(res, 86, 0);
    Put16(res, 88, static_cast<std::uint32_t>(pixHeight));
    res[90] = 0x52;
    Put16(res, 91, static_cast<std::uint32_t>(averageWidth));
    Put16(res, 93, static_cast<std::uint32_t>(maxWidth));
    res[95] = static_cast<std::uint8_t>(first);
    res[96] = static_cast<std::uint8_t>(last);
    res[97] = static_cast<std::uint8_t>(defaultIndex);
    res[98] = static_cast<std::uint8_t>(defaultIndex);
    Put16(res, 99, column);
    Put32(res, 105, static_cast<std::uint32_t>(faceOffset));
    Put32(res, 113, static_cast<std::uint32_t>(bitsOffset));
    if (v3) {
        Put32(res, 118, 2);
    }
    std::size_t table = v3 ? kFntHeader3 : kFntHeader2;
    for (int i = 0; i <= count; ++i) {
        std::size_t at = table + static_cast<std::size_t>(i) * (v3 ? 6 : 4);
        std::uint32_t offset = static_cast<std::uint32_t>(
            bitsOffset + static_cast<std::size_t>(columnAt[static_cast<std::size_t>(i)]) * pixHeight);
        Put16(res, at, static_cast<std::uint32_t>(widths[static_cast<std::size_t>(i)]));
        if (v3) {
            Put32(res, at + 2, offset);
        } else {
            Put16(res, at + 2, offset);
        }
    }
    std::memcpy(res.data() + faceOffset, out.face.c_str(), out.face.size() + 1);
    res.insert(res.end(), bits.begin(), bits.end());

    out.directory.assign(kDirectoryEntry, 0);
    std::memcpy(out.directory.data(), res.data(), 101);
    Put32(out.directory, 105, static_cast<std::uint32_t>(faceOffset));
    return Successful;
}

Bytes BuildSnf2(const TemporaryFontSource &font) {
    const FontInfoRec &info = *font.info;
    Bytes out;
    Append16(out, info.firstCol);
    Append16(out, info.lastCol);
    Append16(out, info.firstRow);
    Append16(out, info.lastRow);
    Append16(out, info.defaultCh);
    Append16(out, 0);
    Append32(out, InfoFlags(info));
    Append16(out, static_cast<std::uint16_t>(info.maxOverlap));
    Append16(out, 0);
    AppendMetrics(out, &info.maxbounds);
    AppendMetrics(out, &info.minbounds);
    AppendMetrics(out, &info.ink_maxbounds);
    AppendMetrics(out, &info.ink_minbounds);
    Append16(out, static_cast<std::uint16_t>(info.fontAscent));
    Append16(out, static_cast<std::uint16_t>(info.fontDescent));
    Append32(out, static_cast<std::uint32_t>(info.nprops));
    Append32(out, 0);
    Append32(out, 0);
    for (const CharInfoRec *glyph : font.glyphs) {
        AppendMetrics(out, glyph != nullptr ? &glyph->metrics : nullptr);
    }
    if (info.inkMetrics) {
        for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
            AppendMetrics(out, font.glyphs[i] != nullptr ? &font.inkMetrics[i] : nullptr);
        }
    }
    Bytes pool;
    Bytes records;
    for (int i = 0; i < info.nprops; ++i) {
        const FontPropRec &prop = info.props[i];
        bool isString = info.isStringProp != nullptr && info.isStringProp[i] != 0;
        Append32(records, static_cast<std::uint32_t>(pool.size()));
        AppendString(pool, AtomText(font, prop.name));
        if (isString) {
            Append32(records, static_cast<std::uint32_t>(pool.size()));
            AppendString(pool, AtomText(font, prop.value));
        } else {
            Append32(records, static_cast<std::uint32_t>(prop.value));
        }
    }
    out.insert(out.end(), records.begin(), records.end());
    for (int i = 0; i < info.nprops; ++i) {
        out.push_back(info.isStringProp != nullptr && info.isStringProp[i] != 0 ? 1 : 0);
    }
    pool.resize((pool.size() + 3) / 4 * 4, 0);
    Append32(out, static_cast<std::uint32_t>(pool.size()));
    out.insert(out.end(), pool.begin(), pool.end());
    return out;
}

void PadToUnit(Bytes &file, std::uint32_t unit) {
    file.resize((file.size() + unit - 1) / unit * unit, 0);
}

} // namespace

std::string TemporaryFontModuleName(const char *sourceName) {
    const char *base = sourceName;
    for (const char *p = sourceName; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    std::string name = base;
    long keep = static_cast<long>(name.size()) - 4;
    name = keep >= 0 && keep <= 8 ? name.substr(0, static_cast<std::size_t>(keep))
                                  : name.substr(0, 8);
    for (char &c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

std::uint64_t Snf2ResourceSize(const TemporaryFontSource &font) {
    const FontInfoRec &info = *font.info;
    std::uint64_t codes = static_cast<std::uint64_t>(info.lastCol - info.firstCol + 1) *
                          static_cast<std::uint64_t>(info.lastRow - info.firstRow + 1);
    std::uint64_t pool = 0;
    for (int i = 0; i < info.nprops; ++i) {
        pool += std::strlen(AtomText(font, info.props[i].name)) + 1;
        if (info.isStringProp != nullptr && info.isStringProp[i] != 0) {
            pool += std::strlen(AtomText(font, info.props[i].value)) + 1;
        }
    }
    pool = (pool + 3) / 4 * 4;
    return 88 + 12 * codes * (info.inkMetrics ? 2 : 1) +
           9 * static_cast<std::uint64_t>(info.nprops) + pool;
}

int WriteTemporaryFontFile(const char *sourceName, TemporaryFontSource &font, Bytes &file) {
    file.clear();
    if (font.info == nullptr) {
        return BadFontFormat;
    }
    FontInfoRec &info = *font.info;
    if (info.firstCol > info.lastCol || info.lastCol > 255 || info.firstRow > info.lastRow ||
        info.lastRow > 255 || info.nprops < 0 ||
        static_cast<std::uint32_t>(info.nprops) > kMostProperties ||
        (info.nprops > 0 && info.props == nullptr)) {
        return BadFontFormat;
    }
    int rows = info.lastRow - info.firstRow + 1;
    int columns = info.lastCol - info.firstCol + 1;
    std::size_t codes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (font.glyphs.size() != codes || (info.inkMetrics && font.inkMetrics.size() != codes)) {
        return BadFontFormat;
    }
    std::string module = TemporaryFontModuleName(sourceName);

    ComputeNoOverlap(font);
    int cellHeight = info.maxbounds.ascent + info.maxbounds.descent;
    int pixHeight = cellHeight;
    if (cellHeight < 4) {
        pixHeight = 4;
        info.noOverlap = 0;
    }
    HeaderProperties props = ReadHeaderProperties(font);
    std::vector<FontRow> fontRows(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        int status =
            WriteFontRow(font, module, info.firstRow + r, pixHeight, props, fontRows[r]);
        if (status != Successful) {
            return status;
        }
    }
    Bytes snf2 = BuildSnf2(font);

    std::size_t rcount = static_cast<std::size_t>(rows);
    std::string description = "FONTRES : " + module;
    std::size_t residentAt = 200 + 12 * rcount;
    std::size_t entryTableAt = residentAt + 1 + module.size() + 1;
    std::size_t nonResidentAt = entryTableAt + 2;
    std::size_t headersEnd = nonResidentAt + description.size() + 4;

    // The alignment shift: from an estimate of the file size, then as large as needed for
    // every offset and length in units to fit 16 bits.
    std::uint64_t estimate =
        headersEnd + Snf2ResourceSize(font) +
        rcount * (static_cast<std::uint64_t>(std::max(cellHeight, 0)) *
                      ((static_cast<std::uint64_t>(std::max<int>(info.maxbounds.characterWidth, 0)) + 7) / 8) *
                      static_cast<std::uint64_t>(columns) +
                  static_cast<std::uint64_t>(columns - 1) * 6 + 169);
    estimate += estimate / 10;
    static constexpr std::uint64_t kLimits[] = {0x4FFFF, 0x8FFFF, 0x10FFFF, 0x20FFFF,
                                                0x40FFFF, 0x80FFFF};
    std::uint32_t shift = 8;
    for (std::uint32_t i = 0; i < 6; ++i) {
        if (estimate <= kLimits[i]) {
            shift = 2 + i;
            break;
        }
    }
    for (;; ++shift) {
        if (shift > 15) {
            return BadFontFormat;
        }
        std::uint32_t unit = 1u << shift;
        std::uint64_t unitLimit = 0xFFFFull << shift;
        file.assign(headersEnd, 0);
        // Resident names: M and the module's ordinal; the entry table is the last two bytes.
        file[residentAt] = static_cast<std::uint8_t>(module.size());
        std::memcpy(file.data() + residentAt + 1, module.data(), module.size());
        file[nonResidentAt] = static_cast<std::uint8_t>(description.size());
        std::memcpy(file.data() + nonResidentAt + 1, description.data(), description.size());
        // The resource table.
        std::size_t table = 128;
        Put16(file, table, shift);
        bool fits = true;
        auto place = [&](const Bytes &resource, std::size_t entry, std::uint32_t flags,
                         std::uint32_t id) {
            PadToUnit(file, unit);
            std::uint64_t offset = file.size();
            file.insert(file.end(), resource.begin(), resource.end());
            PadToUnit(file, unit);
            std::uint64_t length = file.size() - offset;
            if (offset > unitLimit || length > unitLimit) {
                fits = false;
                return;
            }
            Put16(file, entry, static_cast<std::uint32_t>(offset >> shift));
            Put16(file, entry + 2, static_cast<std::uint32_t>(length >> shift));
            Put16(file, entry + 4, flags);
            Put16(file, entry + 6, id);
        };
        Bytes directory;
        Append16(directory, static_cast<std::uint32_t>(rows));
        for (std::size_t r = 0; r < rcount; ++r) {
            Append16(directory, static_cast<std::uint32_t>(r + 1));
            directory.insert(directory.end(), fontRows[r].directory.begin(),
                             fontRows[r].directory.end());
            AppendString(directory, fontRows[r].face);
        }
        Put16(file, table + 2, 0x8007);
        Put16(file, table + 4, 1);
        place(directory, table + 10, 0x0C50, static_cast<std::uint32_t>(58 + 12 * rcount));
        Put16(file, table + 22, 0x8008);
        Put16(file, table + 24, static_cast<std::uint32_t>(rows));
        for (std::size_t r = 0; r < rcount && fits; ++r) {
            place(fontRows[r].resource, table + 30 + 12 * r, 0x1C30,
                  static_cast<std::uint32_t>(0x8000 + r + 1));
        }
        Put16(file, table + 30 + 12 * rcount, static_cast<std::uint32_t>(66 + 12 * rcount));
        Put16(file, table + 32 + 12 * rcount, 1);
        if (fits) {
            place(snf2, table + 38 + 12 * rcount, 0x0C20, 0x8001);
        }
        if (!fits) {
            continue;
        }
        std::size_t names = table + 58 + 12 * rcount;
        file[names] = 7;
        std::memcpy(file.data() + names + 1, "FONTDIR", 7);
        file[names + 8] = 4;
        std::memcpy(file.data() + names + 9, "SNF2", 4);
        break;
    }

    std::uint64_t size = file.size();
    // DOS header.
    Put16(file, 0, 0x5A4D);
    Put16(file, 2, static_cast<std::uint32_t>(size % 512));
    Put16(file, 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(size / 512, 0xFFFF)));
    Put16(file, 8, 4);
    Put16(file, 12, 0xFFFF);
    Put16(file, 24, 0x40);
    Put32(file, 60, 64);
    // NE header.
    std::size_t ne = 64;
    Put16(file, ne + 0, 0x454E);
    file[ne + 2] = 5;
    file[ne + 3] = 1;
    Put16(file, ne + 4, static_cast<std::uint32_t>(entryTableAt - ne));
    Put16(file, ne + 6, 2);
    Put16(file, ne + 12, 0x8000);
    Put16(file, ne + 32, static_cast<std::uint32_t>(description.size() + 4));
    Put16(file, ne + 34, 64);
    Put16(file, ne + 36, 64);
    Put16(file, ne + 38, static_cast<std::uint32_t>(136 + 12 * rcount));
    Put16(file, ne + 40, static_cast<std::uint32_t>(entryTableAt - ne));
    Put16(file, ne + 42, static_cast<std::uint32_t>(entryTableAt - ne));
    Put32(file, ne + 44, static_cast<std::uint32_t>(nonResidentAt));
    Put16(file, ne + 50, shift);
    Put16(file, ne + 52, 3);
    file[ne + 54] = 2;
    Put16(file, ne + 62, 0x0300);
    return Successful;
}

int ParseSnf2Resource(std::span<const std::uint8_t> file, Snf2Font &font) {
    font = Snf2Font{};
    if (!Fits(file, 0, 64) || Get16(file, 0) != 0x5A4D) {
        return BadFontFormat;
    }
    std::uint64_t ne = Get32(file, 60);
    if (!Fits(file, ne, 64) || Get16(file, ne) != 0x454E) {
        return BadFontFormat;
    }
    std::uint64_t table = ne + Get16(file, ne + 36);
    if (!Fits(file, table, 30) || Get16(file, table + 2) != 0x8007) {
        return BadFontFormat;
    }
    std::uint32_t shift = Get16(file, table);
    if (shift > 15) {
        return BadFontFormat;
    }
    std::uint64_t directory = static_cast<std::uint64_t>(Get16(file, table + 10)) << shift;
    if (!Fits(file, directory, 2)) {
        return BadFontFormat;
    }
    std::uint64_t rows = Get16(file, directory);
    std::uint64_t snf2Entry = table + 38 + 12 * rows;
    std::uint64_t names = table + 58 + 12 * rows;
    if (!Fits(file, names, 1)) {
        return BadFontFormat;
    }
    std::uint64_t second = names + 1 + file[names];
    if (Get16(file, snf2Entry + 6) != 0x8001 || !Fits(file, second, 5) || file[second] != 4 ||
        std::memcmp(file.data() + second + 1, "SNF2", 4) != 0) {
        return BadFontFormat;
    }
    std::uint64_t offset = static_cast<std::uint64_t>(Get16(file, snf2Entry)) << shift;
    std::uint64_t length = static_cast<std::uint64_t>(Get16(file, snf2Entry + 2)) << shift;
    if (!Fits(file, offset, length) || length < kSnf2InfoSize + 4) {
        return BadFontFormat;
    }
    std::span<const std::uint8_t> r = file.subspan(offset, length);
    FontInfoRec &info = font.info;
    info.firstCol = static_cast<unsigned short>(Get16(r, 0));
    info.lastCol = static_cast<unsigned short>(Get16(r, 2));
    info.firstRow = static_cast<unsigned short>(Get16(r, 4));
    info.lastRow = static_cast<unsigned short>(Get16(r, 6));
    info.defaultCh = static_cast<unsigned short>(Get16(r, 8));
    SetInfoFlags(info, Get32(r, 12));
    info.maxOverlap = static_cast<short>(Get16(r, 16));
    info.maxbounds = GetMetrics(r, 20);
    info.minbounds = GetMetrics(r, 32);
    info.ink_maxbounds = GetMetrics(r, 44);
    info.ink_minbounds = GetMetrics(r, 56);
    info.fontAscent = static_cast<short>(Get16(r, 68));
    info.fontDescent = static_cast<short>(Get16(r, 70));
    std::uint32_t nprops = Get32(r, 72);
    if (info.firstCol > info.lastCol || info.lastCol > 255 || info.firstRow > info.lastRow ||
        info.lastRow > 255 || nprops > kMostProperties) {
        return BadFontFormat;
    }
    info.nprops = static_cast<int>(nprops);
    std::uint64_t codes = static_cast<std::uint64_t>(info.lastCol - info.firstCol + 1) *
                          (info.lastRow - info.firstRow + 1);
    std::uint64_t metricsBytes = 12 * codes * (info.inkMetrics ? 2 : 1);
    std::uint64_t at = kSnf2InfoSize;
    if (!Fits(r, at, metricsBytes + 9ull * nprops + 4)) {
        return BadFontFormat;
    }
    font.metrics.resize(codes);
    for (std::uint64_t i = 0; i < codes; ++i, at += 12) {
        font.metrics[i] = GetMetrics(r, at);
    }
    if (info.inkMetrics) {
        font.inkMetrics.resize(codes);
        for (std::uint64_t i = 0; i < codes; ++i, at += 12) {
            font.inkMetrics[i] = GetMetrics(r, at);
        }
    }
    std::uint64_t records = at;
    std::uint64_t flags = records + 8ull * nprops;
    std::uint64_t poolSizeAt = flags + nprops;
    std::uint64_t poolSize = Get32(r, poolSizeAt);
    std::uint64_t pool = poolSizeAt + 4;
    if (!Fits(r, pool, poolSize)) {
        return BadFontFormat;
    }
    auto poolString = [&](std::uint64_t where, std::string &out) {
        if (where >= poolSize) {
            return false;
        }
        const auto *start = reinterpret_cast<const char *>(r.data() + pool + where);
        std::size_t n = strnlen(start, poolSize - where);
        if (n == poolSize - where) {
            return false;
        }
        out.assign(start, n);
        return true;
    };
    font.properties.resize(nprops);
    for (std::uint32_t i = 0; i < nprops; ++i) {
        Snf2Property &prop = font.properties[i];
        std::uint32_t name = Get32(r, records + 8ull * i);
        std::uint32_t value = Get32(r, records + 8ull * i + 4);
        prop.isString = r[flags + i] != 0;
        if (!poolString(name, prop.name)) {
            return BadFontFormat;
        }
        if (prop.isString) {
            if (!poolString(value, prop.text)) {
                return BadFontFormat;
            }
        } else {
            prop.value = static_cast<std::int32_t>(value);
        }
    }
    return Successful;
}

int ReadSnf2Resource(const char *path, Snf2Font &font) {
    HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) {
        return BadFontName;
    }
    LONG size = _llseek(file, 0, FILE_END);
    if (size < 0 || size > kLargestFile || _llseek(file, 0, FILE_BEGIN) != 0) {
        _lclose(file);
        return BadFontFormat;
    }
    Bytes bytes(static_cast<std::size_t>(size));
    UINT read = _lread(file, bytes.data(), static_cast<UINT>(bytes.size()));
    _lclose(file);
    if (read != bytes.size()) {
        return BadFontFormat;
    }
    return ParseSnf2Resource(bytes, font);
}
