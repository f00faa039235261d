// NE module and FNT resource parsing for AddFontResourceA.
#include "platform/gdi/fon_file.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Little-endian reads; the caller has checked the bounds.
std::uint32_t U8(Bytes b, std::size_t at) {
    return b[at];
}
std::uint32_t U16(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t U32(Bytes b, std::size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

bool Fits(Bytes b, std::uint64_t at, std::uint64_t length) {
    return at <= b.size() && length <= b.size() - at;
}

constexpr std::size_t kHeader2 = 118;
constexpr std::size_t kHeader3 = 148;
constexpr std::uint32_t kFontType = 0x8008;

// The font of a FONT resource: its metrics and face, every glyph's place checked against the
// resource; with images the glyphs are decoded too. Null when malformed or not a raster font.
std::shared_ptr<RasterFont> ReadFnt(Bytes r, bool images) {
    if (!Fits(r, 0, kHeader2)) {
        return nullptr;
    }
    std::uint32_t version = U16(r, 0);
    if (version != 0x0200 && version != 0x0300) {
        return nullptr;
    }
    bool v3 = version == 0x0300;
    std::size_t headerSize = v3 ? kHeader3 : kHeader2;
    std::size_t entrySize = v3 ? 6 : 4;
    if (!Fits(r, 0, headerSize) || (U16(r, 66) & 1) != 0) {
        return nullptr; // truncated, or a vector font
    }
    auto font = std::make_shared<RasterFont>();
    TEXTMETRICA &tm = font->metrics;
    int pixHeight = static_cast<int>(U16(r, 88));
    int ascent = static_cast<int>(U16(r, 74));
    std::uint32_t first = U8(r, 95);
    std::uint32_t last = U8(r, 96);
    if (pixHeight == 0 || ascent > pixHeight || first > last) {
        return nullptr;
    }
    tm.tmHeight = pixHeight;
    tm.tmAscent = ascent;
    tm.tmDescent = pixHeight - ascent;
    tm.tmInternalLeading = static_cast<LONG>(U16(r, 76));
    tm.tmExternalLeading = static_cast<LONG>(U16(r, 78));
    tm.tmAveCharWidth = static_cast<LONG>(U16(r, 91));
    tm.tmMaxCharWidth = static_cast<LONG>(U16(r, 93));
    tm.tmWeight = static_cast<LONG>(U16(r, 83));
    tm.tmItalic = static_cast<BYTE>(U8(r, 80));
    tm.tmUnderlined = static_cast<BYTE>(U8(r, 81));
    tm.tmStruckOut = static_cast<BYTE>(U8(r, 82));
    tm.tmCharSet = static_cast<BYTE>(U8(r, 85));
    tm.tmPitchAndFamily = static_cast<BYTE>(U8(r, 90));
    tm.tmDigitizedAspectX = static_cast<LONG>(U16(r, 72));
    tm.tmDigitizedAspectY = static_cast<LONG>(U16(r, 70));
    tm.tmFirstChar = static_cast<BYTE>(first);
    tm.tmLastChar = static_cast<BYTE>(last);
    // The file's default and break characters count from the first character.
    tm.tmDefaultChar = static_cast<BYTE>(std::min<std::uint32_t>(first + U8(r, 97), 255));
    tm.tmBreakChar = static_cast<BYTE>(std::min<std::uint32_t>(first + U8(r, 98), 255));

    std::uint32_t faceOffset = U32(r, 105);
    if (faceOffset != 0 && faceOffset < r.size()) {
        const auto *start = reinterpret_cast<const char *>(r.data() + faceOffset);
        std::size_t length = strnlen(start, r.size() - faceOffset);
        if (length == r.size() - faceOffset) {
            return nullptr; // not terminated inside the resource
        }
        font->face.assign(start, length);
    }

    std::size_t count = last - first + 1;
    if (!Fits(r, headerSize, static_cast<std::uint64_t>(count + 1) * entrySize)) {
        return nullptr;
    }
    if (images) {
        font->glyphs.resize(count);
    }
    int maxWidth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = headerSize + i * entrySize;
        int width = static_cast<int>(U16(r, entry));
        std::uint32_t offset = v3 ? U32(r, entry + 2) : U16(r, entry + 2);
        std::uint64_t columns = (static_cast<std::uint64_t>(width) + 7) / 8;
        if (!Fits(r, offset, columns * static_cast<std::uint64_t>(pixHeight))) {
            return nullptr;
        }
        maxWidth = std::max(maxWidth, width);
        if (!images) {
            continue;
        }
        RasterGlyph &glyph = font->glyphs[i];
        glyph.advance = width;
        glyph.inkWidth = width;
        glyph.inkHeight = pixHeight;
        glyph.ink.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(pixHeight), 0);
        // Column-major bytes: column k holds pixels 8k to 8k + 7 of every row, top row first.
        for (int y = 0; y < pixHeight; ++y) {
            for (int x = 0; x < width; ++x) {
                std::size_t byte = offset + static_cast<std::size_t>(x / 8) * pixHeight + y;
                glyph.ink[static_cast<std::size_t>(y) * width + x] =
                    static_cast<std::uint8_t>((r[byte] >> (7 - x % 8)) & 1);
            }
        }
        BuildInkRows(glyph);
    }
    if (tm.tmMaxCharWidth < maxWidth) {
        tm.tmMaxCharWidth = maxWidth;
    }
    return font;
}

// The bytes [offset, offset + length) of a file; false when it no longer has them.
bool ReadFilePart(const std::string &path, std::uint64_t offset, std::uint64_t length,
                  std::vector<std::uint8_t> &bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == bytes.size();
}

} // namespace

RasterFontRef ReadFntResource(Bytes r) {
    return ReadFnt(r, true);
}

void RasterFont::ReadGlyphs() const {
    std::call_once(readOnce, [this] {
        std::vector<std::uint8_t> bytes;
        if (ReadFilePart(*source.path, source.offset, source.length, bytes)) {
            // Taken only from the same font: a file changed under its registration draws
            // nothing rather than another font's images.
            std::shared_ptr<RasterFont> read = ReadFnt(bytes, true);
            if (read != nullptr && read->face == face &&
                read->metrics.tmFirstChar == metrics.tmFirstChar &&
                read->metrics.tmLastChar == metrics.tmLastChar &&
                read->metrics.tmHeight == metrics.tmHeight) {
                glyphs = std::move(read->glyphs);
            }
        }
        glyphsRead.store(true, std::memory_order_release);
    });
}

std::vector<RasterFontRef> ReadFonFile(Bytes file, std::shared_ptr<const std::string> source) {
    std::vector<RasterFontRef> fonts;
    if (!Fits(file, 0, 64) || U16(file, 0) != 0x5A4D) {
        return fonts;
    }
    std::uint32_t ne = U32(file, 60);
    if (!Fits(file, ne, 64) || U16(file, ne) != 0x454E) {
        return fonts;
    }
    std::uint64_t table = static_cast<std::uint64_t>(ne) + U16(file, ne + 36);
    if (!Fits(file, table, 2)) {
        return fonts;
    }
    std::uint32_t shift = U16(file, table);
    if (shift > 16) {
        return fonts;
    }
    std::uint64_t at = table + 2;
    while (true) {
        if (!Fits(file, at, 2)) {
            return {};
        }
        std::uint32_t type = U16(file, at);
        if (type == 0) {
            break;
        }
        if (!Fits(file, at, 8)) {
            return {};
        }
        std::uint32_t count = U16(file, at + 2);
        at += 8;
        if (!Fits(file, at, static_cast<std::uint64_t>(count) * 12)) {
            return {};
        }
        for (std::uint32_t i = 0; i < count; ++i, at += 12) {
            if (type != kFontType) {
                continue;
            }
            std::uint64_t offset = static_cast<std::uint64_t>(U16(file, at)) << shift;
            std::uint64_t length = static_cast<std::uint64_t>(U16(file, at + 2)) << shift;
            if (offset >= file.size()) {
                return {};
            }
            // A last resource may end in padding the file leaves out.
            length = std::min<std::uint64_t>(length, file.size() - offset);
            std::shared_ptr<RasterFont> font =
                ReadFnt(file.subspan(offset, length), source == nullptr);
            if (font == nullptr) {
                return {};
            }
            if (source != nullptr) {
                font->source = {source, offset, length};
            }
            fonts.push_back(std::move(font));
        }
    }
    return fonts;
}

} // namespace platform
