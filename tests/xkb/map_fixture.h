// GetMap replies and SetMap requests as the protocol lays them out, in either byte order, and
// a fixture that sends them as a client of the XKB keyboard of tests/xkb/input_fixture.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/x_errors.h"
#include "tests/xkb/input_fixture.h"
#include "wire/xkb.h"
#include "xkb/protocol/requests.h"

namespace xkb_map_test {

using namespace xkb_test;

// Little byte-order aware reader and writer of wire data.
struct WireWriter {
    bool msb;
    std::vector<std::uint8_t> bytes;
    void U8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(unsigned v) {
        const std::uint16_t x = static_cast<std::uint16_t>(v);
        U8(msb ? x >> 8 : x & 0xff);
        U8(msb ? x & 0xff : x >> 8);
    }
    void U32(std::uint32_t v) {
        U16(msb ? v >> 16 : v & 0xffff);
        U16(msb ? v & 0xffff : v >> 16);
    }
    void Pad() {
        while (bytes.size() % 4 != 0) {
            U8(0);
        }
    }
};

struct WireReader {
    const std::vector<std::uint8_t> &bytes;
    bool msb;
    std::size_t at = 0;
    bool overrun = false;
    unsigned U8() {
        if (at >= bytes.size()) {
            overrun = true;
            return 0;
        }
        return bytes[at++];
    }
    unsigned U16() {
        const unsigned a = U8();
        const unsigned b = U8();
        return msb ? (a << 8 | b) : (b << 8 | a);
    }
    std::uint32_t U32() {
        const std::uint32_t a = U16();
        const std::uint32_t b = U16();
        return msb ? (a << 16 | b) : (b << 16 | a);
    }
    void Pad() { at = (at + 3) & ~std::size_t{3}; }
};

// A GetMap reply as the protocol lays it out.
struct MapData {
    unsigned present = 0, minKey = 0, maxKey = 0, length = 0;
    unsigned firstType = 0, nTypes = 0, totalTypes = 0;
    unsigned firstKeySym = 0, nKeySyms = 0, totalSyms = 0;
    unsigned firstKeyAction = 0, nKeyActions = 0, totalActions = 0;
    unsigned firstKeyBehavior = 0, nKeyBehaviors = 0, totalKeyBehaviors = 0;
    unsigned firstKeyExplicit = 0, nKeyExplicit = 0, totalKeyExplicit = 0;
    unsigned firstModMapKey = 0, nModMapKeys = 0, totalModMapKeys = 0;
    unsigned firstVModMapKey = 0, nVModMapKeys = 0, totalVModMapKeys = 0;
    unsigned virtualMods = 0;
    struct Entry {
        unsigned active, mask, level, realMods, vmods;
    };
    struct Type {
        unsigned mask, realMods, vmods, numLevels;
        bool preserve;
        std::vector<Entry> map;
        std::vector<Entry> kept; // mask, realMods, vmods
    };
    std::vector<Type> types;
    struct Key {
        std::uint8_t ktIndex[4];
        unsigned groupInfo, width;
        std::vector<std::uint32_t> syms;
    };
    std::vector<Key> keys;
    std::vector<unsigned> actionCounts;
    std::vector<std::uint8_t> actions;                                          // 8 bytes each
    std::vector<std::array<unsigned, 3>> behaviors, explicits, modmap, vmodmap; // key, value(s)
    std::vector<unsigned> vmods;
    bool exact = false; // the data ended exactly at the reply's length
};

inline MapData ParseGetMap(const std::vector<std::uint8_t> &bytes, bool msb) {
    MapData m;
    WireReader r{bytes, msb};
    EXPECT_EQ(r.U8(), 1u);
    r.U8();
    r.U16();
    m.length = r.U32();
    r.U16();
    m.minKey = r.U8();
    m.maxKey = r.U8();
    m.present = r.U16();
    m.firstType = r.U8();
    m.nTypes = r.U8();
    m.totalTypes = r.U8();
    m.firstKeySym = r.U8();
    m.totalSyms = r.U16();
    m.nKeySyms = r.U8();
    m.firstKeyAction = r.U8();
    m.totalActions = r.U16();
    m.nKeyActions = r.U8();
    m.firstKeyBehavior = r.U8();
    m.nKeyBehaviors = r.U8();
    m.totalKeyBehaviors = r.U8();
    m.firstKeyExplicit = r.U8();
    m.nKeyExplicit = r.U8();
    m.totalKeyExplicit = r.U8();
    m.firstModMapKey = r.U8();
    m.nModMapKeys = r.U8();
    m.totalModMapKeys = r.U8();
    m.firstVModMapKey = r.U8();
    m.nVModMapKeys = r.U8();
    m.totalVModMapKeys = r.U8();
    r.U8();
    m.virtualMods = r.U16();
    if (m.present & 0x01) {
        for (unsigned i = 0; i < m.nTypes; ++i) {
            MapData::Type t{};
            t.mask = r.U8();
            t.realMods = r.U8();
            t.vmods = r.U16();
            t.numLevels = r.U8();
            const unsigned entries = r.U8();
            t.preserve = r.U8() != 0;
            r.U8();
            for (unsigned j = 0; j < entries; ++j) {
                MapData::Entry e{};
                e.active = r.U8();
                e.mask = r.U8();
                e.level = r.U8();
                e.realMods = r.U8();
                e.vmods = r.U16();
                r.U16();
                t.map.push_back(e);
            }
            for (unsigned j = 0; t.preserve && j < entries; ++j) {
                MapData::Entry e{};
                e.mask = r.U8();
                e.realMods = r.U8();
                e.vmods = r.U16();
                t.kept.push_back(e);
            }
            m.types.push_back(t);
        }
    }
    if (m.present & 0x02) {
        for (unsigned i = 0; i < m.nKeySyms; ++i) {
            MapData::Key k{};
            for (auto &index : k.ktIndex) {
                index = static_cast<std::uint8_t>(r.U8());
            }
            k.groupInfo = r.U8();
            k.width = r.U8();
            const unsigned n = r.U16();
            for (unsigned s = 0; s < n; ++s) {
                k.syms.push_back(r.U32());
            }
            m.keys.push_back(k);
        }
    }
    if (m.present & 0x10) {
        for (unsigned i = 0; i < m.nKeyActions; ++i) {
            m.actionCounts.push_back(r.U8());
        }
        r.Pad();
        for (unsigned i = 0; i < m.totalActions * 8; ++i) {
            m.actions.push_back(static_cast<std::uint8_t>(r.U8()));
        }
    }
    if (m.present & 0x20) {
        for (unsigned i = 0; i < m.totalKeyBehaviors; ++i) {
            const unsigned key = r.U8(), type = r.U8(), data = r.U8();
            r.U8();
            m.behaviors.push_back({key, type, data});
        }
    }
    if (m.present & 0x40) {
        for (unsigned v = 0; v < 16; ++v) {
            if (m.virtualMods & (1u << v)) {
                m.vmods.push_back(r.U8());
            }
        }
        r.Pad();
    }
    if (m.present & 0x08) {
        for (unsigned i = 0; i < m.totalKeyExplicit; ++i) {
            const unsigned key = r.U8();
            m.explicits.push_back({key, r.U8(), 0});
        }
        r.Pad();
    }
    if (m.present & 0x04) {
        for (unsigned i = 0; i < m.totalModMapKeys; ++i) {
            const unsigned key = r.U8();
            m.modmap.push_back({key, r.U8(), 0});
        }
        r.Pad();
    }
    if (m.present & 0x80) {
        for (unsigned i = 0; i < m.totalVModMapKeys; ++i) {
            const unsigned key = r.U8();
            r.U8();
            m.vmodmap.push_back({key, r.U16(), 0});
        }
    }
    m.exact = !r.overrun && r.at == bytes.size() && bytes.size() == 32 + m.length * 4;
    return m;
}

// The parts of a SetMap request; the builder lays them out in either byte order.
struct SetMapParts {
    unsigned present = 0, flags = 0, minKey = 8, maxKey = 255;
    unsigned firstType = 0, firstKeySym = 0, firstKeyAction = 0, firstKeyBehavior = 0;
    unsigned nKeyBehaviors = 0, firstKeyExplicit = 0, nKeyExplicit = 0, firstModMapKey = 0;
    unsigned nModMapKeys = 0, firstVModMapKey = 0, nVModMapKeys = 0, virtualMods = 0;
    std::vector<MapData::Type> types;
    std::vector<MapData::Key> keys;
    std::vector<unsigned> actionCounts;
    std::vector<std::uint8_t> actions;
    std::vector<std::array<unsigned, 3>> behaviors, explicits, modmap, vmodmap;
    std::vector<unsigned> vmods;
};

inline std::vector<std::uint8_t> BuildSetMap(const SetMapParts &p, bool msb, int extra = 0) {
    WireWriter w{msb, {}};
    unsigned totalSyms = 0;
    for (const auto &k : p.keys) {
        totalSyms += static_cast<unsigned>(k.syms.size());
    }
    w.U8(0);
    w.U8(wire::xkb::SetMapRequest::kMinor);
    w.U16(0); // length, filled below
    w.U16(0x100);
    w.U16(p.present);
    w.U16(p.flags);
    w.U8(p.minKey);
    w.U8(p.maxKey);
    w.U8(p.firstType);
    w.U8(static_cast<unsigned>(p.types.size()));
    w.U8(p.firstKeySym);
    w.U8(static_cast<unsigned>(p.keys.size()));
    w.U16(totalSyms);
    w.U8(p.firstKeyAction);
    w.U8(static_cast<unsigned>(p.actionCounts.size()));
    w.U16(static_cast<unsigned>(p.actions.size() / 8));
    w.U8(p.firstKeyBehavior);
    w.U8(p.nKeyBehaviors);
    w.U8(static_cast<unsigned>(p.behaviors.size()));
    w.U8(p.firstKeyExplicit);
    w.U8(p.nKeyExplicit);
    w.U8(static_cast<unsigned>(p.explicits.size()));
    w.U8(p.firstModMapKey);
    w.U8(p.nModMapKeys);
    w.U8(static_cast<unsigned>(p.modmap.size()));
    w.U8(p.firstVModMapKey);
    w.U8(p.nVModMapKeys);
    w.U8(static_cast<unsigned>(p.vmodmap.size()));
    w.U16(p.virtualMods);
    if (p.present & 0x01) {
        for (const auto &t : p.types) {
            w.U8(t.mask);
            w.U8(t.realMods);
            w.U16(t.vmods);
            w.U8(t.numLevels);
            w.U8(static_cast<unsigned>(t.map.size()));
            w.U8(t.preserve ? 1 : 0);
            w.U8(0);
            for (const auto &e : t.map) {
                w.U8(e.level);
                w.U8(e.realMods);
                w.U16(e.vmods);
            }
            for (const auto &e : t.kept) {
                w.U8(e.mask);
                w.U8(e.realMods);
                w.U16(e.vmods);
            }
        }
    }
    if (p.present & 0x02) {
        for (const auto &k : p.keys) {
            for (auto index : k.ktIndex) {
                w.U8(index);
            }
            w.U8(k.groupInfo);
            w.U8(k.width);
            w.U16(static_cast<unsigned>(k.syms.size()));
            for (auto s : k.syms) {
                w.U32(s);
            }
        }
    }
    if (p.present & 0x10) {
        for (auto c : p.actionCounts) {
            w.U8(c);
        }
        w.Pad();
        for (auto b : p.actions) {
            w.U8(b);
        }
    }
    if (p.present & 0x20) {
        for (const auto &b : p.behaviors) {
            w.U8(b[0]);
            w.U8(b[1]);
            w.U8(b[2]);
            w.U8(0);
        }
    }
    if (p.present & 0x40) {
        for (auto v : p.vmods) {
            w.U8(v);
        }
        w.Pad();
    }
    if (p.present & 0x08) {
        for (const auto &e : p.explicits) {
            w.U8(e[0]);
            w.U8(e[1]);
        }
        w.Pad();
    }
    if (p.present & 0x04) {
        for (const auto &e : p.modmap) {
            w.U8(e[0]);
            w.U8(e[1]);
        }
        w.Pad();
    }
    if (p.present & 0x80) {
        for (const auto &e : p.vmodmap) {
            w.U8(e[0]);
            w.U8(0);
            w.U16(e[1]);
        }
    }
    for (int i = 0; i < extra; ++i) {
        w.U8(0);
    }
    const unsigned units = static_cast<unsigned>((w.bytes.size() + 3) / 4);
    w.bytes.resize(units * 4, 0);
    w.bytes[2] = static_cast<std::uint8_t>(msb ? units >> 8 : units & 0xff);
    w.bytes[3] = static_cast<std::uint8_t>(msb ? units & 0xff : units >> 8);
    return w.bytes;
}

// The SetMap that installs a whole GetMap reply again.
inline SetMapParts WholeMap(const MapData &m) {
    SetMapParts p;
    p.present = m.present;
    p.minKey = m.minKey;
    p.maxKey = m.maxKey;
    p.firstType = m.firstType;
    p.types = m.types;
    for (auto &t : p.types) {
        for (auto &e : t.map) {
            e.mask = 0;
        }
    }
    p.firstKeySym = m.firstKeySym;
    p.keys = m.keys;
    p.firstKeyAction = m.firstKeyAction;
    p.actionCounts = m.actionCounts;
    p.actions = m.actions;
    p.firstKeyBehavior = m.firstKeyBehavior;
    p.nKeyBehaviors = m.nKeyBehaviors;
    p.behaviors = m.behaviors;
    p.virtualMods = m.virtualMods;
    p.vmods = m.vmods;
    p.firstKeyExplicit = m.firstKeyExplicit;
    p.nKeyExplicit = m.nKeyExplicit;
    p.explicits = m.explicits;
    p.firstModMapKey = m.firstModMapKey;
    p.nModMapKeys = m.nModMapKeys;
    p.modmap = m.modmap;
    p.firstVModMapKey = m.firstVModMapKey;
    p.nVModMapKeys = m.nVModMapKeys;
    p.vmodmap = m.vmodmap;
    return p;
}

class XkbMapTest : public XkbDispatchTest {
  protected:
    void SetUp() override {
        XkbDispatchTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        clients[2]->mapNotifyMask = 0xffff;
        clients[2]->newKeyboardNotifyMask = 0xffff;
        clients[1]->xkbClientFlags = XKB_CLIENT_INITIALIZED;
        clients[1]->vMajor = 1;
        clients[1]->vMinor = 0;
    }

    // Runs request bytes (in the client's byte order, length field filled) as client 1.
    int Send(const std::vector<std::uint8_t> &bytes, bool msb) {
        buffer = bytes;
        buffer.resize(bytes.size() + 8, 0);
        buffer[0] = static_cast<std::uint8_t>(XkbReqCode);
        ClientPtr client = clients[1];
        client->requestBuffer = buffer.data();
        client->req_len = static_cast<std::uint32_t>(bytes.size() / 4);
        client->swapped = msb != HostIsMsb();
        client->errorValue = 0;
        return client->swapped ? SProcXkbDispatch(client) : ProcXkbDispatch(client);
    }

    // Runs a request (least significant byte first) that the server refuses with `error`, and
    // with `value` as the error value where that is not 0.
    void ExpectRefused(const std::vector<std::uint8_t> &request, int error, std::uint32_t value) {
        Clear();
        EXPECT_EQ(Send(request, false), error);
        if (value != 0) {
            EXPECT_EQ(clients[1]->errorValue, value);
        }
    }

    static bool HostIsMsb() {
        const std::uint16_t probe = 1;
        return *reinterpret_cast<const std::uint8_t *>(&probe) == 0;
    }

    // ranges: firstType, nTypes, firstKeySym, nKeySyms, firstKeyAction, nKeyActions,
    // firstKeyBehavior, nKeyBehaviors, firstKeyExplicit, nKeyExplicit, firstModMapKey,
    // nModMapKeys, firstVModMapKey, nVModMapKeys.
    static std::vector<std::uint8_t> GetMapRequest(bool msb, unsigned full, unsigned partial = 0,
                                                   std::initializer_list<unsigned> ranges = {},
                                                   unsigned vmods = 0) {
        WireWriter w{msb, {}};
        w.U8(0);
        w.U8(wire::xkb::GetMapRequest::kMinor);
        w.U16(7);
        w.U16(0x100);
        w.U16(full);
        w.U16(partial);
        std::vector<unsigned> r(ranges);
        r.resize(14, 0);
        for (int i = 0; i < 8; ++i) {
            w.U8(r[i]);
        }
        w.U16(vmods);
        for (int i = 8; i < 14; ++i) {
            w.U8(r[i]);
        }
        w.U16(0);
        return w.bytes;
    }

    std::vector<std::uint8_t> Output(int client = 1) {
        const OutputBuffer *b = outputs[client].connection.output;
        return {b->data, b->data + b->byteCount};
    }

    // The whole map as GetMap reports it.
    MapData WholeMapNow(bool msb = false) {
        Clear();
        EXPECT_EQ(Send(GetMapRequest(msb, 0xff), msb), Success);
        MapData m = ParseGetMap(Output(), msb);
        EXPECT_TRUE(m.exact);
        Clear();
        return m;
    }

    std::vector<std::uint8_t> WholeMapBytes() {
        Clear();
        EXPECT_EQ(Send(GetMapRequest(false, 0xff), false), Success);
        auto bytes = Output();
        Clear();
        return bytes;
    }

    std::vector<std::uint8_t> buffer;
};

} // namespace xkb_map_test
