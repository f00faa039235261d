// The compatibility map and indicator requests through the dispatcher, in both byte orders:
// the ranges and error values of GetCompatMap and SetCompatMap, growing and truncating the
// interpretations with their notification, the indicator maps' legal bits, and named
// indicators found, created, mapped and lit.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xkb/raw_request_fixture.h"
#include "wire/xkb.h"
#include "xkb/protocol/compat_requests.h"

namespace {

using namespace xkb_test;

class XkbCompatRequestTest : public XkbRawRequestBothOrders {
  protected:
    std::uint16_t F16(std::uint16_t v) const { return Msb() ? ByteSwap16(v) : v; }
    std::uint32_t F32(std::uint32_t v) const { return Msb() ? ByteSwap32(v) : v; }

    template <typename Reply> Reply ReplyOf(std::vector<std::uint8_t> *data = nullptr) {
        const auto bytes = Output();
        Reply reply{};
        EXPECT_GE(bytes.size(), sizeof reply);
        std::memcpy(&reply, bytes.data(), std::min(bytes.size(), sizeof reply));
        EXPECT_EQ(bytes.size(), sizeof reply + 4ull * F32(reply.length));
        if (data != nullptr && bytes.size() > sizeof reply) {
            data->assign(bytes.begin() + sizeof reply, bytes.end());
        }
        return reply;
    }

    WireRequest GetCompat(std::uint8_t groups, bool all, std::uint16_t first, std::uint16_t count,
                          std::uint16_t spec = 0x100) {
        wire::xkb::GetCompatMapRequest req{0,
                               wire::xkb::GetCompatMapRequest::kMinor,
                               0,
                               Request().S16(spec),
                               groups,
                               static_cast<std::uint8_t>(all),
                               Request().S16(first),
                               Request().S16(count)};
        return Request().Fixed(req);
    }

    // SetCompatMap with count interpretations for keysyms sym, sym + 1, ... and the group
    // modifiers (real modifiers g, virtual modifiers 0) of each bit of groups.
    WireRequest SetCompat(std::uint16_t first, std::uint16_t count, bool truncate,
                          std::uint8_t groups, std::uint32_t sym = 0x1000, bool recompute = false,
                          XkbAction action = {
                              XKB_SA_SET_MODS, {0x04, 0x01}
    }) {
        wire::xkb::SetCompatMapRequest req{};
        req.minor_opcode = wire::xkb::SetCompatMapRequest::kMinor;
        req.deviceSpec = Request().S16(0x100);
        req.recomputeActions = recompute;
        req.truncateSI = truncate;
        req.groups = groups;
        req.firstSI = Request().S16(first);
        req.nSI = Request().S16(count);
        WireRequest wire = Request();
        wire.Fixed(req);
        for (unsigned i = 0; i < count; ++i) {
            wire.Card32(sym + i).Card8(0).Card8(XKB_SI_ANY_OF_OR_NONE).Card8(XKB_NO_VIRTUAL_MOD);
            wire.Card8(0).Raw(&action, sizeof action);
        }
        for (int g = 0; g < 4; ++g) {
            if (groups & (1u << g)) {
                wire.Card8(0).Card8(static_cast<std::uint8_t>(1u << g)).Card16(0);
            }
        }
        return wire;
    }

    void SetInterpretationCount(unsigned n) {
        ASSERT_LE(n, d->compat->sizeSi);
        for (unsigned i = 0; i < n; ++i) {
            d->compat->symInterpret[i].sym = 0x100 + i;
        }
        d->compat->numSi = static_cast<std::uint16_t>(n);
    }

    std::vector<std::vector<std::uint8_t>> CompatEvents() {
        return XkbEvents(2, XkbCompatMapNotifyType);
    }

    WireRequest Named(std::uint8_t minor, Atom name, std::uint16_t spec = 0x100) {
        wire::xkb::GetNamedIndicatorRequest req{};
        req.minor_opcode = minor;
        req.deviceSpec = Request().S16(spec);
        req.ledClass = Request().S16(0x300);
        req.ledID = Request().S16(0x400);
        req.indicator = Request().S32(name);
        return Request().Fixed(req);
    }

    wire::xkb::SetNamedIndicatorRequest SetNamed(Atom name) {
        wire::xkb::SetNamedIndicatorRequest req{};
        req.minor_opcode = wire::xkb::SetNamedIndicatorRequest::kMinor;
        req.deviceSpec = Request().S16(0x100);
        req.ledClass = Request().S16(0x300);
        req.ledID = Request().S16(0x400);
        req.indicator = Request().S32(name);
        return req;
    }

    wire::xkb::GetNamedIndicatorReply NamedReply(Atom name) {
        Clear();
        EXPECT_EQ(Run(Named(wire::xkb::GetNamedIndicatorRequest::kMinor, name)), Success);
        return ReplyOf<wire::xkb::GetNamedIndicatorReply>();
    }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbCompatRequestTest, testing::Bool(), OrderName);

TEST_P(XkbCompatRequestTest, CommonChecksComeFirst) {
    const std::uint8_t fixedMinors[] = {wire::xkb::GetCompatMapRequest::kMinor, wire::xkb::GetIndicatorStateRequest::kMinor,
                                        wire::xkb::GetIndicatorMapRequest::kMinor, wire::xkb::GetNamedIndicatorRequest::kMinor,
                                        wire::xkb::SetNamedIndicatorRequest::kMinor};
    for (std::uint8_t minor : fixedMinors) {
        SCOPED_TRACE(int(minor));
        const long units = minor == wire::xkb::GetIndicatorStateRequest::kMinor   ? 2
                           : minor == wire::xkb::GetNamedIndicatorRequest::kMinor ? 4
                           : minor == wire::xkb::SetNamedIndicatorRequest::kMinor ? 8
                                                            : 3;
        WireRequest req = Request();
        req.Card8(0).Card8(minor).Card16(0).Card16(0x100).Card16(0);
        for (long i = 2; i < units; ++i) {
            req.Card32(0);
        }
        EXPECT_EQ(Run(req, units + 1), BadLength);
        EXPECT_EQ(Run(req, units - 1), BadLength);
        accepted = false;
        EXPECT_EQ(Run(req, units), BadAccess);
        accepted = true;
        EXPECT_EQ(Run(GetCompat(0, false, 0, 0, 0x55)), KeyboardError);
        EXPECT_EQ(clients[1]->errorValue, 0xff000055u);
    }
    EXPECT_EQ(Run(SetCompat(0, 0, false, 0), 3), BadLength);
    accepted = false;
    EXPECT_EQ(Run(SetCompat(0, 0, false, 0)), BadAccess);
    EXPECT_TRUE(Output().empty());
}

TEST_P(XkbCompatRequestTest, GetCompatMapRangeAndGroups) {
    SetInterpretationCount(7);
    EXPECT_EQ(Run(GetCompat(0, false, 5, 3)), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x05000007u);
    EXPECT_TRUE(Output().empty());

    // Count 0 accepts any first and carries no interpretations.
    ASSERT_EQ(Run(GetCompat(0, false, 100, 0)), Success);
    auto reply = ReplyOf<wire::xkb::GetCompatMapReply>();
    EXPECT_EQ(F16(reply.nSIRtrn), 0u);
    EXPECT_EQ(F16(reply.nTotalSI), 7u);
    EXPECT_EQ(F32(reply.length), 0u);

    // Groups 0x12 report 0x12, but only group 2's (bit 1) modifiers follow.
    d->compat->symInterpret[3] = {
        0x12345678, 0x01, 0x82, 0x05, 0x07, {3, {1, 2, 3, 4, 5, 6, 7}}
    };
    d->compat->groups[1] = {0x21, 0x20, 0x0102};
    Clear();
    ASSERT_EQ(Run(GetCompat(0x12, false, 3, 2)), Success);
    std::vector<std::uint8_t> data;
    reply = ReplyOf<wire::xkb::GetCompatMapReply>(&data);
    EXPECT_EQ(reply.response_type, 1);
    EXPECT_EQ(reply.deviceID, keyboard->id);
    EXPECT_EQ(reply.groupsRtrn, 0x12);
    EXPECT_EQ(F16(reply.firstSIRtrn), 3u);
    EXPECT_EQ(F16(reply.nSIRtrn), 2u);
    EXPECT_EQ(F32(reply.length), 2u * 4 + 1);
    ASSERT_EQ(data.size(), 2u * 16 + 4);
    wire::xkb::SymInterpret si;
    std::memcpy(&si, data.data(), sizeof si);
    EXPECT_EQ(F32(si.sym), 0x12345678u);
    EXPECT_EQ(si.mods, 0x05);
    EXPECT_EQ(si.match, 0x82);
    EXPECT_EQ(si.virtualMod, 0x07);
    EXPECT_EQ(si.flags, 0x01);
    const std::uint8_t action[8] = {3, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(&si.action, action, 8), 0);
    wire::xkb::ModDef group;
    std::memcpy(&group, data.data() + 32, sizeof group);
    EXPECT_EQ(group.mask, 0x21);
    EXPECT_EQ(group.realMods, 0x20);
    EXPECT_EQ(F16(group.vmods), 0x0102u);

    // Get-all ignores first and count.
    Clear();
    ASSERT_EQ(Run(GetCompat(0, true, 6, 9)), Success);
    reply = ReplyOf<wire::xkb::GetCompatMapReply>();
    EXPECT_EQ(F16(reply.firstSIRtrn), 0u);
    EXPECT_EQ(F16(reply.nSIRtrn), 7u);
}

TEST_P(XkbCompatRequestTest, SetCompatMapGrowsTruncatesAndNotifies) {
    SetInterpretationCount(7);
    EXPECT_EQ(Run(SetCompat(8, 1, false, 0)), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x02000007u);

    ASSERT_EQ(Run(SetCompat(7, 2, false, 0x02, 0xabcdef01)), Success);
    EXPECT_EQ(d->compat->numSi, 9);
    EXPECT_EQ(d->compat->symInterpret[6].sym, 0x106u);
    EXPECT_EQ(d->compat->symInterpret[7].sym, 0xabcdef01u);
    EXPECT_EQ(d->compat->symInterpret[8].sym, 0xabcdef02u);
    EXPECT_EQ(d->compat->symInterpret[8].match, XKB_SI_ANY_OF_OR_NONE);
    EXPECT_EQ(d->compat->symInterpret[8].act.type, XKB_SA_SET_MODS);
    EXPECT_EQ(d->compat->groups[1].realMods, 0x02);
    EXPECT_EQ(d->compat->groups[1].mask, 0x02);
    auto events = CompatEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][9], 0x02);        // changed groups
    EXPECT_EQ(Card16(events[0], 10), 7u); // first
    EXPECT_EQ(Card16(events[0], 12), 2u); // count
    EXPECT_EQ(Card16(events[0], 14), 9u); // total

    // Count 0 with truncate cuts the map at first.
    Clear();
    ASSERT_EQ(Run(SetCompat(3, 0, true, 0)), Success);
    EXPECT_EQ(d->compat->numSi, 3);
    events = CompatEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Card16(events[0], 14), 3u);

    // Replacing inside the map keeps its size unless truncating.
    Clear();
    ASSERT_EQ(Run(SetCompat(0, 1, false, 0, 0x55)), Success);
    EXPECT_EQ(d->compat->numSi, 3);
    EXPECT_EQ(d->compat->symInterpret[0].sym, 0x55u);
    ASSERT_EQ(Run(SetCompat(0, 1, true, 0, 0x56)), Success);
    EXPECT_EQ(d->compat->numSi, 1);
}

TEST_P(XkbCompatRequestTest, SetCompatMapLengthMustMatchExactly) {
    SetInterpretationCount(7);
    const std::vector<XkbSymInterpretation> before(d->compat->symInterpret,
                                                   d->compat->symInterpret + 7);
    for (long delta : {-1, 1}) {
        SCOPED_TRACE(delta);
        WireRequest req = SetCompat(1, 2, true, 0x05);
        const long units = static_cast<long>(req.Bytes().size() / 4) + delta;
        EXPECT_EQ(Run(req, units), BadLength);
        EXPECT_EQ(d->compat->numSi, 7);
        EXPECT_EQ(std::memcmp(d->compat->symInterpret, before.data(), 7 * sizeof before[0]), 0);
        EXPECT_EQ(d->compat->groups[0].realMods, 0);
    }
    EXPECT_TRUE(CompatEvents().empty());
}

TEST_P(XkbCompatRequestTest, SetCompatMapGroupVirtualModsAndRecompute) {
    // Group 3's compatibility modifiers through a virtual modifier bound to Mod5.
    d->server->vmods[2] = 0x80;
    wire::xkb::SetCompatMapRequest req{};
    req.minor_opcode = wire::xkb::SetCompatMapRequest::kMinor;
    req.deviceSpec = Request().S16(0x100);
    req.groups = 0x04;
    WireRequest wire = Request();
    wire.Fixed(req).Card8(0).Card8(0x01).Card16(1u << 2);
    ASSERT_EQ(Run(wire), Success);
    EXPECT_EQ(d->compat->groups[2].realMods, 0x01);
    EXPECT_EQ(d->compat->groups[2].vmods, 1u << 2);
    EXPECT_EQ(d->compat->groups[2].mask, 0x81);

    // With recompute, an interpretation for the key's keysym gives the key its action.
    ASSERT_FALSE(XkbKeyHasActions(d, LetterB));
    const auto n = d->compat->numSi;
    ASSERT_EQ(Run(SetCompat(n, 1, false, 0, 'b', true,
                            {
                                XKB_SA_LOCK_MODS, {0x04, 0x08}
    })),
              Success);
    ASSERT_TRUE(XkbKeyHasActions(d, LetterB));
    EXPECT_EQ(XkbKeyActionsPtr(d, LetterB)->type, XKB_SA_LOCK_MODS);
}

TEST_P(XkbCompatRequestTest, IndicatorStateAndMaps) {
    XkbLedInfo *led = XkbLookupLedInfo(keyboard, 0x300, 0x400, 0);
    ASSERT_NE(led, nullptr);
    led->state = 0x80000005;
    WireRequest state = Request();
    state.Fixed(wire::xkb::GetIndicatorStateRequest{0, wire::xkb::GetIndicatorStateRequest::kMinor, 0, Request().S16(0x100), {}});
    ASSERT_EQ(Run(state), Success);
    const auto stateReply = ReplyOf<wire::xkb::GetIndicatorStateReply>();
    EXPECT_EQ(stateReply.deviceID, keyboard->id);
    EXPECT_EQ(F32(stateReply.state), 0x80000005u);

    d->indicators->maps[2] = {
        0x20, 0x04, 0x03, 0x11, {0x41, 0x01, 0x0204},
            0x00001001
    };
    Clear();
    WireRequest get = Request();
    get.Fixed(wire::xkb::GetIndicatorMapRequest{
        0, wire::xkb::GetIndicatorMapRequest::kMinor, 0, Request().S16(0x100), {}, Request().S32(0x05)});
    ASSERT_EQ(Run(get), Success);
    std::vector<std::uint8_t> data;
    const auto reply = ReplyOf<wire::xkb::GetIndicatorMapReply>(&data);
    EXPECT_EQ(F32(reply.which), 0x05u);
    EXPECT_EQ(F32(reply.realIndicators), d->indicators->physIndicators);
    EXPECT_EQ(reply.nIndicators, 0);
    EXPECT_EQ(F32(reply.length), 6u);
    ASSERT_EQ(data.size(), 24u);
    wire::xkb::IndicatorMap maps[2];
    std::memcpy(maps, data.data(), sizeof maps);
    EXPECT_EQ(maps[0].flags, 0x80); // Caps Lock: no explicit changes, locked Lock
    EXPECT_EQ(maps[0].whichMods, 0x08);
    EXPECT_EQ(maps[0].mods, LockMask);
    EXPECT_EQ(maps[1].flags, 0x20);
    EXPECT_EQ(maps[1].whichGroups, 0x04);
    EXPECT_EQ(maps[1].groups, 0x03);
    EXPECT_EQ(maps[1].whichMods, 0x11);
    EXPECT_EQ(maps[1].mods, 0x41);
    EXPECT_EQ(maps[1].realMods, 0x01);
    EXPECT_EQ(F16(maps[1].vmods), 0x0204u);
    EXPECT_EQ(F32(maps[1].ctrls), 0x00001001u);
}

TEST_P(XkbCompatRequestTest, SetIndicatorMapChecksEveryMapFirst) {
    auto request = [&](std::uint32_t which, std::vector<wire::xkb::IndicatorMap> maps) {
        WireRequest req = Request();
        req.Fixed(wire::xkb::SetIndicatorMapRequest{
            0, wire::xkb::SetIndicatorMapRequest::kMinor, 0, Request().S16(0x100), {}, Request().S32(which)});
        for (const auto &m : maps) {
            req.Card8(m.flags).Card8(m.whichGroups).Card8(m.groups).Card8(m.whichMods);
            req.Card8(m.mods).Card8(m.realMods).Card16(m.vmods).Card32(m.ctrls);
        }
        return req;
    };
    // Which 0 does not look at the rest.
    EXPECT_EQ(Run(request(0, {}), 7), Success);

    const XkbIndicatorMaps before = *d->indicators;
    const wire::xkb::IndicatorMap good{0x00, 0x02, 0x01, 0x01, 0x04, 0x04, 0, 0};
    wire::xkb::IndicatorMap badGroups = good;
    badGroups.whichGroups = 0x01;
    EXPECT_EQ(Run(request(0x09, {good, badGroups})), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x03000001u);
    wire::xkb::IndicatorMap badMods = good;
    badMods.whichMods = 0x21;
    EXPECT_EQ(Run(request(0x10, {badMods})), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x04000020u);
    EXPECT_EQ(Run(request(0x09, {good})), BadLength);
    EXPECT_EQ(Run(request(0x01, {good, good})), BadLength);
    EXPECT_EQ(std::memcmp(&before, d->indicators, sizeof before), 0);
    EXPECT_TRUE(XkbEvents(2, XkbIndicatorMapNotifyType).empty());

    // Stored: the mask is the modifiers and those bound to the virtual modifiers.
    d->server->vmods[1] = 0x08; // Alt on Mod1
    wire::xkb::IndicatorMap alt{0x00, 0x00, 0x00, 0x08, 0x01, 0x01, 1u << 1, 0x200};
    ASSERT_EQ(Run(request(0x100, {alt})), Success);
    const XkbIndicatorMap &map = d->indicators->maps[8];
    EXPECT_EQ(map.whichMods, 0x08);
    EXPECT_EQ(map.mods.realMods, 0x01);
    EXPECT_EQ(map.mods.vmods, 1u << 1);
    EXPECT_EQ(map.mods.mask, 0x09);
    EXPECT_EQ(map.ctrls, 0x200u);
    const auto events = XkbEvents(2, XkbIndicatorMapNotifyType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Card32(events[0], 16), 0x100u); // changed maps
}

TEST_P(XkbCompatRequestTest, NamedIndicatorsFoundCreatedAndLit) {
    EXPECT_EQ(Run(Named(wire::xkb::GetNamedIndicatorRequest::kMinor, 0)), BadAtom);
    EXPECT_EQ(clients[1]->errorValue, 0u);
    EXPECT_EQ(Run(Named(wire::xkb::GetNamedIndicatorRequest::kMinor, 0x7fff0)), BadAtom);
    EXPECT_EQ(clients[1]->errorValue, 0x7fff0u);
    EXPECT_EQ(Run(Named(wire::xkb::GetNamedIndicatorRequest::kMinor, Name("Caps Lock"), 0x200)), KeyboardError);

    auto reply = NamedReply(Name("Num Lock"));
    EXPECT_EQ(reply.found, 1);
    EXPECT_EQ(reply.ndx, 1);
    EXPECT_EQ(reply.supported, 1);
    EXPECT_EQ(reply.realIndicator, 1);
    EXPECT_EQ(F32(reply.indicator), Name("Num Lock"));
    EXPECT_EQ(reply.map_flags, 0x80);
    EXPECT_EQ(F16(reply.map_vmod), 0x01u);

    const Atom fresh = Name("Compose");
    reply = NamedReply(fresh);
    EXPECT_EQ(reply.found, 0);
    EXPECT_EQ(reply.ndx, 255);
    EXPECT_EQ(reply.supported, 1);
    EXPECT_EQ(reply.map_flags, 0);

    // Without create-map an unknown name changes nothing.
    auto set = SetNamed(fresh);
    set.setMap = 1;
    ASSERT_EQ(Run(Request().Fixed(set)), Success);
    EXPECT_EQ(NamedReply(fresh).found, 0);

    // Create-map takes the lowest unnamed indicator whose map is unused.
    d->indicators->maps[6].ctrls = 0x01; // in use, though unnamed
    set.createMap = 1;
    set.map_whichMods = 0x04;
    set.map_realMods = 0x10;
    set.map_vmods = Request().S16(0x01);
    Clear();
    ASSERT_EQ(Run(Request().Fixed(set)), Success);
    EXPECT_EQ(d->names->indicators[7], fresh);
    EXPECT_EQ(d->indicators->maps[7].mods.realMods, 0x10);
    EXPECT_EQ(d->indicators->maps[7].mods.mask, 0x10);
    EXPECT_EQ(d->indicators->maps[7].mods.vmods, 0x01);
    EXPECT_FALSE(XkbEvents(2, XkbNamesNotifyType).empty());
    EXPECT_FALSE(XkbEvents(2, XkbIndicatorMapNotifyType).empty());
    reply = NamedReply(fresh);
    EXPECT_EQ(reply.found, 1);
    EXPECT_EQ(reply.ndx, 7);
    EXPECT_EQ(reply.on, 0);

    // Set-state lights it; a map with no explicit changes keeps its state.
    XkbLedInfo *led = XkbLookupLedInfo(keyboard, 0x300, 0x400, 0);
    auto lit = SetNamed(fresh);
    lit.setState = 1;
    lit.on = 1;
    Clear();
    ASSERT_EQ(Run(Request().Fixed(lit)), Success);
    EXPECT_NE(led->explicitState & 0x80, 0u);
    EXPECT_NE(led->state & 0x80, 0u);
    EXPECT_EQ(NamedReply(fresh).on, 1);
    const std::uint32_t explicitBefore = led->explicitState;
    auto caps = SetNamed(Name("Caps Lock"));
    caps.setState = 1;
    caps.on = (explicitBefore & 0x1) ? 0 : 1;
    ASSERT_EQ(Run(Request().Fixed(caps)), Success);
    EXPECT_EQ(led->explicitState, explicitBefore);
}

TEST_P(XkbCompatRequestTest, SetNamedIndicatorRefusesIllegalMapBits) {
    auto set = SetNamed(Name("Caps Lock"));
    set.setMap = 1;
    set.map_whichGroups = 0x01;
    EXPECT_EQ(Run(Request().Fixed(set)), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x10000001u);
    set.map_whichGroups = 0x02;
    set.map_whichMods = 0x40;
    EXPECT_EQ(Run(Request().Fixed(set)), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x11000040u);
    EXPECT_EQ(d->indicators->maps[0].whichGroups, 0);
}

// A writer asked for more than its map holds sends nothing.
TEST_P(XkbCompatRequestTest, WritersRefuseAMismatchedReply) {
    wire::xkb::GetCompatMapReply reply{};
    reply.response_type = 1;
    reply.firstSIRtrn = static_cast<std::uint16_t>(d->compat->numSi - 1);
    reply.nSIRtrn = 2;
    XkbSizeCompatMapReply(&reply);
    clients[1]->swapped = Msb();
    EXPECT_EQ(XkbSendCompatMap(clients[1], d->compat, &reply), BadImplementation);
    wire::xkb::GetIndicatorMapReply maps{};
    maps.which = 0x3;
    maps.length = 5;
    EXPECT_EQ(XkbSendIndicatorMap(clients[1], d->indicators, &maps), BadImplementation);
    EXPECT_TRUE(Output().empty());
}

} // namespace
