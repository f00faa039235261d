#include "lbx/options.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "lbx/fax.h"
#include "lbx/stream_compression.h"

namespace {

constexpr int LBX_OPT_DELTA_PROXY = 0;
constexpr int LBX_OPT_DELTA_SERVER = 1;
constexpr int LBX_OPT_STREAM_COMP = 2;
constexpr int LBX_OPT_BITMAP_COMP = 3;
constexpr int LBX_OPT_PIXMAP_COMP = 4;
constexpr int LBX_OPT_MSG_COMP = 5;
constexpr int LBX_OPT_USE_TAGS = 6;
constexpr int LBX_OPT_CMAP_ALL = 7;

constexpr int DefaultDeltaEntries = 16;
constexpr int DefaultDeltaMaxLength = 64;
constexpr int MinimumDeltaUnits = 8; // a cache holds messages of at least 32 bytes

constexpr char ColormapMethodName[] = "XC-CMAP";

// A cursor over option data: every read is checked against what is left.
struct OptionReader {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;

    [[nodiscard]] std::size_t Left() const { return data.size() - position; }
    [[nodiscard]] bool Byte(std::uint8_t *out) {
        if (Left() < 1) {
            return false;
        }
        *out = data[position++];
        return true;
    }
    [[nodiscard]] bool Bytes(std::size_t count, const std::uint8_t **out) {
        if (Left() < count) {
            return false;
        }
        *out = data.data() + position;
        position += count;
        return true;
    }
    // A method name: its length byte, then its bytes.
    [[nodiscard]] bool Name(std::uint8_t *length, const std::uint8_t **name) {
        return Byte(length) && Bytes(*length, name);
    }
};

// Reply data of one option, written within its room.
struct ReplyWriter {
    std::span<std::uint8_t> room;
    std::size_t written = 0;

    [[nodiscard]] bool Byte(std::uint8_t value) {
        if (written >= room.size()) {
            return false;
        }
        room[written++] = value;
        return true;
    }
};

// An option or parameter-block length: one byte, or when that byte is 0 the long form
// ((256 + b1) x 256) | b2 with a 3-byte length field. The length counts the header.
bool ReadLength(OptionReader &reader, std::uint64_t *length, int *headerBytes) {
    std::uint8_t first = 0;
    if (!reader.Byte(&first)) {
        return false;
    }
    if (first != 0) {
        *length = first;
        *headerBytes = 1;
        return true;
    }
    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;
    if (!reader.Byte(&b1) || !reader.Byte(&b2)) {
        return false;
    }
    *length = ((256 + std::uint64_t{b1}) * 256) | b2;
    *headerBytes = 3;
    return true;
}

int ParseDeltaParams(int *entries, int *maximumLength, std::span<const std::uint8_t> data,
                     ReplyWriter &reply) {
    if (data.size() < 6) {
        return -1;
    }
    const int units = data[5];
    if (units != 0 && units < MinimumDeltaUnits) {
        return -1;
    }
    const int count = units == 0 ? 0 : data[2];
    if (!reply.Byte(static_cast<std::uint8_t>(count)) ||
        !reply.Byte(static_cast<std::uint8_t>(units))) {
        return -1;
    }
    *entries = count;
    *maximumLength = units * 4;
    return 2;
}

int ParseDeltaProxy(LbxOptions *options, std::span<const std::uint8_t> data, ReplyWriter &reply) {
    return ParseDeltaParams(&options->proxyDeltaN, &options->proxyDeltaMaxLen, data, reply);
}

int ParseDeltaServer(LbxOptions *options, std::span<const std::uint8_t> data, ReplyWriter &reply) {
    return ParseDeltaParams(&options->serverDeltaN, &options->serverDeltaMaxLen, data, reply);
}

// Reads the count of offered methods and each one's name, handing each(position, nameLength,
// name) the name with the reader at what follows it. each answers -1 (bad data), 0 (go on) or
// 1 (done); the result is -1 when the data ends early, else the first non-zero answer, else 0.
template <typename Each> int ForEachOfferedName(OptionReader &reader, Each each) {
    std::uint8_t offered = 0;
    if (!reader.Byte(&offered)) {
        return -1;
    }
    for (int position = 0; position < offered; ++position) {
        std::uint8_t nameLength = 0;
        const std::uint8_t *name = nullptr;
        if (!reader.Name(&nameLength, &name)) {
            return -1;
        }
        if (const int answer = each(position, nameLength, name); answer != 0) {
            return answer;
        }
    }
    return 0;
}

// The server's stream methods.
struct StreamMethod {
    const char *name;
    int (*select)(LbxOptions *options, std::span<const std::uint8_t> parameters);
};
constexpr StreamMethod StreamMethods[] = {
    {"XC-ZLIB", LbxSelectZlibStream},
};

int ParseStreamMethod(LbxOptions *options, std::span<const std::uint8_t> data, ReplyWriter &reply) {
    OptionReader reader{data};
    return ForEachOfferedName(reader, [&](int position, std::uint8_t nameLength,
                                          const std::uint8_t *name) {
        const std::size_t blockStart = reader.position;
        std::uint64_t blockLength = 0;
        int headerBytes = 0;
        if (!ReadLength(reader, &blockLength, &headerBytes) ||
            blockLength < std::uint64_t(headerBytes) || blockLength - headerBytes > reader.Left()) {
            return -1;
        }
        const std::uint8_t *parameters = nullptr;
        (void)reader.Bytes(static_cast<std::size_t>(blockLength - headerBytes), &parameters);
        (void)blockStart;
        for (const StreamMethod &method : StreamMethods) {
            if (std::strlen(method.name) == nameLength &&
                std::memcmp(method.name, name, nameLength) == 0) {
                if (method.select(options, {parameters, static_cast<std::size_t>(
                                                            blockLength - headerBytes)}) < 0) {
                    return -1;
                }
                return reply.Byte(static_cast<std::uint8_t>(position)) ? 1 : -1;
            }
        }
        return 0;
    });
}

// A non-empty offered name that begins the server's name.
bool NameBegins(const char *serverName, const std::uint8_t *name, std::size_t length) {
    return length != 0 && length <= std::strlen(serverName) &&
           std::memcmp(serverName, name, length) == 0;
}

int ParseBitmapMethods(LbxOptions *options, std::span<const std::uint8_t> data,
                       ReplyWriter &reply) {
    struct Accepted {
        std::uint8_t position;
        std::uint8_t method;
    };
    Accepted accepted[LbxMaximumOfferedMethods];
    int count = 0;
    OptionReader reader{data};
    if (ForEachOfferedName(
            reader, [&](int position, std::uint8_t nameLength, const std::uint8_t *name) {
                for (int method = 0; method < LbxNumBitmapMethods; ++method) {
                    if (NameBegins(LbxBitmapMethods[method].methodName, name, nameLength)) {
                        accepted[count++] = {static_cast<std::uint8_t>(position),
                                             static_cast<std::uint8_t>(method)};
                        break;
                    }
                }
                return 0;
            }) < 0) {
        return -1;
    }
    std::stable_sort(accepted, accepted + count,
                     [](const Accepted &a, const Accepted &b) { return a.method < b.method; });
    if (!reply.Byte(static_cast<std::uint8_t>(count))) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (!reply.Byte(accepted[i].position) ||
            !reply.Byte(
                static_cast<std::uint8_t>(LbxBitmapMethods[accepted[i].method].methodOpcode))) {
            return -1;
        }
        options->bitmapCompMethods[i] = accepted[i].method;
    }
    options->numBitmapCompMethods = count;
    return static_cast<int>(reply.written);
}

int ParsePixmapMethods(LbxOptions *options, std::span<const std::uint8_t> data,
                       ReplyWriter &reply) {
    OptionReader reader{data};
    if (ForEachOfferedName(reader, [&](int, std::uint8_t, const std::uint8_t *) {
            std::uint8_t formatMask = 0;
            std::uint8_t depthCount = 0;
            const std::uint8_t *depths = nullptr;
            return reader.Byte(&formatMask) && reader.Byte(&depthCount) &&
                           reader.Bytes(depthCount, &depths)
                       ? 0
                       : -1;
        }) < 0) {
        return -1;
    }
    options->numPixmapCompMethods = 0;
    return reply.Byte(0) ? 1 : -1;
}

int ParseFlag(bool *flag, std::span<const std::uint8_t> data, ReplyWriter &reply) {
    if (data.empty()) {
        return -1;
    }
    *flag = data[0] != 0;
    return reply.Byte(data[0]) ? 1 : -1;
}

int ParseMessageCompression(LbxOptions *options, std::span<const std::uint8_t> data,
                            ReplyWriter &reply) {
    return ParseFlag(&options->squish, data, reply);
}

int ParseUseTags(LbxOptions *options, std::span<const std::uint8_t> data, ReplyWriter &reply) {
    return ParseFlag(&options->useTags, data, reply);
}

// The chosen colormap method's 0-based position; nothing is answered when none matches (an
// answer of 0 would name the first offered method).
int ParseCmapMethod(LbxOptions *options, std::span<const std::uint8_t> data, ReplyWriter &reply) {
    OptionReader reader{data};
    int chosen = -1;
    if (ForEachOfferedName(reader,
                           [&](int position, std::uint8_t nameLength, const std::uint8_t *name) {
                               if (chosen < 0 && NameBegins(ColormapMethodName, name, nameLength)) {
                                   chosen = position;
                               }
                               return 0;
                           }) < 0) {
        return -1;
    }
    if (chosen < 0) {
        return 0;
    }
    return reply.Byte(static_cast<std::uint8_t>(chosen)) ? 1 : -1;
}

using OptionParser = int (*)(LbxOptions *options, std::span<const std::uint8_t> data,
                             ReplyWriter &reply);

struct OptionEntry {
    int optcode;
    OptionParser parse;
};

constexpr OptionEntry LbxOptionParsers[] = {
    {LBX_OPT_DELTA_PROXY,  ParseDeltaProxy        },
    {LBX_OPT_DELTA_SERVER, ParseDeltaServer       },
    {LBX_OPT_STREAM_COMP,  ParseStreamMethod      },
    {LBX_OPT_BITMAP_COMP,  ParseBitmapMethods     },
    {LBX_OPT_PIXMAP_COMP,  ParsePixmapMethods     },
    {LBX_OPT_MSG_COMP,     ParseMessageCompression},
    {LBX_OPT_USE_TAGS,     ParseUseTags           },
    {LBX_OPT_CMAP_ALL,     ParseCmapMethod        },
};

} // namespace

const LbxBitmapCompMethod LbxBitmapMethods[] = {
    {"XC-FaxG42D", LbxFaxG42DOpcode, LbxFaxG42DEncode, LbxFaxG42DDecode},
};
const int LbxNumBitmapMethods = sizeof LbxBitmapMethods / sizeof LbxBitmapMethods[0];

void LbxInitOptions(LbxOptions *options) {
    std::memset(options, 0, sizeof *options);
    options->proxyDeltaN = DefaultDeltaEntries;
    options->proxyDeltaMaxLen = DefaultDeltaMaxLength;
    options->serverDeltaN = DefaultDeltaEntries;
    options->serverDeltaMaxLen = DefaultDeltaMaxLength;
    options->squish = true;
    options->useTags = true;
}

int LbxParseOptions(LbxOptions *options, const std::uint8_t *list, int length, std::uint8_t *reply,
                    int replyCapacity) {
    OptionReader reader{
        {list, static_cast<std::size_t>(length)}
    };
    std::uint8_t declared = 0;
    if (!reader.Byte(&declared)) {
        return -1;
    }
    int written = 0;
    int answered = 0;
    for (int index = 0; index < declared; ++index) {
        const std::size_t start = reader.position;
        std::uint8_t optcode = 0;
        std::uint64_t optionLength = 0;
        int lengthBytes = 0;
        if (!reader.Byte(&optcode) || !ReadLength(reader, &optionLength, &lengthBytes)) {
            return -1;
        }
        const std::uint64_t headerBytes = 1 + std::uint64_t(lengthBytes);
        if (optionLength < headerBytes + 1 || optionLength > length - start) {
            return -1;
        }
        std::span<const std::uint8_t> data{list + start + headerBytes,
                                           static_cast<std::size_t>(optionLength - headerBytes)};
        reader.position = start + static_cast<std::size_t>(optionLength);
        const OptionEntry *entry = nullptr;
        for (const OptionEntry &candidate : LbxOptionParsers) {
            if (candidate.optcode == optcode) {
                entry = &candidate;
            }
        }
        if (entry == nullptr) {
            continue;
        }
        // Room for the entry's two header bytes first.
        if (replyCapacity - written < 2) {
            return -1;
        }
        ReplyWriter writer{
            {reply + written + 2, static_cast<std::size_t>(replyCapacity - written - 2)}
        };
        int result = entry->parse(options, data, writer);
        // The entry's length byte counts its header too.
        if (result < 0 || result + 2 > 0xFF) {
            return -1;
        }
        if (result > 0) {
            reply[written] = static_cast<std::uint8_t>(index);
            reply[written + 1] = static_cast<std::uint8_t>(result + 2);
            written += result + 2;
            ++answered;
        }
    }
    options->nopts = answered;
    return written;
}
