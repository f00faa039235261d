// GetDeviceInfo, SetDeviceInfo and SetDebuggingFlags through the dispatcher in both byte
// orders: button actions set and read back trimmed, LED parts, the error table, and the
// debugging flags with their message checks.
#include <bit>

#include <gtest/gtest.h>

#include "core/resources/atom.h"
#include "tests/xkb/request_fixture.h"
#include "xkb/input/actions.h"
#include "wire/xkb.h"
#include "xkb/init.h"

namespace {

using namespace xkb_test;

std::vector<std::uint8_t> GetInfo(bool msb, unsigned spec, unsigned wanted, bool all,
                                  unsigned first, unsigned count, unsigned ledClass = 0x300,
                                  unsigned ledId = 0x400) {
    Bytes b(msb);
    b.Header(wire::xkb::GetDeviceInfoRequest::kMinor)
        .U16(spec)
        .U16(wanted)
        .U8(all ? 1 : 0)
        .U8(first)
        .U8(count)
        .Pad(1)
        .U16(ledClass)
        .U16(ledId);
    return b.data;
}

Bytes SetInfo(bool msb, unsigned spec, unsigned first, unsigned count, unsigned change,
              unsigned leds) {
    Bytes b(msb);
    b.Header(wire::xkb::SetDeviceInfoRequest::kMinor).U16(spec).U8(first).U8(count).U16(change).U16(leds);
    return b;
}

std::vector<std::uint8_t> Debugging(bool msb, unsigned affectFlags, unsigned flags,
                                    const std::string &message, unsigned msgLength) {
    Bytes b(msb);
    b.Header(wire::xkb::SetDebuggingFlagsRequest::kMinor).U16(msgLength).Pad(2).U32(affectFlags).U32(flags).U32(0).U32(0);
    b.Text(message);
    return b.data;
}

class XkbDeviceRequestTest : public XkbRequestFixture {
  protected:
    void TearDown() override {
        XkbDebugFlags = 0;
        XkbDebugControls = 0;
        XkbLockActionsDisabled = false;
        XkbRequestFixture::TearDown();
    }
};

TEST_F(XkbDeviceRequestTest, ButtonActionsAreSetAndReadBackTrimmed) {
    XkbInterest *watch = XkbAddInterest(pointer, clients[2], Id(2, 0x78));
    ASSERT_NE(watch, nullptr);
    watch->extDevNotifyMask = 0xffff;
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        // Buttons 1 and 2 of five: no action, then a PtrBtn action; button 3 none.
        Bytes set = SetInfo(msb, 0x200, 1, 3, 0x02, 0);
        set.Pad(8).U8(8).U8(0).U8(1).U8(1).Pad(4).Pad(8);
        ASSERT_EQ(Send(set.data, msb), Success);
        ASSERT_NE(pointer->button->xkbActions, nullptr);
        EXPECT_EQ(pointer->button->xkbActions[2].type, 8);
        const auto devices = XkbEvents(2, 11);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(Card16(devices[0], 10, false), 0x02u); // reason: button actions
        EXPECT_EQ(devices[0][24], 1);                    // first button
        EXPECT_EQ(devices[0][25], 3);                    // button count
        Clear();
        ASSERT_EQ(Send(GetInfo(msb, 0x200, 0x02, true, 0, 0), msb), Success);
        const auto out = Output();
        const std::size_t name = (2 + std::strlen(pointer->name) + 3) & ~std::size_t{3};
        ASSERT_EQ(out.size(), 32 + name + 8);
        EXPECT_EQ(Card32(out, 4, msb), (name + 8) / 4);
        EXPECT_EQ(Card16(out, 8, msb), 0x02u);  // present
        EXPECT_EQ(Card16(out, 10, msb), 0x1eu); // supported
        EXPECT_EQ(Card16(out, 12, msb), 0x01u); // unsupported
        EXPECT_EQ(out[16], 0);                  // first wanted
        EXPECT_EQ(out[17], 5);                  // wanted
        EXPECT_EQ(out[18], 2);                  // first returned
        EXPECT_EQ(out[19], 1);                  // returned
        EXPECT_EQ(out[20], 5);                  // total buttons
        EXPECT_EQ(Card16(out, 22, msb), 0xff00u);
        EXPECT_EQ(Card16(out, 32, msb), std::strlen(pointer->name));
        EXPECT_EQ(out[32 + name], 8);
        ServerFree(pointer->button->xkbActions);
        pointer->button->xkbActions = nullptr;
    }
}

TEST_F(XkbDeviceRequestTest, KeyboardLedPartAndItsNames) {
    const Atom caps = MakeAtom("Caps Lock", 9, true);
    d->names->indicators[0] = caps;
    d->indicators->maps[0].whichMods = 0x04;
    d->indicators->maps[0].mods.realMods = LockMask;
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        ASSERT_EQ(Send(GetInfo(msb, 0x100, 0x1c, false, 0, 0), msb), Success);
        const auto out = Output();
        EXPECT_EQ(Card16(out, 8, msb), 0x1cu);
        EXPECT_EQ(Card16(out, 14, msb), 1u); // LED parts
        EXPECT_EQ(out[21], 1);               // has own state
        EXPECT_EQ(Card16(out, 22, msb), keyboard->kbdfeed->ctrl.id);
        const std::size_t at = 32 + ((2 + std::strlen(keyboard->name) + 3) & ~std::size_t{3});
        ASSERT_GE(out.size(), at + 20);
        const std::uint32_t names = Card32(out, at + 4, msb);
        const std::uint32_t maps = Card32(out, at + 8, msb);
        EXPECT_EQ(Card16(out, at, msb), 0u); // class
        EXPECT_EQ(names & 1, 1u);
        EXPECT_EQ(maps & 1, 1u);
        const std::size_t mapsAt = at + 20 + 4 * std::popcount(names);
        ASSERT_EQ(out.size(), mapsAt + 12 * std::popcount(maps));
        EXPECT_EQ(Card32(out, at + 20, msb), caps); // the first name
        EXPECT_EQ(out[mapsAt + 3], 0x04);           // the first map's which mods
        EXPECT_EQ(Card32(out, 4, msb), (out.size() - 32) / 4);
    }
    // Indicator 0 named with atom 0: no name and no names-present bit.
    Bytes set = SetInfo(false, 0x100, 0, 0, 0x04, 1);
    set.U16(0).U16(keyboard->kbdfeed->ctrl.id).U32(0x1).U32(0).U32(0).U32(0).U32(0);
    ASSERT_EQ(Send(set.data, false), Success);
    EXPECT_EQ(d->names->indicators[0], 0u);
    EXPECT_EQ(keyboard->kbdfeed->xkbLedInfo->namesPresent & 1, 0u);
}

TEST_F(XkbDeviceRequestTest, ErrorsInTheirOrder) {
    const Atom names0 = d->names->indicators[0];
    struct Case {
        const char *what;
        std::vector<std::uint8_t> request;
        int error;
        std::uint32_t value;
    };
    Bytes unknownPart = SetInfo(false, 0x100, 0, 0, 0x10, 1);
    unknownPart.U16(0).U16(0x55).U32(0).U32(0).U32(0).U32(0);
    Bytes badAtom = SetInfo(false, 0x100, 0, 0, 0x04, 1);
    badAtom.U16(0).U16(keyboard->kbdfeed->ctrl.id).U32(0x1).U32(0).U32(0).U32(0).U32(0x7ffffff0);
    Bytes badGroups = SetInfo(false, 0x100, 0, 0, 0x08, 1);
    badGroups.U16(0).U16(keyboard->kbdfeed->ctrl.id).U32(0).U32(0x1).U32(0).U32(0);
    badGroups.U8(0).U8(0x01).U8(0).U8(0).U8(0).U8(0).U16(0).U32(0);
    Bytes shortActions = SetInfo(false, 0x200, 0, 2, 0x02, 0);
    shortActions.Pad(8);
    const Case cases[] = {
        {"wanted 0x01",            GetInfo(false,                       0x100,                                                        0x01,                                                                                                            false, 0, 0), BadValue, 0x01000001},
        {"buttons past the count",                       GetInfo(false,                                                        0x200,                                                                                                            0x02,                                                                                                                                                                                                                 false, 3, 3), BadValue, 0x02050303},
        {"LED class 4", GetInfo(false, 0x100, 0x1c, false, 0, 0, 4), KeyboardError, 0xfe000004},
        {"no such LED id",                       GetInfo(false,                                                        0x100,                                                                                                            0x1c,                                                                                                                                                                                                                 false, 0, 0, 0, 0x55), KeyboardError,
         0xfd000055},
        {"no such device",            GetInfo(false,                                  0x42,                                                                                         0x02,                                                                                                                                                                                                    true, 0, 0), KeyboardError, 0xff000042},
        {"GetDeviceInfo length 5",                       GetInfo(false,                                                         0x100,                                                                                                                   0,                                                                                                                                                                                                                     false, 0, 0), BadLength, 0},
        {"change 0x01",                        SetInfo(false,                                            0x100,                                                                     0,                                                                                                                        0, 0x01, 0).data, BadValue, 0x01000001},
        {"keyboard without buttons",                   SetInfo(false,                                                     0x100,                                                                                                                0,              1, 0x02, 0).Pad(8).data,
         KeyboardError, 0xfe000001},
        {"buttons past the count",           SetInfo(false,                                                    0x200,                                                                                                                4,                                                                                                                                                                                                                2, 0x02, 0).Pad(16).data, BadMatch,
         0x02040205},
        {"actions cut short",                    shortActions.data,                  BadLength,0},
        {"an LED part for no feedback",           unknownPart.data,                                    BadLength,                                                                                                0                                                                                                                                                                                       },
        {"an invalid indicator name",                   badAtom.data,BadAtom,0x7ffffff0},
        {"which-groups outside 0x0e",               badGroups.data,                                                 BadValue,                                                                                                             0x21000001                                                                                                                                                                                                               },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long units = std::string(c.what) == "GetDeviceInfo length 5" ? 5 : -1;
        EXPECT_EQ(Send(c.request, false, units), c.error);
        if (c.value != 0) {
            EXPECT_EQ(clients[1]->errorValue, c.value);
        }
        EXPECT_TRUE(Output().empty());
    }
    EXPECT_EQ(pointer->button->xkbActions, nullptr);
    EXPECT_EQ(d->names->indicators[0], names0);
}

TEST_F(XkbDeviceRequestTest, DebuggingFlagsNeedNoUseExtension) {
    clients[1]->xkbClientFlags = 0;
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        XkbDebugFlags = 0;
        // Five message bytes announced, four present.
        EXPECT_EQ(Send(Debugging(msb, 0x1, 0x1, "abcd", 5), msb), BadLength);
        EXPECT_EQ(XkbDebugFlags, 0u);
        EXPECT_EQ(Send(Debugging(msb, 0x1, 0x1, "abcd", 4), msb), BadValue);
        EXPECT_EQ(XkbDebugFlags, 0u);
        ASSERT_EQ(Send(Debugging(msb, 0x3, 0x1, std::string("hi\n\0", 4), 4), msb), Success);
        EXPECT_EQ(XkbDebugFlags, 0x1u);
        const auto out = Output();
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(Card32(out, 8, msb), 0x1u);
        EXPECT_EQ(Card32(out, 16, msb), 0xffffffffu);
    }
    // Later rejected UseExtension requests are logged.
    Bytes use(false);
    use.Header(wire::xkb::UseExtensionRequest::kMinor).U16(2).U16(0);
    ASSERT_EQ(Send(use.data, false), Success);
    EXPECT_EQ(Output()[1], 0); // not supported
}

} // namespace
