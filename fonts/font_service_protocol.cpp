// Requests to and checked replies from a font server.
#include "fonts/font_service_protocol.h"

namespace font_service {

namespace {

// Reads big-endian fields from a byte range; any read past the end marks the reader failed
// and yields zeros, so a parser checks ok() once at the end.
class Reader {
  public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Card8() {
        if (!Has(1)) {
            return 0;
        }
        return data_[position_++];
    }
    std::uint16_t Card16() {
        if (!Has(2)) {
            return 0;
        }
        auto value = static_cast<std::uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
        position_ += 2;
        return value;
    }
    std::uint32_t Card32() {
        if (!Has(4)) {
            return 0;
        }
        std::uint32_t value = (std::uint32_t{data_[position_]} << 24) |
                              (std::uint32_t{data_[position_ + 1]} << 16) |
                              (std::uint32_t{data_[position_ + 2]} << 8) | data_[position_ + 3];
        position_ += 4;
        return value;
    }
    std::int16_t Int16() {
        return static_cast<std::int16_t>(Card16());
    }
    // A pointer to the next count bytes (null and failed when fewer remain).
    const std::uint8_t *Bytes(std::uint64_t count) {
        if (!Has(count)) {
            return nullptr;
        }
        const std::uint8_t *at = data_ + position_;
        position_ += static_cast<std::size_t>(count);
        return at;
    }
    void Skip(std::uint64_t count) {
        (void)Bytes(count);
    }
    [[nodiscard]] bool ok() const {
        return ok_;
    }
    [[nodiscard]] std::size_t remaining() const {
        return ok_ ? size_ - position_ : 0;
    }

  private:
    bool Has(std::uint64_t count) {
        if (!ok_ || count > size_ - position_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

void Put8(std::vector<std::uint8_t> &out, std::uint8_t value) {
    out.push_back(value);
}
void Put16(std::vector<std::uint8_t> &out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void Put32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value >> 16));
    Put16(out, static_cast<std::uint16_t>(value));
}
void PutBytes(std::vector<std::uint8_t> &out, const void *bytes, std::size_t count) {
    const auto *from = static_cast<const std::uint8_t *>(bytes);
    out.insert(out.end(), from, from + count);
}
// Starts a request with its opcode and data byte, the length left for EndRequest; its start.
std::size_t BeginRequest(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint8_t data) {
    const std::size_t start = out.size();
    Put8(out, opcode);
    Put8(out, data);
    Put16(out, 0);
    return start;
}
// Pads the request that starts at start to 4 bytes and writes its length (in 4-byte units).
void EndRequest(std::vector<std::uint8_t> &out, std::size_t start) {
    while ((out.size() - start) % 4 != 0) {
        out.push_back(0);
    }
    auto units = static_cast<std::uint16_t>((out.size() - start) / 4);
    out[start + 2] = static_cast<std::uint8_t>(units >> 8);
    out[start + 3] = static_cast<std::uint8_t>(units);
}

CharInfo ReadCharInfo(Reader &in) {
    CharInfo info;
    info.left = in.Int16();
    info.right = in.Int16();
    info.width = in.Int16();
    info.ascent = in.Int16();
    info.descent = in.Int16();
    info.attributes = in.Card16();
    return info;
}

// XFONTINFO: the fixed 40 bytes, then the property offsets and their data block. Every
// property's name and value must lie inside the block.
bool ReadFontInfo(Reader &in, FontInfo *info) {
    info->flags = in.Card32();
    info->firstRow = in.Card8();
    info->firstCol = in.Card8();
    info->lastRow = in.Card8();
    info->lastCol = in.Card8();
    info->drawDirection = in.Card8();
    in.Skip(1);
    const std::uint8_t high = in.Card8();
    info->defaultChar = static_cast<std::uint16_t>((high << 8) | in.Card8());
    info->minBounds = ReadCharInfo(in);
    info->maxBounds = ReadCharInfo(in);
    info->fontAscent = in.Int16();
    info->fontDescent = in.Int16();
    const std::uint32_t count = in.Card32();
    const std::uint32_t dataLength = in.Card32();
    if (!in.ok() || std::uint64_t{count} * 20 + dataLength > in.remaining()) {
        return false;
    }
    const std::uint8_t *offsets = in.Bytes(std::uint64_t{count} * 20);
    const std::uint8_t *block = in.Bytes(dataLength);
    if (!in.ok() || info->drawDirection > 1 || info->firstRow > info->lastRow ||
        info->firstCol > info->lastCol) {
        return false;
    }
    info->properties.clear();
    info->properties.reserve(count);
    Reader entries(offsets, std::size_t{count} * 20);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t namePosition = entries.Card32();
        const std::uint32_t nameLength = entries.Card32();
        const std::uint32_t valuePosition = entries.Card32();
        const std::uint32_t valueLength = entries.Card32();
        const std::uint8_t type = entries.Card8();
        entries.Skip(3);
        if (std::uint64_t{namePosition} + nameLength > dataLength || nameLength == 0 ||
            type > 2) {
            return false;
        }
        Property property;
        property.name.assign(reinterpret_cast<const char *>(block + namePosition), nameLength);
        if (type == 0) {
            if (std::uint64_t{valuePosition} + valueLength > dataLength) {
                return false;
            }
            property.isString = true;
            property.stringValue.assign(reinterpret_cast<const char *>(block + valuePosition),
                                        valueLength);
        } else {
            property.value = static_cast<std::int32_t>(valuePosition);
        }
        info->properties.push_back(std::move(property));
    }
    return entries.ok();
}

// The message's body after its 8-byte header.
Reader Body(const Message &m) {
    return Reader(m.bytes + 8, m.size - 8);
}

} // namespace

std::vector<std::uint8_t> ConnectionPrefix(const std::uint8_t *auth, std::size_t authSize) {
    std::vector<std::uint8_t> out;
    const std::size_t padded = (authSize + 3) / 4 * 4;
    Put8(out, 'B');
    Put8(out, authSize > 0 ? 1 : 0);
    Put16(out, 2);
    Put16(out, 0);
    Put16(out, static_cast<std::uint16_t>(padded / 4));
    PutBytes(out, auth, authSize);
    out.resize(8 + padded, 0);
    return out;
}

void AppendSetCatalogues(std::vector<std::uint8_t> &out, const std::vector<std::string> &names) {
    const std::size_t start =
        BeginRequest(out, kSetCatalogues, static_cast<std::uint8_t>(names.size()));
    for (const std::string &name : names) {
        Put8(out, static_cast<std::uint8_t>(name.size()));
        PutBytes(out, name.data(), name.size());
    }
    EndRequest(out, start);
}

void AppendSetResolution(std::vector<std::uint8_t> &out, const std::vector<Resolution> &list) {
    const std::size_t start =
        BeginRequest(out, kSetResolution, static_cast<std::uint8_t>(list.size()));
    for (const Resolution &r : list) {
        Put16(out, r.x);
        Put16(out, r.y);
        Put16(out, r.pointSize);
    }
    EndRequest(out, start);
}

void AppendListFonts(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint32_t maxNames,
                     const char *pattern, std::size_t length) {
    const std::size_t start = BeginRequest(out, opcode, 0);
    Put32(out, maxNames);
    Put16(out, static_cast<std::uint16_t>(length));
    Put16(out, 0);
    PutBytes(out, pattern, length);
    EndRequest(out, start);
}

void AppendOpenBitmapFont(std::vector<std::uint8_t> &out, std::uint32_t fontId,
                          const char *name, std::size_t length) {
    const std::size_t start = BeginRequest(out, kOpenBitmapFont, 0);
    Put32(out, fontId);
    Put32(out, kGlyphFormatMask);
    Put32(out, kGlyphFormat);
    Put8(out, static_cast<std::uint8_t>(length));
    PutBytes(out, name, length);
    EndRequest(out, start);
}

void AppendFontRequest(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint32_t fontId) {
    const std::size_t start = BeginRequest(out, opcode, 0);
    Put32(out, fontId);
    EndRequest(out, start);
}

void AppendRowQuery(std::vector<std::uint8_t> &out, std::uint8_t opcode, std::uint32_t fontId,
                    std::uint8_t row, std::uint8_t firstCol, std::uint8_t lastCol) {
    const std::size_t start = BeginRequest(out, opcode, 0); // a list of characters, not ranges
    Put32(out, fontId);
    if (opcode == kQueryXBitmaps16) {
        Put32(out, kGlyphFormat);
    }
    Put32(out, static_cast<std::uint32_t>(lastCol - firstCol + 1));
    for (unsigned column = firstCol; column <= lastCol; ++column) {
        Put8(out, row);
        Put8(out, static_cast<std::uint8_t>(column));
    }
    EndRequest(out, start);
}

Parse ParseConnectionSetup(const std::uint8_t *data, std::size_t size, std::size_t *consumed) {
    Reader in(data, size);
    const std::uint16_t status = in.Card16();
    in.Skip(4); // version
    in.Skip(2); // alternate count, authorization index
    const std::uint16_t alternateUnits = in.Card16();
    const std::uint16_t authUnits = in.Card16();
    if (!in.ok()) {
        return Parse::NeedMore;
    }
    in.Skip(std::uint64_t{alternateUnits} * 4 + std::uint64_t{authUnits} * 4);
    if (!in.ok()) {
        return Parse::NeedMore;
    }
    if (status != 0) {
        // Busy, Denied, or Continue (which would need authorization data the server has
        // none of): the connection is not accepted.
        return Parse::Refused;
    }
    const std::size_t headerSize = size - in.remaining();
    const std::uint32_t acceptUnits = in.Card32();
    if (!in.ok()) {
        return Parse::NeedMore;
    }
    if (acceptUnits < 3 || std::uint64_t{acceptUnits} * 4 > kMaximumMessage) {
        return Parse::Malformed;
    }
    const std::uint64_t total = headerSize + std::uint64_t{acceptUnits} * 4;
    if (total > size) {
        return Parse::NeedMore;
    }
    Reader accept(data + headerSize, static_cast<std::size_t>(total - headerSize));
    accept.Skip(6);
    const std::uint16_t vendorLength = accept.Card16();
    accept.Skip(4);
    accept.Skip(vendorLength);
    if (!accept.ok()) {
        return Parse::Malformed;
    }
    *consumed = static_cast<std::size_t>(total);
    return Parse::Done;
}

Parse NextMessage(const std::uint8_t *data, std::size_t size, Message *message) {
    if (size < 8) {
        return Parse::NeedMore;
    }
    Reader in(data, size);
    message->type = in.Card8();
    message->data1 = in.Card8();
    message->sequence = in.Card16();
    const std::uint64_t length = std::uint64_t{in.Card32()} * 4;
    if (length < 8 || length > kMaximumMessage) {
        return Parse::Malformed;
    }
    if (length > size) {
        return Parse::NeedMore;
    }
    message->bytes = data;
    message->size = static_cast<std::size_t>(length);
    return Parse::Done;
}

bool ParseOpenBitmapFontReply(const Message &m, OpenBitmapFontReply *reply) {
    Reader in = Body(m);
    in.Skip(4); // the other id: the new id stays valid either way
    reply->cachable = in.Card8() != 0;
    return in.ok();
}

bool ParseQueryXInfoReply(const Message &m, FontInfo *info) {
    Reader in = Body(m);
    return ReadFontInfo(in, info);
}

bool ParseQueryXExtentsReply(const Message &m, std::size_t expected,
                             std::vector<CharInfo> *extents) {
    Reader in = Body(m);
    const std::uint32_t count = in.Card32();
    if (!in.ok() || count != expected || std::uint64_t{count} * 12 > in.remaining()) {
        return false;
    }
    extents->clear();
    extents->reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        extents->push_back(ReadCharInfo(in));
    }
    return in.ok();
}

bool ParseQueryXBitmapsReply(const Message &m, BitmapsPart *part) {
    Reader in = Body(m);
    in.Skip(4); // replies-following hint: the offset count says when all arrived
    const std::uint32_t count = in.Card32();
    const std::uint32_t imageSize = in.Card32();
    if (!in.ok() || std::uint64_t{count} * 8 + imageSize > in.remaining()) {
        return false;
    }
    part->offsets.clear();
    part->offsets.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t position = in.Card32();
        const std::uint32_t length = in.Card32();
        if (std::uint64_t{position} + length > imageSize) {
            return false;
        }
        part->offsets.emplace_back(position, length);
    }
    part->images = in.Bytes(imageSize);
    part->imageSize = imageSize;
    return in.ok();
}

bool ParseListFontsReply(const Message &m, std::vector<std::string> *names) {
    Reader in = Body(m);
    in.Skip(4); // replies-following hint
    const std::uint32_t count = in.Card32();
    if (!in.ok() || count > in.remaining()) {
        return false; // every name takes at least its length byte
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t length = in.Card8();
        const std::uint8_t *name = in.Bytes(length);
        if (!in.ok()) {
            return false;
        }
        names->emplace_back(reinterpret_cast<const char *>(name), length);
    }
    return true;
}

bool ParseListFontsWithXInfoReply(const Message &m, FontWithInfo *entry) {
    entry->last = m.data1 == 0;
    if (entry->last) {
        return true;
    }
    Reader in = Body(m);
    entry->repliesHint = in.Card32();
    if (!ReadFontInfo(in, &entry->info)) {
        return false;
    }
    const std::uint8_t *name = in.Bytes(m.data1);
    if (!in.ok()) {
        return false;
    }
    entry->name.assign(reinterpret_cast<const char *>(name), m.data1);
    return true;
}

} // namespace font_service
