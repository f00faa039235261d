// GetKbdByName through the dispatcher with the real keymap compiler and the system's XKB data:
// the parts of a compiled keymap returned without changing the keyboard, the install with its
// notification, kept controls and new number of groups, a compile that finds nothing, names
// that may not leave the data directory, the value checks and requests cut short or padded long.
#include <cstring>
#include <map>

#include "core/input/device_requests.h"
#include "core/resources/atom.h"

#include <gtest/gtest.h>

#include "tests/xkb/request_fixture.h"
#include "xkb/keymap/compiler.h"
#include "xkb/keymap/geometry.h"
#include "wire/xkb.h"
#include "wire/xproto_constants.h"

namespace {

using namespace xkb_test;

struct Names {
    std::string keymap, keycodes, types, compat, symbols, geometry;
};

const Names kGerman{"", "evdev+aliases(qwertz)", "complete", "complete", "pc+de", "pc(pc105)"};

std::vector<std::uint8_t> ByName(bool msb, unsigned need, unsigned want, bool load,
                                 const Names &n) {
    Bytes b(msb);
    b.Header(wire::xkb::GetKbdByNameRequest::kMinor).U16(0x100).U16(need).U16(want).U8(load ? 1 : 0).Pad(1);
    for (const std::string *s :
         {&n.keymap, &n.keycodes, &n.types, &n.compat, &n.symbols, &n.geometry}) {
        b.U8(static_cast<unsigned>(s->size())).Text(*s);
    }
    return b.data;
}

class XkbKbdByNameTest : public XkbRequestFixture {
  protected:
    // The replies that follow the main one: (length field, first byte) per part, in order.
    std::vector<std::pair<unsigned, std::uint8_t>> Parts(const std::vector<std::uint8_t> &out,
                                                         bool msb) {
        std::vector<std::pair<unsigned, std::uint8_t>> parts;
        std::size_t at = 32;
        while (at + 32 <= out.size()) {
            const unsigned length = Card32(out, static_cast<int>(at + 4), msb);
            parts.emplace_back(length, out[at]);
            at += 32 + 4 * static_cast<std::size_t>(length);
        }
        EXPECT_EQ(at, out.size());
        return parts;
    }
};

TEST_F(XkbKbdByNameTest, PartsWithoutLoadLeaveTheKeyboard) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        Clear();
        ASSERT_EQ(Send(ByName(msb, 0, 0xff, false, kGerman), msb), Success);
        const auto out = Output();
        ASSERT_GE(out.size(), 32u);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(Card32(out, 4, msb), (out.size() - 32) / 4);
        EXPECT_EQ(out[10], 0);                         // loaded
        EXPECT_EQ(Card16(out, 14, msb), 0xffu);        // reported: every part
        EXPECT_EQ(Card16(out, 12, msb) & 0x7f, 0x7fu); // found
        const auto parts = Parts(out, msb);
        ASSERT_EQ(parts.size(), 5u); // map, compat, indicators, names, geometry
        for (const auto &part : parts) {
            EXPECT_EQ(part.second, 1);
            EXPECT_GT(part.first, 0u);
        }
        EXPECT_EQ(XkbInfoOf(keyboard)->desc, d);
        EXPECT_TRUE(XkbEvents(2, 0).empty());
    }
}

TEST_F(XkbKbdByNameTest, LoadInstallsAndKeepsTheControls) {
    d->ctrls->repeatDelay = 123;
    const XkbKeyboard *old = d;
    ASSERT_EQ(Send(ByName(false, 0, 0, true, kGerman), false), Success);
    const auto out = Output();
    ASSERT_GE(out.size(), 32u);
    EXPECT_EQ(out[10], 1); // loaded
    XkbKeyboard *now = XkbInfoOf(keyboard)->desc;
    ASSERT_NE(now, old);
    d = now;
    EXPECT_EQ(now->ctrls->repeatDelay, 123);
    ASSERT_NE(now->names, nullptr);
    EXPECT_NE(now->geom, nullptr);
    // Key code 29 (the Y position of a US keyboard) is z in the German map.
    const std::uint32_t *syms = XkbKeySymsPtr(now, 29);
    EXPECT_EQ(syms[0], static_cast<std::uint32_t>('z'));
    EXPECT_EQ(keyboard->key->curKeySyms.map[(29 - keyboard->key->curKeySyms.minKeyCode) *
                                            keyboard->key->curKeySyms.mapWidth],
              static_cast<std::uint32_t>('z'));
    const auto boards = XkbEvents(2, 0);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0][10], now->minKeyCode);
    EXPECT_EQ(boards[0][11], now->maxKeyCode);
    EXPECT_EQ(boards[0][15], wire::xkb::GetKbdByNameRequest::kMinor);
    EXPECT_EQ(Card16(boards[0], 16), 0x03u); // key codes and geometry
}

TEST_F(XkbKbdByNameTest, LoadTakesTheNewNumberOfGroupsAndReportsIt) {
    // The keyboard counts three groups (its controls are kept through the load); the German
    // map has one, and loading it again changes nothing.
    d->ctrls->numGroups = 3;
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported);
        Clear();
        ASSERT_EQ(Send(ByName(false, 0, 0, true, kGerman), false), Success);
        ASSERT_EQ(Output().at(10), 1); // loaded
        d = XkbInfoOf(keyboard)->desc;
        EXPECT_EQ(d->ctrls->numGroups, 1);
        const auto controls = XkbEvents(2, XkbControlsNotifyType);
        ASSERT_EQ(controls.size(), reported ? 1u : 0u);
        if (reported) {
            wire::xkb::ControlsNotifyEvent event;
            std::memcpy(&event, controls[0].data(), sizeof event);
            EXPECT_EQ(event.numGroups, 1);
            EXPECT_EQ(event.changedControls, XKB_GROUPS_WRAP_MASK);
            EXPECT_EQ(event.requestMinor, wire::xkb::GetKbdByNameRequest::kMinor);
        }
    }
}

TEST_F(XkbKbdByNameTest, NothingFoundOrNothingCompiled) {
    Names missing = kGerman;
    missing.symbols = "nonexistent";
    Names rooted = kGerman;
    rooted.geometry = "/etc/passwd";
    for (const Names &names : {missing, rooted}) {
        SCOPED_TRACE(names.geometry + " " + names.symbols);
        ASSERT_EQ(Send(ByName(false, 0x0c, 0xff, true, names), false), Success);
        const auto out = Output();
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(Card16(out, 14), 0u); // reported
        EXPECT_EQ(out[10], 0);          // loaded
        EXPECT_EQ(XkbInfoOf(keyboard)->desc, d);
    }
}

// Geometries with overlays, each loaded twice: their overlays, read by the compiled-keymap
// reader, go with the description they came in (the leak checker reports any left at exit).
TEST_F(XkbKbdByNameTest, GeometryOverlaysGoWithTheirDescription) {
    for (const char *geometry : {"everex", "kinesis", "sanwa", "teck", "winbook"}) {
        SCOPED_TRACE(geometry);
        Names names{"", "evdev", "complete", "complete", "pc+us", geometry};
        for (int load = 0; load < 2; ++load) {
            Clear();
            ASSERT_EQ(Send(ByName(false, 0, 0xff, true, names), false), Success);
            ASSERT_EQ(Output().at(10), 1); // loaded
            d = XkbInfoOf(keyboard)->desc;
            ASSERT_NE(d->geom, nullptr);
            int overlays = 0;
            for (int i = 0; i < d->geom->numSections; ++i) {
                overlays += d->geom->sections[i].numOverlays;
            }
            EXPECT_GT(overlays, 0);
        }
    }
}

TEST_F(XkbKbdByNameTest, ValueAndLengthChecks) {
    EXPECT_EQ(Send(ByName(false, 0, 0x100, false, kGerman), false), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x01000100u);
    EXPECT_EQ(Send(ByName(true, 0x200, 0, false, kGerman), true), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x02000200u);
    for (bool msb : {false, true}) {
        const auto request = ByName(msb, 0, 0x01, false, kGerman);
        const long units = static_cast<long>((request.size() + 3) / 4);
        EXPECT_EQ(Send(request, msb, units - 1), BadLength);
        EXPECT_EQ(Send(request, msb, units + 1), BadLength);
        EXPECT_EQ(Send(request, msb, 2), BadLength);
    }
    EXPECT_TRUE(Output().empty());
    EXPECT_EQ(XkbInfoOf(keyboard)->desc, d);
}

} // namespace

namespace {

// The real modifiers each named virtual modifier of the keyboard is bound to.
std::map<std::string, unsigned> Bindings(const XkbKeyboard *d) {
    std::map<std::string, unsigned> bound;
    for (int i = 0; i < XKB_NUM_VIRTUAL_MODS; ++i) {
        if (d->names->vmods[i] != 0) {
            bound[NameForAtom(d->names->vmods[i])] = d->server->vmods[i];
        }
    }
    return bound;
}

struct BindingCase {
    const char *what;
    Names names;
    std::map<std::string, unsigned> bindings; // virtual modifier: real modifiers
    int key;                                  // a key, its state, and the level that gives
    unsigned state;
    int level;
};

// The level a key type gives for the real modifiers of a state.
int LevelFor(const XkbKeyType &type, unsigned state) {
    for (int i = 0; i < type.mapCount; ++i) {
        const XkbKeyTypeEntry &entry = type.map[i];
        if (entry.active && (state & type.mods.mask) == entry.mods.mask) {
            return entry.level;
        }
    }
    return 0;
}

} // namespace

// A keymap loaded by name binds its virtual modifiers from its keys (modifier map and virtual
// modifier map) and spreads the bindings to the key types, actions and compatibility groups,
// as a keymap loaded at start-up does.
TEST_F(XkbKbdByNameTest, LoadBindsTheVirtualModifiers) {
    constexpr unsigned Shift = 0x01, Mod1 = 0x08, Mod2 = 0x10, Mod4 = 0x40, Mod5 = 0x80;
    const BindingCase cases[] = {
        {"German: AltGr+q gives @",
         {"", "xfree86+aliases(qwertz)", "complete", "complete", "pc+de", "pc(pc105)"},
         {{"NumLock", Mod2}, {"Alt", Mod1}, {"LevelThree", Mod5}, {"Super", Mod4}},
         24, Mod5, 2},
        {"US: NumLock makes keypad 1 a digit",
         {"", "xfree86+aliases(qwerty)", "complete", "complete", "pc+us", "pc(pc105)"},
         {{"NumLock", Mod2}, {"Alt", Mod1}, {"Meta", Mod1}, {"Super", Mod4}},
         87, Mod2, 1},
        {"US and Russian: Shift after Alt is the group switch",
         {"", "xfree86+aliases(qwerty)", "complete", "complete",
          "pc+us+ru:2+inet(pc105)+group(alt_shift_toggle)", "pc(pc105)"},
         {{"Alt", Mod1}, {"NumLock", Mod2}},
         50, Mod1, 1},
        {"the server's own key codes",
         {"", "qlm", "default", "default", "pc+us", "pc"},
         {{"NumLock", Mod2}, {"Alt", Mod1}, {"LevelThree", Mod5}},
         87, Mod2 | Shift, 0},
    };
    for (const BindingCase &c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        ASSERT_EQ(Send(ByName(false, 0, 0, true, c.names), false), Success);
        ASSERT_EQ(Output().at(10), 1); // loaded
        d = XkbInfoOf(keyboard)->desc;
        const auto bound = Bindings(d);
        for (const auto &[name, mods] : c.bindings) {
            ASSERT_TRUE(bound.count(name)) << name;
            EXPECT_EQ(bound.at(name), mods) << name;
        }
        // Every mask that names virtual modifiers holds their bindings.
        for (int t = 0; t < d->map->numTypes; ++t) {
            const XkbKeyType &type = d->map->types[t];
            EXPECT_EQ(type.mods.mask, type.mods.realMods | XkbMaskForVirtualMods(d, type.mods.vmods))
                << NameForAtom(type.name);
            for (int i = 0; i < type.mapCount; ++i) {
                const XkbModifiers &m = type.map[i].mods;
                EXPECT_EQ(m.mask, m.realMods | XkbMaskForVirtualMods(d, m.vmods));
            }
        }
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            if (!XkbKeyHasActions(d, k)) {
                continue;
            }
            const XkbAction *acts = XkbKeyActionsPtr(d, k);
            for (int j = 0; j < XkbKeyNumSyms(d, k); ++j) {
                const XkbAction &a = acts[j];
                if (a.type == XKB_SA_SET_MODS || a.type == XKB_SA_LATCH_MODS ||
                    a.type == XKB_SA_LOCK_MODS) {
                    const unsigned vmods = (a.data[3] << 8) | a.data[4];
                    EXPECT_EQ(a.data[1] & XkbMaskForVirtualMods(d, vmods),
                              XkbMaskForVirtualMods(d, vmods))
                        << "key " << k;
                }
            }
        }
        const XkbKeyType &type = d->map->types[d->map->keySymMap[c.key].ktIndex[0]];
        EXPECT_EQ(LevelFor(type, c.state), c.level) << NameForAtom(type.name);
    }
}

namespace {

struct ModifierMapCase {
    const char *what;
    int key;
    int from, to; // the key leaves row from for row to (-1: for no row)
    bool locks;   // a lock key: tapped, the locked modifiers are looked at
    unsigned mods;
};

} // namespace

// A core SetModifierMapping reaches the keys' actions on the server's own start-up keymap: a
// key taken out of its row sets no modifier, a key moved to another row sets that one, as
// without the keyboard extension.
TEST_F(XkbKbdByNameTest, CoreModifierMapReachesTheKeysActions) {
    constexpr int ShiftRow = 0, LockRow = 1, ControlRow = 2, Mod1Row = 3, Mod3Row = 5;
    constexpr int ShiftL = 50, CapsLock = 66, ControlL = 37, AltL = 64;
    // clang-format off
    const ModifierMapCase cases[] = {
        {"Shift_L out of shift",  ShiftL,   ShiftRow,   -1,       false, 0   },
        {"Shift_L to mod3",       ShiftL,   ShiftRow,   Mod3Row,  false, 0x20},
        {"Control_L out",         ControlL, ControlRow, -1,       false, 0   },
        {"Control_L to mod3",     ControlL, ControlRow, Mod3Row,  false, 0x20},
        {"Alt_L out of mod1",     AltL,     Mod1Row,    -1,       false, 0   },
        {"Alt_L to mod3",         AltL,     Mod1Row,    Mod3Row,  false, 0x20},
        {"Caps_Lock out of lock", CapsLock, LockRow,    -1,       true,  0   },
        {"Caps_Lock unchanged",   CapsLock, LockRow,    LockRow,  true,  0x02},
        {"Shift_L unchanged",     ShiftL,   ShiftRow,   ShiftRow, false, 0x01},
    };
    // clang-format on
    const Names own{"", "qlm", "default", "default", "pc+us", "pc"};
    ASSERT_EQ(Send(ByName(false, 0, 0, true, own), false), Success);
    ASSERT_EQ(Output().at(10), 1); // loaded
    std::uint8_t start[256];
    std::memcpy(start, keyboard->key->modifierMap, sizeof start);
    ASSERT_EQ(start[ShiftL], 0x01);
    ASSERT_EQ(start[AltL], 0x08);
    // The rows of a modifier map, in SetModifierMapping's form.
    auto setMap = [&](const std::uint8_t *map) {
        std::vector<std::uint8_t> rows[8];
        std::size_t width = 1;
        for (int code = 8; code < 256; ++code) {
            for (int row = 0; row < 8; ++row) {
                if (map[code] & (1u << row)) {
                    rows[row].push_back(static_cast<std::uint8_t>(code));
                    width = std::max(width, rows[row].size());
                }
            }
        }
        buffer.assign(4, 0);
        buffer[0] = X_SetModifierMapping;
        buffer[1] = static_cast<std::uint8_t>(width);
        for (auto &row : rows) {
            row.resize(width, 0);
            buffer.insert(buffer.end(), row.begin(), row.end());
        }
        buffer.resize((buffer.size() + 3) / 4 * 4, 0);
        buffer[2] = static_cast<std::uint8_t>(buffer.size() / 4);
        ClientPtr client = clients[1];
        client->requestBuffer = buffer.data();
        client->req_len = static_cast<std::uint32_t>(buffer.size() / 4);
        client->swapped = false;
        outputs[1].connection.output->byteCount = 0;
        ASSERT_EQ(ProcSetModifierMapping(client), Success);
        ASSERT_EQ(Output().at(1), 0); // MappingSuccess
    };
    for (const ModifierMapCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t map[256];
        std::memcpy(map, start, sizeof map);
        map[c.key] = static_cast<std::uint8_t>(map[c.key] & ~(1u << c.from));
        if (c.to >= 0) {
            map[c.key] = static_cast<std::uint8_t>(map[c.key] | 1u << c.to);
        }
        setMap(map);
        const XkbState &state = XkbInfoOf(keyboard)->state;
        if (c.locks) {
            Tap(static_cast<std::uint8_t>(c.key));
            EXPECT_EQ(state.lockedMods, c.mods);
            if (state.lockedMods != 0) {
                Tap(static_cast<std::uint8_t>(c.key));
            }
            EXPECT_EQ(state.lockedMods, 0);
        } else {
            Key(static_cast<std::uint8_t>(c.key), true);
            EXPECT_EQ(state.mods, c.mods);
            Key(static_cast<std::uint8_t>(c.key), false);
            EXPECT_EQ(state.mods, 0);
        }
        setMap(start);
    }
}
