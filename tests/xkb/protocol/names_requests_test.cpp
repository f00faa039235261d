// The names requests through the dispatcher, in both byte orders: GetNames' components and
// counts read back as the protocol lays them out, SetNames' checks with their error values
// (none of which changes a name), the updates and their notifications, and a round trip.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xkb/raw_request_fixture.h"
#include "wire/xkb.h"
#include "xkb/protocol/names_requests.h"

namespace {

using namespace xkb_test;

// A GetNames reply read as the protocol lays out its data.
struct NamesRead {
    wire::xkb::GetNamesReply reply{};
    std::vector<Atom> single;
    std::vector<Atom> typeNames;
    std::vector<int> levelCounts;
    std::vector<Atom> levelNames;
    std::vector<Atom> indicators, vmods, groups;
    std::vector<std::string> keyNames;
    std::vector<std::string> aliases; // "real=alias"
    std::vector<Atom> radioGroups;
    bool consistent = false; // the data ended exactly at the reply's length
};

class XkbNamesRequestTest : public XkbRawRequestBothOrders {
  protected:
    std::uint16_t F16(std::uint16_t v) const { return Msb() ? ByteSwap16(v) : v; }
    std::uint32_t F32(std::uint32_t v) const { return Msb() ? ByteSwap32(v) : v; }

    NamesRead GetNames(std::uint32_t which) {
        Clear();
        WireRequest req = Request();
        req.Fixed(
            wire::xkb::GetNamesRequest{0, wire::xkb::GetNamesRequest::kMinor, 0, Request().S16(0x100), {}, Request().S32(which)});
        EXPECT_EQ(Run(req), Success);
        const auto bytes = Output();
        NamesRead r;
        EXPECT_GE(bytes.size(), 32u);
        if (bytes.size() < 32) {
            return r;
        }
        std::memcpy(&r.reply, bytes.data(), sizeof r.reply);
        const std::uint32_t got = F32(r.reply.which);
        std::size_t at = 32;
        auto atoms = [&](std::vector<Atom> &into, std::size_t n) {
            for (std::size_t i = 0; i < n && at + 4 <= bytes.size(); ++i, at += 4) {
                into.push_back(Card32(bytes, static_cast<int>(at), Msb()));
            }
        };
        const unsigned nTypes = r.reply.nTypes;
        for (int bit = 0; bit < 6; ++bit) {
            if (got & (1u << bit)) {
                atoms(r.single, 1);
            }
        }
        if (got & 0x40) {
            atoms(r.typeNames, nTypes);
        }
        if (got & 0x80) {
            unsigned total = 0;
            for (unsigned i = 0; i < nTypes && at + i < bytes.size(); ++i) {
                r.levelCounts.push_back(bytes[at + i]);
                total += bytes[at + i];
            }
            at += (nTypes + 3) / 4 * 4;
            atoms(r.levelNames, total);
        }
        if (got & 0x100) {
            atoms(r.indicators, __builtin_popcount(F32(r.reply.indicators)));
        }
        if (got & 0x800) {
            atoms(r.vmods, __builtin_popcount(F16(r.reply.virtualMods)));
        }
        if (got & 0x1000) {
            atoms(r.groups, __builtin_popcount(r.reply.groupNames));
        }
        if (got & 0x200) {
            for (int i = 0; i < r.reply.nKeys && at + 4 <= bytes.size(); ++i, at += 4) {
                r.keyNames.emplace_back(reinterpret_cast<const char *>(&bytes[at]),
                                        strnlen(reinterpret_cast<const char *>(&bytes[at]), 4));
            }
        }
        if (got & 0x400) {
            for (int i = 0; i < r.reply.nKeyAliases && at + 8 <= bytes.size(); ++i, at += 8) {
                const char *p = reinterpret_cast<const char *>(&bytes[at]);
                r.aliases.push_back(std::string(p, strnlen(p, 4)) + "=" +
                                    std::string(p + 4, strnlen(p + 4, 4)));
            }
        }
        if (got & 0x2000) {
            atoms(r.radioGroups, r.reply.nRadioGroups);
        }
        r.consistent = at == bytes.size() && bytes.size() == 32 + 4ull * F32(r.reply.length);
        return r;
    }

    wire::xkb::SetNamesRequest SetReq(std::uint32_t which) const {
        wire::xkb::SetNamesRequest req{};
        req.minor_opcode = wire::xkb::SetNamesRequest::kMinor;
        req.deviceSpec = Request().S16(0x100);
        req.which = Request().S32(which);
        return req;
    }

    // The names that must stay as they were after a refused request.
    std::vector<std::uint32_t> Take() const {
        std::vector<std::uint32_t> s(sizeof(XkbNames) / 4);
        std::memcpy(s.data(), d->names, s.size() * 4);
        for (int i = 0; i < d->map->numTypes; ++i) {
            s.push_back(d->map->types[i].name);
            for (int l = 0; l < d->map->types[i].numLevels && d->map->types[i].levelNames; ++l) {
                s.push_back(d->map->types[i].levelNames[l]);
            }
        }
        return s;
    }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbNamesRequestTest, testing::Bool(), OrderName);

TEST_P(XkbNamesRequestTest, GetNamesSendsWhatTheKeyboardHas) {
    WireRequest bad = Request();
    bad.Fixed(wire::xkb::GetNamesRequest{0, wire::xkb::GetNamesRequest::kMinor, 0, Request().S16(0x100), {}, Request().S32(0x4000)});
    EXPECT_EQ(Run(bad), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x01004000u);
    EXPECT_EQ(Run(bad, 4), BadLength);

    // Only indicators 0 and 2 named.
    for (int i = 0; i < 32; ++i) {
        d->names->indicators[i] =
            (i == 0 || i == 2) ? Name(i == 0 ? "Caps Lock" : "Shift Lock") : 0;
    }
    d->names->keycodes = Name("evdev");
    std::memcpy(d->names->keys[LetterA].name, "AC01", 4);
    const NamesRead r = GetNames(0x3fff);
    ASSERT_TRUE(r.consistent);
    // No aliases, radio groups or group names: those bits go.
    EXPECT_EQ(F32(r.reply.which), 0x3fffu & ~0x0400u & ~0x2000u & ~0x1000u);
    EXPECT_EQ(r.reply.deviceID, keyboard->id);
    EXPECT_EQ(r.reply.minKeyCode, d->minKeyCode);
    EXPECT_EQ(r.reply.maxKeyCode, d->maxKeyCode);
    EXPECT_EQ(r.reply.firstKey, d->minKeyCode);
    EXPECT_EQ(r.reply.nKeys, d->maxKeyCode - d->minKeyCode + 1);
    EXPECT_EQ(r.reply.nTypes, d->map->numTypes);
    ASSERT_EQ(r.single.size(), 6u);
    EXPECT_EQ(r.single[0], Name("evdev"));
    EXPECT_EQ(r.single[3], d->names->physSymbols);
    EXPECT_EQ(r.single[5], d->names->compat);
    ASSERT_EQ(r.typeNames.size(), static_cast<std::size_t>(d->map->numTypes));
    EXPECT_EQ(r.typeNames[1], Name("TWO_LEVEL"));
    unsigned levels = 0;
    for (int i = 0; i < d->map->numTypes; ++i) {
        EXPECT_EQ(r.levelCounts[i], d->map->types[i].numLevels);
        levels += d->map->types[i].numLevels;
    }
    EXPECT_EQ(F16(r.reply.nKTLevels), levels);
    EXPECT_EQ(r.levelNames.size(), levels);
    EXPECT_EQ(F32(r.reply.indicators), 0x05u);
    EXPECT_EQ(r.indicators, (std::vector<Atom>{Name("Caps Lock"), Name("Shift Lock")}));
    EXPECT_EQ(F16(r.reply.virtualMods), 0x0bu); // NumLock, Alt, ModeSwitch
    EXPECT_EQ(r.vmods[2], Name("ModeSwitch"));
    EXPECT_EQ(r.keyNames[LetterA - d->minKeyCode], "AC01");
    EXPECT_EQ(r.reply.nKeyAliases, 0);

    // Only what was asked for.
    const NamesRead some = GetNames(0x0004 | 0x0100);
    ASSERT_TRUE(some.consistent);
    EXPECT_EQ(F32(some.reply.which), 0x0104u);
    EXPECT_EQ(some.single, std::vector<Atom>{d->names->symbols});
}

TEST_P(XkbNamesRequestTest, SetNamesRefusalsChangeNothing) {
    const Atom good = Name("good");
    struct Case {
        const char *what;
        std::function<void(wire::xkb::SetNamesRequest &, WireRequest &)> fill;
        int error;
        std::uint32_t value;
    };
    auto atoms = [](WireRequest &w, std::initializer_list<Atom> list) {
        for (Atom a : list) {
            w.Card32(a);
        }
    };
    const Case cases[] = {
        {"illegal which",               [](wire::xkb::SetNamesRequest &r,  WireRequest &) { r.which = 0x8000; }, BadValue,
         0x01008000                                                                                                       },
        {"bad atom after good ones",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x03;
             atoms(w, {good, 0x7ffff});
         },                                                           BadAtom,   0x7ffff   },
        {"no key types",                [&](wire::xkb::SetNamesRequest &r, WireRequest &) { r.which = 0x40; },   BadValue,
         0x02000000                                                                                                       },
        {"key types past the end",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x40;
             r.firstType = 8;
             r.nTypes = 2;
             atoms(w, {good, good});
         },                                                           BadValue,  0x03080209},
        {"fixed key type names",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x40;
             r.firstType = 2;
             r.nTypes = 1;
             atoms(w, {good});
         },                                                           BadAccess, 0x04000002},
        {"no level types",              [&](wire::xkb::SetNamesRequest &r, WireRequest &) { r.which = 0x80; },   BadValue,
         0x05000000                                                                                                       },
        {"level types past the end",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x80;
             r.firstKTLevelt = 5;
             r.nKTLevels = 5;
             w.Card32(0).Card32(0);
         },                                                           BadValue,  0x06050509},
        {"level count not the type's",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x80;
             r.firstKTLevelt = 0;
             r.nKTLevels = 2;
             w.Card8(0).Card8(3).Card8(0).Card8(0);
             atoms(w, {good, good, good});
         },                                                           BadMatch,  0x07010203},
        {"indicator mask 0",            [&](wire::xkb::SetNamesRequest &r, WireRequest &) { r.which = 0x100; },  BadMatch,
         0x08                                                                                                             },
        {"virtual modifier mask 0",     [&](wire::xkb::SetNamesRequest &r, WireRequest &) { r.which = 0x800; },
         BadMatch,                                                                                              0x09      },
        {"group mask 0",                [&](wire::xkb::SetNamesRequest &r, WireRequest &) { r.which = 0x1000; }, BadMatch,
         0x0a                                                                                                             },
        {"first key below the minimum",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x200;
             r.firstKey = 7;
             r.nKeys = 1;
             w.Raw("AB01", 4);
         },                                                           BadValue,  0x0b080007},
        {"no keys",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &) {
             r.which = 0x200;
             r.firstKey = 9;
             r.nKeys = 0;
         },                                                           BadValue,  0x0cff0900},
        {"no radio groups",             [&](wire::xkb::SetNamesRequest &r, WireRequest &) { r.which = 0x2000; }, BadValue,
         0x0d000000                                                                                                       },
        {"one atom short",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x1000;
             r.groupNames = 0x03;
             atoms(w, {good});
         },                                                           BadLength, 8         },
        {"padded long",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x1000;
             r.groupNames = 0x01;
             atoms(w, {good, 0});
         },                                                           BadLength, 9         },
        {"aliases cut short",
         [&](wire::xkb::SetNamesRequest &r,                                WireRequest &w) {
             r.which = 0x401;
             r.nKeyAliases = 2;
             atoms(w, {good});
             w.Raw("AC01AC02", 8);
         },                                                           BadLength, 10        },
    };
    const auto before = Take();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wire::xkb::SetNamesRequest req = SetReq(0);
        WireRequest tail = Request();
        c.fill(req, tail);
        req.which = Request().S32(req.which);
        WireRequest wire = Request();
        wire.Fixed(req).Raw(tail.Bytes().data(), tail.Bytes().size());
        EXPECT_EQ(Run(wire), c.error);
        EXPECT_EQ(clients[1]->errorValue, c.value);
        EXPECT_TRUE(Take() == before);
    }
    EXPECT_TRUE(XkbEvents(2, XkbNamesNotifyType).empty());
}

TEST_P(XkbNamesRequestTest, SetNamesUpdatesAndNotifies) {
    // Group names 1 and 2.
    wire::xkb::SetNamesRequest groups = SetReq(0x1000);
    groups.groupNames = 0x03;
    ASSERT_EQ(Run(Request().Fixed(groups).Card32(Name("Latin")).Card32(Name("Greek"))), Success);
    EXPECT_EQ(d->names->groups[0], Name("Latin"));
    EXPECT_EQ(d->names->groups[1], Name("Greek"));
    auto events = XkbEvents(2, XkbNamesNotifyType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Card16(events[0], 10), 0x1000u); // changed
    EXPECT_EQ(events[0][19], 0x03);            // changed group names
    EXPECT_EQ(Card16(events[0], 20), 0u);      // changed virtual modifiers
    EXPECT_TRUE(XkbEvents(2, XkbExtensionDeviceNotifyType).empty());

    // Indicator names also tell the keyboard feedback's watchers.
    Clear();
    wire::xkb::SetNamesRequest leds = SetReq(0x100);
    leds.indicators = Request().S32(0x80000001);
    ASSERT_EQ(Run(Request().Fixed(leds).Card32(Name("Caps")).Card32(Name("Last"))), Success);
    EXPECT_EQ(d->names->indicators[0], Name("Caps"));
    EXPECT_EQ(d->names->indicators[31], Name("Last"));
    events = XkbEvents(2, XkbNamesNotifyType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Card32(events[0], 24), 0x80000001u);
    const auto device = XkbEvents(2, XkbExtensionDeviceNotifyType);
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(Card16(device[0], 10), 0x04u); // reason: indicator names
    EXPECT_NE(Card32(device[0], 16) & 0x80000001u, 0u);

    // Level names of type 1 (two levels), key names, aliases and radio groups together.
    Clear();
    wire::xkb::SetNamesRequest many = SetReq(0x0080 | 0x0200 | 0x0400 | 0x2000);
    many.firstKTLevelt = 0;
    many.nKTLevels = 2;
    many.firstKey = LetterA;
    many.nKeys = 2;
    many.nKeyAliases = 2;
    many.nRadioGroups = 1;
    WireRequest wire = Request();
    wire.Fixed(many).Card8(0).Card8(2).Card8(0).Card8(0);
    wire.Card32(Name("Lower")).Card32(Name("Upper"));
    wire.Raw("AC01AC02", 8);
    wire.Raw("AC01LTR1", 8).Raw("AC02LTR2", 8);
    wire.Card32(Name("Radio"));
    const Atom typeZeroLevel = d->map->types[0].levelNames[0];
    ASSERT_EQ(Run(wire), Success);
    EXPECT_EQ(d->map->types[1].levelNames[0], Name("Lower"));
    EXPECT_EQ(d->map->types[1].levelNames[1], Name("Upper"));
    EXPECT_EQ(d->map->types[0].levelNames[0], typeZeroLevel);
    EXPECT_EQ(std::string(d->names->keys[LetterA + 1].name, 4), "AC02");
    ASSERT_EQ(d->names->numKeyAliases, 2);
    EXPECT_EQ(std::string(d->names->keyAliases[1].alias, 4), "LTR2");
    ASSERT_EQ(d->names->numRg, 1);
    EXPECT_EQ(d->names->radioGroups[0], Name("Radio"));
    events = XkbEvents(2, XkbNamesNotifyType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][14], 0); // first level name
    EXPECT_EQ(events[0][15], 2); // level-name count
    EXPECT_EQ(events[0][17], 1); // radio groups
    EXPECT_EQ(events[0][18], 2); // aliases
    EXPECT_EQ(events[0][22], LetterA);
    EXPECT_EQ(events[0][23], 2);

    // GetNames reads the same names back.
    const NamesRead r = GetNames(0x0400 | 0x2000 | 0x1000);
    ASSERT_TRUE(r.consistent);
    EXPECT_EQ(r.aliases, (std::vector<std::string>{"AC01=LTR1", "AC02=LTR2"}));
    EXPECT_EQ(r.radioGroups, std::vector<Atom>{Name("Radio")});
    EXPECT_EQ(r.groups, (std::vector<Atom>{Name("Latin"), Name("Greek")}));

    // Aliases with count 0 remove them all.
    wire::xkb::SetNamesRequest none = SetReq(0x0400);
    ASSERT_EQ(Run(Request().Fixed(none)), Success);
    EXPECT_EQ(d->names->numKeyAliases, 0);
    EXPECT_EQ(d->names->keyAliases, nullptr);
    EXPECT_EQ(F32(GetNames(0x0400).reply.which), 0u);
}

TEST_P(XkbNamesRequestTest, TypeNamesAboveTheFixedFour) {
    wire::xkb::SetNamesRequest req = SetReq(0x0040 | 0x0001);
    req.firstType = 4;
    req.nTypes = 2;
    ASSERT_EQ(Run(Request().Fixed(req).Card32(Name("kc")).Card32(Name("T4")).Card32(0)), Success);
    EXPECT_EQ(d->names->keycodes, Name("kc"));
    EXPECT_EQ(d->map->types[4].name, Name("T4"));
    EXPECT_EQ(d->map->types[5].name, 0u);
    const auto events = XkbEvents(2, XkbNamesNotifyType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][12], 4); // first type
    EXPECT_EQ(events[0][13], 2); // type count
}

// The sizing and writer agree for each component alone, and a reply sized for more than the
// description holds sends nothing.
TEST_P(XkbNamesRequestTest, SizingAndWriterAgree) {
    std::memcpy(d->names->keys[LetterB].name, "AB05", 4);
    for (std::uint32_t bit = 1; bit <= 0x2000; bit <<= 1) {
        SCOPED_TRACE(bit);
        EXPECT_TRUE(GetNames(bit).consistent);
    }
    wire::xkb::GetNamesReply reply{};
    reply.which = 0x0400;
    XkbSizeNamesReply(d, &reply);
    EXPECT_EQ(reply.which, 0u);
    reply.which = 0x0400;
    reply.nKeyAliases = 3;
    reply.length = 6;
    Clear();
    clients[1]->swapped = Msb();
    EXPECT_EQ(XkbSendNames(clients[1], d, &reply), BadImplementation);
    EXPECT_TRUE(Output().empty());
}

} // namespace
