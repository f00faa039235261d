// The font service protocol as the server speaks it to font servers: the requests it sends
// (always most significant byte first) and the checked reading of what a font server sends
// back. A font server is a peer: every length, count and offset it sends is checked against
// the bytes that actually arrived before anything is taken from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace font_service {

constexpr std::uint8_t kReply = 0;
constexpr std::uint8_t kError = 1;
constexpr std::uint8_t kEvent = 2;

constexpr std::uint8_t kSetCatalogues = 4;
constexpr std::uint8_t kSetResolution = 11;
constexpr std::uint8_t kListFonts = 13;
constexpr std::uint8_t kListFontsWithXInfo = 14;
constexpr std::uint8_t kOpenBitmapFont = 15;
constexpr std::uint8_t kQueryXInfo = 16;
constexpr std::uint8_t kQueryXExtents16 = 18;
constexpr std::uint8_t kQueryXBitmaps16 = 20;
constexpr std::uint8_t kCloseFont = 21;

// Bytes most significant first, bits most significant first, minimal image rectangle, rows
// padded to 8 bits in 8-bit units; the mask gives all five aspects.
constexpr std::uint32_t kGlyphFormat = 0x3;
constexpr std::uint32_t kGlyphFormatMask = 0x1f;

// The largest message taken from a font server (a glyph reply of one row of big glyphs fits
// many times over); anything longer is treated as a lie.
constexpr std::uint64_t kMaximumMessage = 16u << 20;

struct CharInfo {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::int16_t width = 0;
    std::int16_t ascent = 0;
    std::int16_t descent = 0;
    std::uint16_t attributes = 0;
};

struct Property {
    std::string name;
    bool isString = false;
    std::string stringValue;
    std::int32_t value = 0; // the integer value of a number property
};

struct FontInfo {
    std::uint32_t flags = 0; // bit 0 all characters exist, bit 1 ink inside
    std::uint8_t firstRow = 0;
    std::uint8_t firstCol = 0;
    std::uint8_t lastRow = 0;
    std::uint8_t lastCol = 0;
    std::uint8_t drawDirection = 0;
    std::uint16_t defaultChar = 0; // row in the high byte
    CharInfo minBounds;
    CharInfo maxBounds;
    std::int16_t fontAscent = 0;
    std::int16_t fontDescent = 0;
    std::vector<Property> properties;
};

// ---- requests ----

// The connection prefix with one authorization block (sent as it is, padded to 4 bytes).
[[nodiscard]] std::vector<std::uint8_t> ConnectionPrefix(const std::uint8_t *auth,
                                                         std::size_t authSize);
void AppendSetCatalogues(std::vector<std::uint8_t> &out, const std::vector<std::string> &names);
struct Resolution {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t pointSize;
};
void AppendSetResolution(std::vector<std::uint8_t> &out, const std::vector<Resolution> &list);
// ListFonts or ListFontsWithXInfo; the pattern must be at most 65535 bytes.
void AppendListFonts(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint32_t maxNames,
                     const char *pattern, std::size_t length);
// The name must be at most 255 bytes.
void AppendOpenBitmapFont(std::vector<std::uint8_t> &out, std::uint32_t fontId,
                          const char *name, std::size_t length);
void AppendFontRequest(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint32_t fontId);
// QueryXExtents16 or QueryXBitmaps16 of the columns first..last of one row (no ranges).
void AppendRowQuery(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint32_t fontId,
                    std::uint8_t row, std::uint8_t firstCol, std::uint8_t lastCol);

// ---- what the font server sends ----

enum class Parse { NeedMore, Done, Refused, Malformed };

// The answer to the connection prefix. Done: *consumed bytes were the whole answer and the
// connection is accepted; Refused: the server said no (or asked for more authorization).
[[nodiscard]] Parse ParseConnectionSetup(const std::uint8_t *data, std::size_t size,
                                         std::size_t *consumed);

// One message after the setup: its 8-byte header says its type and total length. NeedMore
// until all of it arrived; Malformed for a length below the header or above the maximum.
struct Message {
    std::uint8_t type;
    std::uint8_t data1;
    std::uint16_t sequence;
    const std::uint8_t *bytes; // the whole message, header included
    std::size_t size;
};
[[nodiscard]] Parse NextMessage(const std::uint8_t *data, std::size_t size, Message *message);

// The replies. Each takes the whole message and answers false when it does not hold together.
struct OpenBitmapFontReply {
    bool cachable;
};
[[nodiscard]] bool ParseOpenBitmapFontReply(const Message &m, OpenBitmapFontReply *reply);
[[nodiscard]] bool ParseQueryXInfoReply(const Message &m, FontInfo *info);
// Exactly expected extents.
[[nodiscard]] bool ParseQueryXExtentsReply(const Message &m, std::size_t expected,
                                           std::vector<CharInfo> *extents);
// One part of the glyph images: offsets (position, length) into images, each checked to lie
// within the images.
struct BitmapsPart {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> offsets;
    const std::uint8_t *images;
    std::size_t imageSize;
};
[[nodiscard]] bool ParseQueryXBitmapsReply(const Message &m, BitmapsPart *part);
// The names of one ListFonts reply (each at most 255 bytes by its encoding).
[[nodiscard]] bool ParseListFontsReply(const Message &m, std::vector<std::string> *names);
// One reply of a ListFontsWithXInfo series: last is set by the final reply (name length 0).
struct FontWithInfo {
    bool last = false;
    std::uint32_t repliesHint = 0;
    std::string name;
    FontInfo info;
};
[[nodiscard]] bool ParseListFontsWithXInfoReply(const Message &m, FontWithInfo *entry);

} // namespace font_service
