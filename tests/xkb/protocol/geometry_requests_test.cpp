// GetGeometry and SetGeometry through the dispatcher in both byte orders: a geometry sent by
// SetGeometry reads back byte for byte, the notifications of a successful set, the error table
// of the checks (each leaving the old geometry in place), and requests cut short or padded.
#include <gtest/gtest.h>

#include "core/resources/atom.h"
#include "tests/xkb/request_fixture.h"
#include "xkb/keymap/geometry.h"
#include "wire/xkb.h"

namespace {

using namespace xkb_test;

Atom AtomOf(const char *name) {
    return MakeAtom(name, std::strlen(name), true);
}

// The knobs of the test geometry; the defaults make a good request.
struct Geometry {
    std::vector<std::string> colors{"black", "white", "grey"};
    unsigned base = 0;
    unsigned label = 1;
    bool withShape = true;
    unsigned primary = 0;
    unsigned keyShape = 0;
    unsigned rowUnder = 0;
    std::string underKey = "AE01";
    unsigned doodadType = 5;
    const char *name = "pc104";
};

// The data part of SetGeometry (equal to GetGeometry's data for the same geometry).
std::vector<std::uint8_t> Data(const Geometry &g, bool msb) {
    Bytes b(msb);
    b.Counted("helvetica");
    b.Counted("style").Counted("modern");
    for (const auto &c : g.colors) {
        b.Counted(c);
    }
    if (g.withShape) {
        // One shape, two outlines (a rectangle and a point), primary as given, no approximation.
        b.U32(AtomOf("KEY")).U8(2).U8(g.primary).U8(255).U8(0);
        b.U8(2).U8(1).Pad(2).U16(0).U16(0).U16(18).U16(static_cast<unsigned>(-2) & 0xffff);
        b.U8(1).U8(0).Pad(2).U16(3).U16(4);
    }
    // One section: a row of two keys, a text doodad and an overlay.
    b.U32(AtomOf("Alpha"))
        .U16(10)
        .U16(20)
        .U16(300)
        .U16(100)
        .U16(900)
        .U8(3)
        .U8(1)
        .U8(1)
        .U8(1)
        .Pad(2);
    b.U16(1).U16(2).U8(2).U8(0).Pad(2);
    b.KeyName("AE01").U16(static_cast<unsigned>(-1) & 0xffff).U8(g.keyShape).U8(1);
    b.KeyName("AE02").U16(3).U8(0).U8(0);
    b.U32(AtomOf("Label")).U8(3).U8(2).U16(5).U16(6).U16(450).U16(40).U16(12).U8(1).Pad(3);
    b.Counted("Esc").Counted("fixed");
    b.U32(AtomOf("Over")).U8(1).Pad(3);
    b.U8(g.rowUnder).U8(1).Pad(2).KeyName("KO01").KeyName(g.underKey.c_str());
    // Top-level doodads: outline, indicator, and one of the given type (a logo by default).
    b.U32(AtomOf("Edge")).U8(1).U8(0).U16(0).U16(0).U16(0).U8(2).U8(0).Pad(6);
    b.U32(AtomOf("Caps")).U8(4).U8(1).U16(7).U16(8).U16(0).U8(0).U8(1).U8(2).Pad(5);
    b.U32(AtomOf("Logo")).U8(g.doodadType).U8(0).U16(1).U16(2).U16(1800).U8(1).U8(0).Pad(6);
    if (g.doodadType == 5) {
        b.Counted("Tessellan");
    }
    b.KeyName("AE01").KeyName("ALI1");
    return b.data;
}

std::vector<std::uint8_t> SetRequest(const Geometry &g, bool msb) {
    Bytes b(msb);
    b.Header(wire::xkb::SetGeometryRequest::kMinor)
        .U16(0x100)
        .U8(g.withShape ? 1 : 0)
        .U8(1)
        .U32(AtomOf(g.name))
        .U16(470)
        .U16(180)
        .U16(1)
        .U16(static_cast<unsigned>(g.colors.size()))
        .U16(3)
        .U16(1)
        .U8(g.base)
        .U8(g.label)
        .Pad(2);
    auto data = Data(g, msb);
    b.data.insert(b.data.end(), data.begin(), data.end());
    return b.data;
}

std::vector<std::uint8_t> GetRequest(Atom name, bool msb) {
    Bytes b(msb);
    b.Header(wire::xkb::GetGeometryRequest::kMinor).U16(0x100).Pad(2).U32(name);
    return b.data;
}

class XkbGeometryRequestTest : public XkbRequestFixture {
  protected:
    // The keyboard's geometry after a good SetGeometry (named "first").
    void Install() {
        Geometry g;
        g.name = "first";
        ASSERT_EQ(Send(SetRequest(g, false), false), Success);
        ASSERT_NE(d->geom, nullptr);
    }
};

TEST_F(XkbGeometryRequestTest, WithoutGeometryFoundIsFalse) {
    ASSERT_EQ(d->geom, nullptr);
    const Atom other = AtomOf("other");
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        ASSERT_EQ(Send(GetRequest(other, msb), msb), Success);
        const auto out = Output();
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(Card32(out, 4, msb), 0u);    // length
        EXPECT_EQ(Card32(out, 8, msb), other); // the requested name
        EXPECT_EQ(out[12], 0);                 // found
        EXPECT_EQ(std::count(out.begin() + 13, out.end(), 0), 19);
    }
    EXPECT_EQ(Send(GetRequest(0x7fff0000, false), false), BadAtom);
    EXPECT_EQ(clients[1]->errorValue, 0x7fff0000u);
}

TEST_F(XkbGeometryRequestTest, SetGeometryReadsBackInBothByteOrders) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        Geometry g;
        g.name = msb ? "pc105" : "pc104";
        ASSERT_EQ(Send(SetRequest(g, msb), msb), Success);
        EXPECT_TRUE(Output().empty());
        ASSERT_EQ(Send(GetRequest(0, msb), msb), Success);
        const auto out = Output();
        const auto data = Data(g, msb);
        ASSERT_EQ(out.size(), 32 + data.size());
        EXPECT_EQ(Card32(out, 4, msb), data.size() / 4);
        EXPECT_EQ(Card32(out, 8, msb), AtomOf(g.name));
        EXPECT_EQ(out[12], 1);
        EXPECT_EQ(Card16(out, 14, msb), 470u);
        EXPECT_EQ(Card16(out, 16, msb), 180u);
        EXPECT_EQ(Card16(out, 18, msb), 1u); // properties
        EXPECT_EQ(Card16(out, 20, msb), 3u); // colours
        EXPECT_EQ(Card16(out, 22, msb), 1u); // shapes
        EXPECT_EQ(Card16(out, 24, msb), 1u); // sections
        EXPECT_EQ(Card16(out, 26, msb), 3u); // doodads
        EXPECT_EQ(Card16(out, 28, msb), 1u); // key aliases
        EXPECT_EQ(out[30], 0);               // base colour
        EXPECT_EQ(out[31], 1);               // label colour
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 32));
        EXPECT_EQ(d->names->geometry, AtomOf(g.name));
    }
}

TEST_F(XkbGeometryRequestTest, SuccessNotifiesNamesOnlyWhenTheNameChanges) {
    Install();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Clear();
        Geometry g;
        g.name = "second";
        ASSERT_EQ(Send(SetRequest(g, false), false), Success);
        const auto boards = XkbEvents(2, 0);
        ASSERT_EQ(boards.size(), 1u);
        EXPECT_EQ(boards[0][8], keyboard->id);     // device
        EXPECT_EQ(boards[0][9], keyboard->id);     // old device
        EXPECT_EQ(boards[0][10], d->minKeyCode);   // minimum
        EXPECT_EQ(boards[0][12], d->minKeyCode);   // old minimum
        EXPECT_EQ(boards[0][14], XkbReqCode);      // request major
        EXPECT_EQ(boards[0][15], wire::xkb::SetGeometryRequest::kMinor); // request minor
        EXPECT_EQ(Card16(boards[0], 16), 0x02u);   // changed: geometry
        const auto names = XkbEvents(2, 6);
        ASSERT_EQ(names.size(), round == 0 ? 1u : 0u);
        if (round == 0) {
            EXPECT_EQ(Card16(names[0], 10), 0x0002u); // changed: geometry name
        }
    }
}

TEST_F(XkbGeometryRequestTest, ChecksGiveTheirErrorsAndKeepTheOldGeometry) {
    Install();
    const XkbGeometry *old = d->geom;
    struct Case {
        const char *what;
        Geometry g;
        int error;
        std::uint32_t value;
    };
    auto with = [](auto change) {
        Geometry g;
        change(g);
        return g;
    };
    const Case cases[] = {
        {"one colour",                           with([](Geometry &g) {
             g.colors = {"black"};
             g.label = 0;
         }),
         BadValue,                                                                                         0x01020001},
        {"base and label equal",                 with([](Geometry &g) { g.label = 0; }),         BadMatch, 0x04000000},
        {"base at the count",                    with([](Geometry &g) { g.base = 3; }),          BadMatch, 0x03030003},
        {"label past the count",                 with([](Geometry &g) { g.label = 7; }),         BadMatch, 0x03030007},
        {"a colour named twice",                 with([](Geometry &g) {
             g.colors = {"red", "blue", "red"};
         }),
         BadMatch,                                                                                         0x05030002},
        {"no shapes",                            with([](Geometry &g) { g.withShape = false; }), BadValue, 0x06000000},
        {"primary outline at the count",         with([](Geometry &g) { g.primary = 2; }),       BadMatch,
         0x08020002                                                                                                  },
        {"key shape at the count",               with([](Geometry &g) { g.keyShape = 1; }),      BadMatch, 0x10010001},
        {"overlay row under at the row count",   with([](Geometry &g) { g.rowUnder = 1; }),      BadMatch,
         0x21000000                                                                                                  },
        {"overlay row under past the row count", with([](Geometry &g) { g.rowUnder = 2; }),
         BadMatch,                                                                                         0x20000102},
        {"overlay key over no key",              with([](Geometry &g) { g.underKey = "ZZZZ"; }), BadMatch,
         0x21000000                                                                                                  },
        {"doodad of type 6",                     with([](Geometry &g) { g.doodadType = 6; }),    BadValue, 0x4f000006},
    };
    for (const Case &c : cases) {
        for (bool msb : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (msb ? " B" : " l"));
            Clear();
            EXPECT_EQ(Send(SetRequest(c.g, msb), msb), c.error);
            EXPECT_EQ(clients[1]->errorValue, c.value);
            EXPECT_EQ(d->geom, old);
            EXPECT_EQ(d->names->geometry, AtomOf("first"));
            EXPECT_TRUE(XkbEvents(2, 0).empty());
        }
    }
}

TEST_F(XkbGeometryRequestTest, CutShortOrPaddedLongIsBadLength) {
    Install();
    const XkbGeometry *old = d->geom;
    for (bool msb : {false, true}) {
        const auto request = SetRequest(Geometry{}, msb);
        const long units = static_cast<long>(request.size() / 4);
        for (long cut = 7; cut < units; cut += 3) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(Send(request, msb, cut), BadLength);
        }
        EXPECT_EQ(Send(request, msb, units + 1), BadLength);
        EXPECT_EQ(Send(request, msb, 6), BadLength);
        EXPECT_EQ(Send(GetRequest(0, msb), msb, 4), BadLength);
        EXPECT_EQ(d->geom, old);
    }
}

TEST_F(XkbGeometryRequestTest, UnacceptedClientAndWrongDevice) {
    clients[1]->xkbClientFlags = 0;
    EXPECT_EQ(Send(GetRequest(0, false), false), BadAccess);
    EXPECT_EQ(Send(SetRequest(Geometry{}, false), false), BadAccess);
    clients[1]->xkbClientFlags = XKB_CLIENT_INITIALIZED;
    auto request = SetRequest(Geometry{}, false);
    request[4] = 0x00;
    request[5] = 0x02; // the core pointer
    EXPECT_EQ(Send(request, false), KeyboardError);
    EXPECT_EQ(clients[1]->errorValue, 0xfe000200u);
}

} // namespace
