// XKEYBOARD's requests through the dispatcher, for clients of both byte orders: the common
// checks (length, acceptance, device), UseExtension's version rules, the state and controls
// requests with their error values, and the replies' fields.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "tests/xkb/input_fixture.h"
#include "wire/xkb.h"
#include "xkb/protocol/requests.h"

namespace {

using namespace xkb_test;

class XkbRequestTest : public XkbDispatchTest {
  protected:
    void SetUp() override {
        XkbDispatchTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        clients[1]->xkbClientFlags = 0;
    }

    // Runs the request (already in the client's byte order) as client 1, with the length in
    // units taken from the request's own length field unless given.
    template <typename Req> int Run(Req req, bool swapped = false, long units = -1) {
        std::uint16_t length = units >= 0 ? static_cast<std::uint16_t>(units)
                                          : static_cast<std::uint16_t>(sizeof(Req) / 4);
        buffer.assign(static_cast<std::size_t>(length) * 4 + sizeof(Req) + 8, 0);
        std::memcpy(buffer.data(), &req, sizeof req);
        buffer[0] = static_cast<std::uint8_t>(XkbReqCode);
        std::memcpy(buffer.data() + 2, &length, 2);
        if (swapped) {
            SwapCard16At(buffer.data() + 2);
        }
        ClientPtr client = clients[1];
        client->requestBuffer = buffer.data();
        client->req_len = length;
        client->swapped = swapped;
        client->errorValue = 0;
        return swapped ? SProcXkbDispatch(client) : ProcXkbDispatch(client);
    }

    void Accept() {
        wire::xkb::UseExtensionRequest req{0, wire::xkb::UseExtensionRequest::kMinor, 0, 1, 0};
        ASSERT_EQ(Run(req), Success);
        Clear();
    }

    std::vector<std::uint8_t> Output() {
        const OutputBuffer *b = outputs[1].connection.output;
        return {b->data, b->data + b->byteCount};
    }

    template <typename Reply> Reply ReplyOf() {
        const auto bytes = Output();
        Reply reply{};
        EXPECT_EQ(bytes.size(), sizeof reply);
        std::memcpy(&reply, bytes.data(), std::min(bytes.size(), sizeof reply));
        return reply;
    }

    // A request of only a device (GetState, GetControls): all share GetState's layout.
    static wire::xkb::GetStateRequest DeviceReq(std::uint8_t minor, std::uint16_t spec = 0x100) {
        return wire::xkb::GetStateRequest{0, minor, 0, spec, {}};
    }

    static wire::xkb::SetControlsRequest Controls(std::uint32_t change) {
        wire::xkb::SetControlsRequest req{};
        req.minor_opcode = wire::xkb::SetControlsRequest::kMinor;
        req.deviceSpec = 0x100;
        req.changeControls = change;
        return req;
    }

    std::vector<std::uint8_t> buffer;
};

TEST_F(XkbRequestTest, UseExtensionAcceptsVersionOneAndZeroSixtyFive) {
    struct Case {
        std::uint16_t major, minor;
        bool supported;
    };
    for (const Case c : {
             Case{1, 5,  true },
             Case{1, 0,  true },
             Case{0, 65, true },
             Case{0, 64, false},
             Case{2, 0,  false}
    }) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        clients[1]->xkbClientFlags = 0;
        Clear();
        ASSERT_EQ(Run(wire::xkb::UseExtensionRequest{0, wire::xkb::UseExtensionRequest::kMinor, 0, c.major, c.minor}), Success);
        const auto reply = ReplyOf<wire::xkb::UseExtensionReply>();
        EXPECT_EQ(reply.response_type, 1);
        EXPECT_EQ(reply.supported, c.supported ? 1 : 0);
        EXPECT_EQ(reply.serverMajor, 1);
        EXPECT_EQ(reply.serverMinor, 0);
        EXPECT_EQ(reply.length, 0u);
        EXPECT_EQ(clients[1]->xkbClientFlags, c.supported ? XKB_CLIENT_INITIALIZED : 0);
        if (c.supported) {
            EXPECT_EQ(clients[1]->vMajor, c.major);
            EXPECT_EQ(clients[1]->vMinor, c.minor);
        }
    }
}

TEST_F(XkbRequestTest, SecondUseExtensionKeepsVersionAndFlags) {
    ASSERT_EQ(Run(wire::xkb::UseExtensionRequest{0, wire::xkb::UseExtensionRequest::kMinor, 0, 1, 3}), Success);
    clients[1]->xkbClientFlags |= 0x01; // detectable auto-repeat
    Clear();
    ASSERT_EQ(Run(wire::xkb::UseExtensionRequest{0, wire::xkb::UseExtensionRequest::kMinor, 0, 1, 7}), Success);
    EXPECT_EQ(ReplyOf<wire::xkb::UseExtensionReply>().supported, 1);
    EXPECT_EQ(clients[1]->xkbClientFlags, XKB_CLIENT_INITIALIZED | 0x01);
    EXPECT_EQ(clients[1]->vMinor, 3);
}

TEST_F(XkbRequestTest, CommonChecksInOrder) {
    // Length first, then acceptance, then the device.
    EXPECT_EQ(Run(wire::xkb::UseExtensionRequest{0, wire::xkb::UseExtensionRequest::kMinor, 0, 1, 0}, false, 3), BadLength);
    EXPECT_TRUE(Output().empty());
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetStateRequest::kMinor), false, 3), BadLength);
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetStateRequest::kMinor)), BadAccess);
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetControlsRequest::kMinor)), BadAccess);
    EXPECT_EQ(Run(Controls(0)), BadAccess);
    EXPECT_EQ(Run(wire::xkb::LatchLockStateRequest{0, wire::xkb::LatchLockStateRequest::kMinor, 0,
                                                   0x100}),
              BadAccess);
    Accept();
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetStateRequest::kMinor, 0x55)), KeyboardError);
    EXPECT_EQ(clients[1]->errorValue, 0xff000055u);
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetControlsRequest::kMinor, 0x200)), KeyboardError);
    EXPECT_EQ(clients[1]->errorValue, 0xfe000200u);
    EXPECT_EQ(Run(Controls(0), false, 24), BadLength);
    EXPECT_EQ(Run(Controls(0), false, 26), BadLength);
    for (std::uint8_t minor : {2, 26, 100}) {
        EXPECT_EQ(Run(DeviceReq(minor)), BadRequest) << int(minor);
        EXPECT_EQ(Run(DeviceReq(minor), true), BadRequest) << int(minor);
    }
    EXPECT_TRUE(Output().empty());
}

TEST_F(XkbRequestTest, GetStateReportsTheKeyboardState) {
    Accept();
    Key(ShiftKey, true);
    info->state.lockedMods = LockMask;
    XkbComputeEffectiveState(info);
    Clear();
    ASSERT_EQ(Run(DeviceReq(wire::xkb::GetStateRequest::kMinor)), Success);
    const auto reply = ReplyOf<wire::xkb::GetStateReply>();
    EXPECT_EQ(reply.deviceID, keyboard->id);
    EXPECT_EQ(reply.mods, keyboard->key->state & 0xff);
    EXPECT_EQ(reply.baseMods, ShiftMask);
    EXPECT_EQ(reply.lockedMods, LockMask);
    EXPECT_EQ(reply.group, info->state.group);
    EXPECT_EQ(reply.lookupMods, info->state.lookupMods);
    EXPECT_EQ(reply.compatState, info->state.compatState);
}

TEST_F(XkbRequestTest, OtherByteOrderSwapsFieldsAndReplies) {
    clients[1]->swapped = true;
    wire::xkb::UseExtensionRequest use{0, wire::xkb::UseExtensionRequest::kMinor, 0, ByteSwap16(1), 0};
    ASSERT_EQ(Run(use, true), Success);
    auto bytes = Output();
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes[1], 1);                 // supported
    EXPECT_EQ(Card16(bytes, 8, true), 1u);  // server major
    EXPECT_EQ(Card16(bytes, 10, true), 0u); // server minor
    EXPECT_EQ(clients[1]->vMajor, 1);
    Clear();
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetStateRequest::kMinor, ByteSwap16(0x100)), true, 3), BadLength);
    EXPECT_EQ(Run(DeviceReq(wire::xkb::GetStateRequest::kMinor, ByteSwap16(0x55)), true), KeyboardError);
    EXPECT_EQ(clients[1]->errorValue, 0xff000055u);
    d->ctrls->repeatDelay = 660;
    d->ctrls->enabledCtrls = 0x00010203;
    ASSERT_EQ(Run(DeviceReq(wire::xkb::GetControlsRequest::kMinor, ByteSwap16(0x100)), true), Success);
    bytes = Output();
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(Card32(bytes, 4, true), 15u);
    EXPECT_EQ(Card16(bytes, 20, true), 660u);
    EXPECT_EQ(Card32(bytes, 56, true), 0x00010203u);
    Clear();
    // A 32-bit field of SetControls read after the swap.
    wire::xkb::SetControlsRequest set = Controls(ByteSwap32(0x2000));
    set.deviceSpec = ByteSwap16(0x100);
    EXPECT_EQ(Run(set, true), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x01002000u);
    set = Controls(ByteSwap32(XKB_REPEAT_KEYS_MASK));
    set.deviceSpec = ByteSwap16(0x100);
    set.repeatDelay = ByteSwap16(300);
    set.repeatInterval = ByteSwap16(40);
    EXPECT_EQ(Run(set, true), Success);
    EXPECT_EQ(d->ctrls->repeatDelay, 300);
    EXPECT_EQ(d->ctrls->repeatInterval, 40);
}

TEST_F(XkbRequestTest, LatchLockState) {
    Accept();
    wire::xkb::LatchLockStateRequest req{};
    req.minor_opcode = wire::xkb::LatchLockStateRequest::kMinor;
    req.deviceSpec = 0x100;
    req.modLocks = 0x04;
    EXPECT_EQ(Run(req), BadMatch);
    EXPECT_EQ(clients[1]->errorValue, 0x01000004u);
    req.modLocks = 0;
    req.pad0[0] = 0x01; // modLatches, a byte xkb.xml leaves unnamed
    EXPECT_EQ(Run(req), BadMatch);
    EXPECT_EQ(clients[1]->errorValue, 0x01000001u);
    EXPECT_TRUE(XkbEvents(2, XkbStateNotifyType).empty());

    req.pad0[0] = 0;
    req.affectModLocks = req.modLocks = LockMask;
    ASSERT_EQ(Run(req), Success);
    auto notes = XkbEvents(2, XkbStateNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][30], XkbReqCode); // requestMajor
    EXPECT_EQ(notes[0][31], wire::xkb::LatchLockStateRequest::kMinor);
    EXPECT_EQ(info->state.lockedMods, LockMask);
    EXPECT_EQ(keyboard->key->state & LockMask, LockMask);
    Clear();
    ASSERT_EQ(Run(req), Success);
    EXPECT_TRUE(XkbEvents(2, XkbStateNotifyType).empty());

    // Latches and a locked group.
    req.affectModLocks = req.modLocks = 0;
    req.affectModLatches = req.pad0[0] = ShiftMask;
    ASSERT_EQ(Run(req), Success);
    EXPECT_EQ(info->state.latchedMods, ShiftMask);
}

TEST_F(XkbRequestTest, GetControlsReportsTheRecord) {
    Accept();
    XkbControls &c = *d->ctrls;
    c.mkDfltBtn = 2;
    c.groupsWrap = 0x40;
    c.internal = {0x05, 0x05, 0x0300};
    c.repeatDelay = 500;
    c.mkCurve = -200;
    c.axtCtrlsMask = 0x1001;
    c.perKeyRepeat[31] = 0x80;
    ASSERT_EQ(Run(DeviceReq(wire::xkb::GetControlsRequest::kMinor)), Success);
    const auto reply = ReplyOf<wire::xkb::GetControlsReply>();
    EXPECT_EQ(reply.length, 15u);
    EXPECT_EQ(reply.deviceID, keyboard->id);
    EXPECT_EQ(reply.mouseKeysDfltBtn, 2);
    EXPECT_EQ(reply.numGroups, c.numGroups);
    EXPECT_EQ(reply.groupsWrap, 0x40);
    EXPECT_EQ(reply.internalModsMask, 0x05);
    EXPECT_EQ(reply.internalModsVmods, 0x0300);
    EXPECT_EQ(reply.repeatDelay, 500);
    EXPECT_EQ(reply.mouseKeysCurve, -200);
    EXPECT_EQ(reply.accessXTimeoutMask, 0x1001u);
    EXPECT_EQ(reply.enabledControls, c.enabledCtrls);
    EXPECT_EQ(reply.perKeyRepeat[31], 0x80);
}

TEST_F(XkbRequestTest, SetControlsChecksInOrderAndChangesNothingOnFailure) {
    Accept();
    d->ctrls->numGroups = 2;
    struct Case {
        const char *what;
        std::function<void(wire::xkb::SetControlsRequest &)> fill;
        int error;
        std::uint32_t value;
    };
    auto valid = [](wire::xkb::SetControlsRequest &r) {
        r.repeatDelay = 200, r.repeatInterval = 30, r.slowKeysDelay = 10, r.debounceDelay = 10,
        r.mouseKeysDelay = 1, r.mouseKeysInterval = 1, r.mouseKeysTimeToMax = 1,
        r.mouseKeysMaxSpeed = 1, r.accessXTimeout = 5;
    };
    const std::vector<Case> cases = {
        {"illegal change bits",                [](auto &r) { r.changeControls = 0x2000 | 0x1; },                          BadValue,
         0x01002000                                                                                                                           },
        {"internal mods",
         [](auto &r) {
             r.changeControls = 1u << 28, r.internalRealMods = 0x3, r.affectInternalRealMods = 0x1;
         },                                                                                                               BadMatch, 0x02000002},
        {"internal vmods",
         [](auto &r) { r.changeControls = 1u << 28, r.internalVirtualMods = 0x30; },                                      BadMatch,
         0x03000030                                                                                                                           },
        {"ignore-lock mods",
         [](auto &r) { r.changeControls = 1u << 29, r.ignoreLockRealMods = 0x8; },                                        BadMatch,
         0x04000008                                                                                                                           },
        {"ignore-lock vmods",
         [](auto &r) { r.changeControls = 1u << 29, r.ignoreLockVirtualMods = 0x1; },                                     BadMatch,
         0x05000001                                                                                                                           },
        {"enabled outside affect",
         [](auto &r) { r.enabledControls = 0x3, r.affectEnabledControls = 0x1; },                                         BadMatch,
         0x06000002                                                                                                                           },
        {"affect-enabled illegal",
         [](auto &r) { r.enabledControls = 0x2000, r.affectEnabledControls = 0x2000; },                                   BadValue,
         0x07002000                                                                                                                           },
        {"repeat interval 0",
         [&](auto &r) { valid(r), r.changeControls = 0x1, r.repeatInterval = 0; },                                        BadValue,
         0x08c80000                                                                                                                           },
        {"slow keys delay 0",
         [&](auto &r) { valid(r), r.changeControls = 0x2, r.slowKeysDelay = 0; },                                         BadValue,
         0x09000000                                                                                                                           },
        {"debounce delay 0",
         [&](auto &r) { valid(r), r.changeControls = 0x4, r.debounceDelay = 0; },                                         BadValue,
         0x0A000000                                                                                                                           },
        {"default button 5",
         [&](auto &r) { valid(r), r.changeControls = 0x10, r.mouseKeysDfltBtn = 5; },                                     BadValue,
         0x0B000005                                                                                                                           },
        {"curve below -1000",
         [&](auto &r) { valid(r), r.changeControls = 0x20, r.mouseKeysCurve = -1001; },                                   BadValue,
         0x0C000000                                                                                                                           },
        {"time to max 0",
         [&](auto &r) { valid(r), r.changeControls = 0x20, r.mouseKeysTimeToMax = 0; },                                   BadValue,
         0x0C000000                                                                                                                           },
        {"wrap 0xc0 after valid acceleration",
         [&](auto &r) { valid(r), r.changeControls = 0x20 | (1u << 27), r.groupsWrap = 0xc0; },
         BadValue,                                                                                                                  0x0E0000c0},
        {"redirect past the groups",
         [&](auto &r) { valid(r), r.changeControls = 1u << 27, r.groupsWrap = 0xa0; },                                    BadValue,
         0x0D020002                                                                                                                           },
        {"AccessX options illegal",            [](auto &r) { r.accessXOptions = 0x1000; },                                BadValue,
         0x0F001000                                                                                                                           },
        {"timeout 0",                          [&](auto &r) { valid(r), r.changeControls = 0x80, r.accessXTimeout = 0; },
         BadValue,                                                                                                                  0x10000000},
        {"timeout values outside mask",
         [&](auto &r) {
             valid(r), r.changeControls = 0x80, r.accessXTimeoutValues = 0x3,
                       r.accessXTimeoutMask = 0x1;
         },                                                                                                               BadMatch, 0x11000002},
        {"timeout mask illegal",
         [&](auto &r) { valid(r), r.changeControls = 0x80, r.accessXTimeoutMask = 0x4000; },
         BadValue,                                                                                                                  0x12004000},
        {"timeout option values outside mask",
         [&](auto &r) { valid(r), r.changeControls = 0x80, r.accessXTimeoutOptionsValues = 0x10; },
         BadMatch,                                                                                                                  0x13000010},
        {"timeout option mask illegal",
         [&](auto &r) { valid(r), r.changeControls = 0x80, r.accessXTimeoutOptionsMask = 0x8000; },
         BadValue,                                                                                                                  0x14008000},
    };
    const XkbControls before = *d->ctrls;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wire::xkb::SetControlsRequest req = Controls(0);
        c.fill(req);
        EXPECT_EQ(Run(req), c.error);
        EXPECT_EQ(clients[1]->errorValue, c.value);
        EXPECT_EQ(std::memcmp(d->ctrls, &before, sizeof before), 0);
    }
    EXPECT_TRUE(XkbEvents(2, XkbControlsNotifyType).empty());
}

TEST_F(XkbRequestTest, SetControlsInstallsAndNotifies) {
    Accept();
    wire::xkb::SetControlsRequest req = Controls(XKB_REPEAT_KEYS_MASK | XKB_MOUSE_KEYS_MASK | (1u << 28));
    req.repeatDelay = 250;
    req.repeatInterval = 20;
    req.mouseKeysDfltBtn = 3;
    req.affectInternalRealMods = 0x0f;
    req.internalRealMods = 0x04;
    req.affectEnabledControls = XKB_SLOW_KEYS_MASK;
    req.enabledControls = XKB_SLOW_KEYS_MASK;
    ASSERT_EQ(Run(req), Success);
    EXPECT_EQ(d->ctrls->repeatDelay, 250);
    EXPECT_EQ(d->ctrls->repeatInterval, 20);
    EXPECT_EQ(d->ctrls->mkDfltBtn, 3);
    EXPECT_EQ(d->ctrls->internal.realMods, 0x04);
    EXPECT_EQ(d->ctrls->internal.mask & 0x0f, 0x04);
    EXPECT_NE(d->ctrls->enabledCtrls & XKB_SLOW_KEYS_MASK, 0u);
    const auto notes = XkbEvents(2, XkbControlsNotifyType);
    ASSERT_EQ(notes.size(), 1u);

    // Sticky keys switched off while Shift is latched clears the latch.
    Enable(XKB_STICKY_KEYS_MASK);
    ASSERT_EQ(XkbLatchModifiers(keyboard, ShiftMask, ShiftMask), Success);
    ASSERT_EQ(info->state.latchedMods, ShiftMask);
    req = Controls(0);
    req.affectEnabledControls = XKB_STICKY_KEYS_MASK;
    ASSERT_EQ(Run(req), Success);
    EXPECT_EQ(info->state.latchedMods, 0);
}

// A SelectEvents request with its detail list as bytes in the client's order.
struct SelectEvents {
    wire::xkb::SelectEventsRequest head;
    std::uint8_t list[16];
};

TEST_F(XkbRequestTest, SelectEventsDetailList) {
    Accept();
    auto select = [&](std::uint16_t which, std::uint16_t clear, std::uint16_t all,
                      std::vector<std::uint8_t> list, bool swapped = false) {
        SelectEvents req{};
        req.head = {0, wire::xkb::SelectEventsRequest::kMinor, 0, 0x100, which, clear, all, 0, 0};
        if (swapped) {
            for (std::uint16_t *f : {&req.head.deviceSpec, &req.head.affectWhich, &req.head.clear,
                                     &req.head.selectAll}) {
                *f = ByteSwap16(*f);
            }
        }
        if (!list.empty()) {
            std::memcpy(req.list, list.data(), list.size());
        }
        return Run(req, swapped, static_cast<long>(4 + (list.size() + 3) / 4));
    };
    // Map notify only: nothing selected, yet the record exists.
    SelectEvents map{};
    map.head = {0, wire::xkb::SelectEventsRequest::kMinor, 0, 0x100, 0x0002, 0, 0, 0, 0};
    ASSERT_EQ(Run(map, false, 4), Success);
    XkbInterest *interest = XkbFindInterest(keyboard, clients[1]);
    ASSERT_NE(interest, nullptr);
    // Select-all needs no list and fills the kept mask's whole width.
    ASSERT_EQ(select(0x0004, 0, 0x0004, {}), Success);
    EXPECT_EQ(interest->stateNotifyMask, 0xffff);
    ASSERT_EQ(select(0x0004, 0x0004, 0, {}), Success);
    EXPECT_EQ(interest->stateNotifyMask, 0);
    // An 8-bit pair with its padding.
    ASSERT_EQ(select(0x0080, 0, 0, {0x03, 0x01, 0, 0}), Success);
    EXPECT_EQ(interest->compatNotifyMask, 0x01);
    ASSERT_EQ(select(0x0080, 0, 0, {}), BadLength);

    struct Case {
        const char *what;
        std::uint16_t which;
        std::vector<std::uint8_t> list;
        int error;
        std::uint32_t value;
    };
    const std::vector<Case> cases = {
        {"index above 11",                 0x1000, {},                          BadValue,  0x21001000},
        {"controls values outside affect", 0x0008, {1, 0, 0, 0, 3, 0, 0, 0},    BadMatch,  0x03000002},
        {"controls affect illegal",        0x0008, {0, 0x20, 0, 0, 0, 0, 0, 0}, BadValue,  0x03002000},
        {"accessX pair missing",           0x0400, {},                          BadLength, 0         },
        {"second pair missing",            0x0500, {1, 1, 0, 0},                BadLength, 0         },
        {"four bytes left over",           0x0100, {1, 1, 0, 0, 0, 0, 0, 0},    BadLength, 0         },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(select(c.which, 0, 0, c.list), c.error);
        if (c.error != BadLength) {
            EXPECT_EQ(clients[1]->errorValue, c.value);
        }
    }
    ASSERT_EQ(select(0x0100, 0, 0, {1, 1, 0, 0}), Success);
    EXPECT_EQ(interest->bellNotifyMask, 1);

    // The other byte order: 32-bit pairs swapped before the checks.
    clients[1]->swapped = true;
    ASSERT_EQ(select(0x0008, 0, 0, {0, 0, 0, 0x09, 0, 0, 0, 0x01}, true), Success);
    EXPECT_EQ(interest->ctrlsNotifyMask, 0x01u);
    EXPECT_EQ(select(0x0008, 0, 0, {0, 0, 0, 0x01, 0, 0, 0, 0x02}, true), BadMatch);
    EXPECT_EQ(clients[1]->errorValue, 0x03000002u);
    EXPECT_EQ(select(0x0004, 0, 0, {}, true), BadLength);
}

TEST_F(XkbRequestTest, ClientGoneDropsTheInterest) {
    Accept();
    SelectEvents req{};
    req.head = {0, wire::xkb::SelectEventsRequest::kMinor, 0, 0x100, 0x0004, 0, 0x0004, 0, 0};
    ASSERT_EQ(Run(req, false, 4), Success);
    const XkbInterest *interest = XkbFindInterest(keyboard, clients[1]);
    ASSERT_NE(interest, nullptr);
    FreeResource(interest->resource, RT_NONE);
    EXPECT_EQ(XkbFindInterest(keyboard, clients[1]), nullptr);
}

TEST_F(XkbRequestTest, BellScalesThePercentAndRestoresThePitch) {
    Accept();
    KeyboardControl &control = keyboard->kbdfeed->ctrl;
    control.bell = 50;
    control.bellPitch = 700;
    control.bellDuration = 60;
    auto bell = [](std::int8_t percent, std::int16_t pitch = 0) {
        wire::xkb::BellRequest req{};
        req.minor_opcode = wire::xkb::BellRequest::kMinor;
        req.deviceSpec = 0x100;
        req.bellClass = 0x300;
        req.bellID = 0x400;
        req.percent = percent;
        req.pitch = pitch;
        return req;
    };
    struct Ring {
        std::int8_t percent;
        int rung;
    };
    for (const Ring r : {
             Ring{-30, 35},
             Ring{30,  65},
             Ring{0,   50}
    }) {
        SCOPED_TRACE(int(r.percent));
        Clear();
        ASSERT_EQ(Run(bell(r.percent, -1)), Success);
        const auto notes = XkbEvents(2, XkbBellNotifyType);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0][11], r.rung);                                             // percent
        EXPECT_EQ(Card16(notes[0], 12), unsigned(defaultKeyboardControl.bellPitch)); // pitch
        EXPECT_EQ(control.bellPitch, 700);
    }

    struct Case {
        const char *what;
        wire::xkb::BellRequest req;
        int error;
        std::uint32_t value;
    };
    wire::xkb::BellRequest both = bell(0);
    both.forceSound = both.eventOnly = 1;
    wire::xkb::BellRequest duration = bell(0);
    duration.duration = -2;
    wire::xkb::BellRequest badClass = bell(0);
    badClass.bellClass = 3;
    wire::xkb::BellRequest badId = bell(0);
    badId.bellID = 9;
    wire::xkb::BellRequest bellClass = bell(0);
    bellClass.bellClass = 5;
    wire::xkb::BellRequest notWindow = bell(0);
    notWindow.pitch = 900;
    notWindow.window = 0x00600001;
    wire::xkb::BellRequest badAtom = bell(0);
    badAtom.name = 0x7ffffff;
    const std::vector<Case> cases = {
        {"atom",                 badAtom,    BadAtom,  0x7ffffff },
        {"force and event only", both,       BadMatch, 0x01010001},
        {"percent -101",         bell(-101), BadValue, 0x02ffff9b},
        {"duration -2",          duration,   BadValue, 0x03fffffe},
        {"keyboard feedback id", badId,      BadValue, 0x05000009},
        {"bell feedback",        bellClass,  BadValue, 0x06000400},
        {"class",                badClass,   BadValue, 0x07000003},
        {"not a window",         notWindow,  BadValue, 0x00600001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.req), c.error);
        EXPECT_EQ(clients[1]->errorValue, c.value);
        EXPECT_EQ(control.bellPitch, 700);
        EXPECT_EQ(control.bellDuration, 60);
    }
}

TEST_F(XkbRequestTest, PerClientFlags) {
    Accept();
    auto flags = [](std::uint32_t change, std::uint32_t value, std::uint32_t toChange = 0,
                    std::uint32_t autoCtrls = 0, std::uint32_t autoValues = 0) {
        return wire::xkb::PerClientFlagsRequest{0,     wire::xkb::PerClientFlagsRequest::kMinor, 0,         0x100,     {}, change,
                                    value, toChange,           autoCtrls, autoValues};
    };
    EXPECT_EQ(Run(flags(0x20, 0)), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x01000020u);
    EXPECT_EQ(Run(flags(0x01, 0x02)), BadMatch);
    EXPECT_EQ(clients[1]->errorValue, 0x02000002u);
    EXPECT_TRUE(Output().empty());

    // A failing auto-reset check still leaves the flag and the new record.
    EXPECT_EQ(Run(flags(0x04, 0x04, 0x2000, 0x2000)), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x03002000u);
    EXPECT_EQ(clients[1]->xkbClientFlags, XKB_CLIENT_INITIALIZED | 0x04);
    XkbInterest *interest = XkbFindInterest(keyboard, clients[1]);
    ASSERT_NE(interest, nullptr);

    ASSERT_EQ(Run(flags(0x05, 0x05, 0x0208, 0x0208, 0x0200)), Success);
    const auto reply = ReplyOf<wire::xkb::PerClientFlagsReply>();
    EXPECT_EQ(reply.supported, 0x1fu);
    EXPECT_EQ(reply.value, 0x05u);
    EXPECT_EQ(reply.autoCtrls, 0x0208u);
    EXPECT_EQ(reply.autoCtrlsValues, 0x0200u);
    EXPECT_EQ(clients[1]->xkbClientFlags, XKB_CLIENT_INITIALIZED | 0x05);
    Clear();
    ASSERT_EQ(Run(flags(0x04, 0)), Success);
    EXPECT_EQ(interest->autoCtrls, 0u);
    EXPECT_EQ(clients[1]->xkbClientFlags, XKB_CLIENT_INITIALIZED | 0x01);
}

} // namespace
