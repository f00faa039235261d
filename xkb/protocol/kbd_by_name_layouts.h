// The wire layouts of ListComponents and GetKbdByName, field names as in the protocol's XML
// description. Both requests are followed by six component patterns (keymaps, keycodes, types,
// compat maps, symbols, geometries), each a length byte and that many characters, the whole
// padded to 4.
#pragma once

#include <cstddef>
#include <cstdint>

struct xkbListComponentsReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t maxNames;
};

// Followed by the listings of each kind: per name a 16-bit flags field, a 16-bit length, the
// name, padding to an even length; the whole padded to 4.
struct xkbListComponentsReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint16_t nKeymaps;
    std::uint16_t nKeycodes;
    std::uint16_t nTypes;
    std::uint16_t nCompatMaps;
    std::uint16_t nSymbols;
    std::uint16_t nGeometries;
    std::uint16_t extra;
    std::uint8_t pad[10];
};

struct xkbListingHeader {
    std::uint16_t flags;
    std::uint16_t length;
};

struct xkbGetKbdByNameReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t need;
    std::uint16_t want;
    std::uint8_t load;
    std::uint8_t pad;
};

// Followed by the replies of the parts reported: map, compat map, indicator maps, names and
// geometry, each a whole reply of its own request.
struct xkbGetKbdByNameReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint8_t loaded;
    std::uint8_t newKeyboard;
    std::uint16_t found;
    std::uint16_t reported;
    std::uint8_t pad[16];
};

static_assert(sizeof(xkbListComponentsReq) == 8);
static_assert(sizeof(xkbListComponentsReply) == 32);
static_assert(offsetof(xkbListComponentsReply, extra) == 20);
static_assert(sizeof(xkbListingHeader) == 4);
static_assert(sizeof(xkbGetKbdByNameReq) == 12);
static_assert(sizeof(xkbGetKbdByNameReply) == 32);
static_assert(offsetof(xkbGetKbdByNameReply, reported) == 14);
