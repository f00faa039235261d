// The Windows input side: mouse messages with the three-button chord (the clock driven by the
// test), the keymap file reader, and key messages with the built-in keymap and a keymap file.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "drawing/event_queue.h"
#include "os/log.h"
#include "platform/testing/input.h"
#include "platform/testing/kernel.h"
#include "tests/windows/host/input_window.h"
#include "windows/host/key_messages.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/keymap_file.h"
#include "windows/host/keymap_key_messages.h"
#include "windows/host/pointer_device.h"
#include "windows/host/scan_codes.h"
#include "xkb/init.h"

namespace {

struct Queued {
    int type;
    int detail;
    int x;
    int y;
};

std::vector<Queued> TakeQueue() {
    std::vector<Queued> events;
    while (miEventQueue.head != miEventQueue.tail) {
        const ProtocolEvent &event = miEventQueue.events[miEventQueue.head];
        events.push_back(Queued{event.u.type, event.u.detail, event.keyButtonPointer.rootX,
                                event.keyButtonPointer.rootY});
        miEventQueue.head = (miEventQueue.head + 1) % QUEUE_SIZE;
    }
    return events;
}

class InputMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)miInitEventQueue(nullptr, nullptr);
        platform::testing::ResetInput();
        mouseTranslation = MouseTranslation{};
        mouseTranslation.doubleClickWidth = 4;
        mouseTranslation.doubleClickHeight = 4;
        window = CreateInputWindow("InputMessagesTest", 100, 100);
        ASSERT_NE(window, nullptr);
        platform::testing::FreezeTickCount(5000);
        platform::testing::SetFrozenTickStep(1);
    }

    void TearDown() override {
        platform::testing::ThawTickCount();
        DestroyWindow(window);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        TakeQueue();
    }

    // Delivers the messages waiting for the window, as the message loop would.
    void Pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
    }

    // The chord emulation on, with a 50 ms time-out.
    static void EmulateThreeButtons() {
        mouseTranslation.emulate3Buttons = true;
        mouseTranslation.emulate3Timeout = 50;
    }

    // The pointer moved to x, y first, so that the presses there bring no move of their own.
    void PointerAt(int x, int y) {
        mouseTranslation.lastX = mouseTranslation.lastY = -10000; // however near the window is
        platform::testing::InjectMouseMessage(window, WM_MOUSEMOVE, x, y);
        Pump();
        TakeQueue();
    }

    // Left and right pressed together at x, y, and the messages handled.
    void PressChord(int x, int y) {
        PointerAt(x, y);
        platform::testing::InjectMouseMessage(window, WM_LBUTTONDOWN, x, y);
        platform::testing::InjectMouseMessage(window, WM_RBUTTONDOWN, x, y);
        Pump();
    }

    HWND window = nullptr;
};

// Button details: button number in the low nibble, buttons believed down in the high one.
int Detail(int button, int held) {
    return button | (held << 4);
}

TEST_F(InputMessagesTest, ChordWithinTheTimeOutIsTheMiddleButton) {
    EmulateThreeButtons();
    PressChord(10, 20);
    platform::testing::InjectMouseMessage(window, WM_LBUTTONUP, 10, 20);
    Pump();
    EXPECT_EQ(TakeQueue().size(), 1u) << "one half released: nothing yet";
    platform::testing::InjectMouseMessage(window, WM_RBUTTONUP, 10, 20);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, ButtonRelease);
    EXPECT_EQ(events[0].detail, Detail(2, 0));
}

TEST_F(InputMessagesTest, ChordPressIsOneMiddlePress) {
    EmulateThreeButtons();
    PressChord(10, 20);
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, ButtonPress);
    EXPECT_EQ(events[0].detail, Detail(2, 1));
    EXPECT_EQ(events[0].x, 10);
    EXPECT_EQ(events[0].y, 20);
}

TEST_F(InputMessagesTest, PressAloneWaitsOutTheTimeOut) {
    EmulateThreeButtons();
    PointerAt(3, 4);
    const DWORD before = GetTickCount();
    platform::testing::InjectMouseMessage(window, WM_RBUTTONDOWN, 3, 4);
    Pump();
    EXPECT_GE(GetTickCount() - before, 50u);
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, Detail(3, 1));
}

TEST_F(InputMessagesTest, WithoutEmulationRightIsButtonThree) {
    PointerAt(1, 1);
    platform::testing::InjectMouseMessage(window, WM_LBUTTONDOWN, 1, 1);
    platform::testing::InjectMouseMessage(window, WM_RBUTTONDOWN, 1, 1);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, Detail(1, 1));
    EXPECT_EQ(events[1].detail, Detail(3, 2));
}

TEST_F(InputMessagesTest, LostReleaseIsRepairedAndSmallMovesDropped) {
    SetLogMirror(true);
    testing::internal::CaptureStderr();
    mouseTranslation.lastX = mouseTranslation.lastY = 5;
    TranslateMouseMessage(WM_LBUTTONDOWN, WButtonLeft, 5, 5);
    TranslateMouseMessage(WM_MOUSEMOVE, 0, 30, 5); // the left release was lost
    const std::string log = testing::internal::GetCapturedStderr();
    SetLogMirror(false);
    EXPECT_NE(log.find("LButtonUp lost"), std::string::npos);
    auto events = TakeQueue();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].type, MotionNotify);
    EXPECT_EQ(events[1].x, 30);
    EXPECT_EQ(events[2].type, ButtonRelease);
    EXPECT_EQ(events[2].detail, Detail(1, 0));
    TranslateMouseMessage(WM_MOUSEMOVE, 0, 32, 7); // two pixels: not reported
    EXPECT_TRUE(TakeQueue().empty());
}

// A press or release where the X pointer was not sent (its move went to a menu that held the
// mouse, or was too small to report) takes the pointer there first; one where it is brings no
// move.
TEST_F(InputMessagesTest, PressElsewhereMovesThePointerFirst) {
    struct Step {
        UINT message;
        unsigned buttons;
        int x, y;
        std::vector<int> types; // the events queued, in order
    };
    const std::vector<Step> steps = {
        {WM_MOUSEMOVE,   0,            40,  40,  {MotionNotify}               },
        {WM_LBUTTONDOWN, WButtonLeft,  40,  40,  {ButtonPress}                },
        {WM_LBUTTONUP,   0,            40,  40,  {ButtonRelease}              },
        {WM_LBUTTONDOWN, WButtonLeft,  300, 200, {MotionNotify, ButtonPress}  },
        {WM_LBUTTONUP,   0,            300, 200, {ButtonRelease}              },
        {WM_MOUSEMOVE,   0,            301, 200, {}                           }, // a pixel: not reported
        {WM_LBUTTONDOWN, WButtonLeft,  301, 200, {MotionNotify, ButtonPress}  },
        {WM_LBUTTONUP,   0,            301, 200, {ButtonRelease}              },
        {WM_MOUSEMOVE,   0,            302, 200, {}                           },
        // The right button alike, and a release after a move too small to report.
        {WM_RBUTTONDOWN, WButtonRight, 302, 200, {MotionNotify, ButtonPress}  },
        {WM_MOUSEMOVE,   WButtonRight, 305, 200, {}                           },
        {WM_RBUTTONUP,   0,            305, 200, {MotionNotify, ButtonRelease}},
        {WM_RBUTTONDOWN, WButtonRight, 305, 200, {ButtonPress}                },
        {WM_RBUTTONUP,   0,            305, 200, {ButtonRelease}              },
    };
    for (const Step &step : steps) {
        TranslateMouseMessage(step.message, step.buttons, step.x, step.y);
        const auto events = TakeQueue();
        std::vector<int> types;
        for (const Queued &event : events) {
            types.push_back(event.type);
            EXPECT_EQ(event.x, step.x);
            EXPECT_EQ(event.y, step.y);
        }
        EXPECT_EQ(types, step.types) << "message " << step.message << " at " << step.x;
    }
}

// A keymap file in memory.
class KeymapBytes {
  public:
    explicit KeymapBytes(const char *layout = "U.S. Engl") {
        bytes_.assign(KeymapFileIdentification,
                      KeymapFileIdentification + sizeof KeymapFileIdentification);
        std::uint8_t name[9] = {};
        std::memcpy(name, layout, std::min<std::size_t>(std::strlen(layout), sizeof name));
        // Not vector::insert at the end: GCC 12 at -O2 warns, wrongly, that the copy it
        // inlines for a reallocation reads past its source.
        bytes_.resize(bytes_.size() + sizeof name);
        std::memcpy(bytes_.data() + bytes_.size() - sizeof name, name, sizeof name);
        countAt_ = bytes_.size();
        Put32(0);
    }
    void Ordinary(int key, int level, int modifier, std::uint32_t keysym, int kind = 1,
                  int deadKey = 0) {
        bytes_.push_back(static_cast<std::uint8_t>(key));
        bytes_.push_back(static_cast<std::uint8_t>(level));
        bytes_.push_back(static_cast<std::uint8_t>(kind));
        bytes_.push_back(static_cast<std::uint8_t>(modifier));
        Put32(keysym);
        bytes_.push_back(0); // text length
        bytes_.push_back(0);
        bytes_.push_back(static_cast<std::uint8_t>(deadKey));
        bytes_.push_back(0);
        ++count_;
    }
    std::vector<std::uint8_t> Finish(const std::vector<std::uint8_t> &scanCodes, int width = 2) {
        std::vector<std::uint8_t> out = bytes_;
        for (int i = 0; i < 4; ++i) {
            out[countAt_ + i] = static_cast<std::uint8_t>(count_ >> (8 * i));
        }
        out.push_back(0); // spare
        out.insert(out.end(), scanCodes.begin(), scanCodes.end());
        for (std::uint32_t value : {static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(scanCodes.size())}) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
        return out;
    }

  private:
    void Put32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t countAt_ = 0;
    std::uint32_t count_ = 0;
};

// Makes the keymap file bytes the keyboard's: its keys are the scan codes given, in order from
// key 1, and no key is a modifier.
void UseKeymapFile(const std::vector<std::uint8_t> &bytes,
                   const std::vector<std::uint8_t> &scanCodes) {
    KeyboardTranslation &kt = keyboardTranslation;
    ASSERT_TRUE(ParseKeymapFile(bytes.data(), bytes.size(), "test", &kt.keymap, false));
    kt.keymapFileLoaded = true;
    kt.keyCodeOffset = 8;
    ASSERT_NE(inputInfo.keyboard, nullptr);
    std::memset(inputInfo.keyboard->key->modifierMap, 0, sizeof(KeyClassRec::modifierMap));
    std::memset(kt.scanToKey, 0, sizeof kt.scanToKey);
    for (std::size_t i = 0; i < scanCodes.size(); ++i) {
        kt.scanToKey[scanCodes[i]] = static_cast<std::uint8_t>(i + 1);
    }
    kt.numLockPolicy = 3;
}

TEST(KeymapFile, ReadsEntriesAndScanCodes) {
    KeymapBytes map;
    map.Ordinary(1, 0, 1, 0xffe1); // Shift
    map.Ordinary(2, 0, 0, 'a');
    map.Ordinary(2, 1, 0, 'A');
    const auto bytes = map.Finish({0x2a, 0x1e});
    KeymapFile file;
    ASSERT_TRUE(ParseKeymapFile(bytes.data(), bytes.size(), "test", &file, false));
    EXPECT_STREQ(file.layoutName, "U.S. Engl");
    ASSERT_EQ(file.entries.size(), 3u);
    EXPECT_EQ(file.scanCodes, (std::vector<std::uint8_t>{0x2a, 0x1e}));
    const KeymapEntry *upper = FindKeymapEntry(file, 2, 1);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->keysym, static_cast<std::uint32_t>('A'));
    EXPECT_EQ(FindKeymapEntry(file, 3, 0), nullptr);
}

TEST(KeymapFile, MalformedFilesAreRefusedWithAReason) {
    KeymapBytes map;
    map.Ordinary(2, 0, 0, 'a');
    const auto good = map.Finish({0x1e});
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto withLast32 = [&](std::size_t fromEnd, std::uint32_t value) {
        auto bytes = good;
        for (int i = 0; i < 4; ++i) {
            bytes[bytes.size() - fromEnd + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return bytes;
    };
    cases.push_back({"scan-code list longer than the file", withLast32(4, 100000)});
    cases.push_back({"map width 0", withLast32(8, 0)});
    auto countTooBig = good;
    countTooBig[45] = 0xff;
    countTooBig[46] = 0xff;
    cases.push_back({"entry count past the data", countTooBig});
    auto badKind = good;
    badKind[49 + 2] = 8;
    cases.push_back({"kind above 7", badKind});
    auto badCase = good;
    badCase[0] = 'o';
    cases.push_back({"identification differs in case", badCase});
    auto longText = good;
    longText[49 + 8] = 0xff; // text length 0xffff
    longText[49 + 9] = 0xff;
    cases.push_back({"text past its limit", longText});
    cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 50)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetLogMirror(true);
        testing::internal::CaptureStderr();
        KeymapFile file;
        EXPECT_FALSE(ParseKeymapFile(c.bytes.data(), c.bytes.size(), "bad.kmp", &file, false));
        const std::string log = testing::internal::GetCapturedStderr();
        SetLogMirror(false);
        EXPECT_NE(log.find("Keymap file 'bad.kmp' refused"), std::string::npos) << log;
    }
}

// What ReadLegacyKeymap gives for a map.
struct LegacyKeymap {
    bool Read(const std::vector<std::uint8_t> &bytes, std::size_t length) {
        return ReadLegacyKeymap(bytes.data(), length, &keys, &symbols, modifiers, &combinations,
                                &offset);
    }
    KeySymsRec keys{};
    std::vector<std::uint32_t> symbols;
    std::uint8_t modifiers[256];
    std::vector<KeyCombination> combinations;
    int offset = 0;
};

TEST(LegacyKeymap, BuiltInMapCoversKeyCodes9To254) {
    const auto builtIn = BuiltInKeymap();
    EXPECT_EQ(builtIn.size(), 1996u);
    LegacyKeymap map;
    ASSERT_TRUE(map.Read(builtIn, builtIn.size()));
    auto &[keys, symbols, modifiers, combinations, offset] = map;
    EXPECT_EQ(keys.minKeyCode, 9);
    EXPECT_EQ(keys.maxKeyCode, 254);
    EXPECT_EQ(offset, 8);
    // 'A' (virtual key 65) is key code 73: a, A.
    EXPECT_EQ(symbols[(73 - 9) * 2], 0x61u);
    EXPECT_EQ(symbols[(73 - 9) * 2 + 1], 0x41u);
    EXPECT_EQ(modifiers[16 + 8], ModShift);
    EXPECT_EQ(modifiers[20 + 8], ModLock);
    // A map that claims more key codes than fit below 256 is refused.
    auto bad = builtIn;
    bad[4] = 20;
    EXPECT_FALSE(map.Read(bad, bad.size()));
    // A map whose modifier section lies beyond the bytes read is refused.
    EXPECT_FALSE(map.Read(builtIn, 1990));
}

// The key messages read the keyboard's modifier map as it is now: a keyboard device with only
// its key class stands in for the generation's.
class KeyMessagesTest : public InputMessagesTest {
  protected:
    void SetUp() override {
        InputMessagesTest::SetUp();
        keyboard.key = &keyClass;
        inputInfo.keyboard = &keyboard;
        KeyboardTranslation &kt = keyboardTranslation;
        kt = KeyboardTranslation{};
        const auto builtIn = BuiltInKeymap();
        KeySymsRec keys{};
        std::vector<std::uint32_t> symbols;
        ASSERT_TRUE(ReadLegacyKeymap(builtIn.data(), builtIn.size(), &keys, &symbols,
                                     keyClass.modifierMap, &kt.combinations, &kt.keyCodeOffset));
        kt.control = defaultKeyboardControl;
        std::memset(kt.control.autoRepeats, 0xff, sizeof kt.control.autoRepeats);
        std::memset(kt.control.autoRepeats + 2, 0, 2); // key codes 16-31 do not repeat
        ResetKeymapTranslator();
    }
    void TearDown() override {
        keyboardTranslation = KeyboardTranslation{};
        inputInfo.keyboard = nullptr;
        InputMessagesTest::TearDown();
    }

    // A Windows press and release of the key, handled.
    void Strike(int virtualKey, int scan) {
        platform::testing::InjectKeyMessage(window, WM_KEYDOWN, virtualKey, scan, false);
        platform::testing::InjectKeyMessage(window, WM_KEYUP, virtualKey, scan, false);
        Pump();
    }

    KeyClassRec keyClass{};
    InputDevice keyboard{};
};

TEST_F(KeyMessagesTest, LettersAndShiftWithTheBuiltInMap) {
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, VK_SHIFT, 0x2a, false);
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(window, WM_KEYUP, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(window, WM_KEYUP, VK_SHIFT, 0x2a, false);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[0].detail, 16 + 8);
    EXPECT_EQ(events[1].detail, 65 + 8);
    EXPECT_EQ(events[2].type, KeyRelease);
    EXPECT_EQ(events[3].detail, 16 + 8);
}

TEST_F(KeyMessagesTest, CapsLockIsHeldFromFirstPressToSecondRelease) {
    for (int i = 0; i < 2; ++i) {
        platform::testing::InjectKeyMessage(window, WM_KEYDOWN, VK_CAPITAL, 0x3a, false);
        platform::testing::InjectKeyMessage(window, WM_KEYUP, VK_CAPITAL, 0x3a, false);
    }
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[1].type, KeyRelease);
}

TEST_F(KeyMessagesTest, LockKeysFollowTheModifierMapAsItIsNow) {
    constexpr int VK_SCROLL_LOCK = 0x91;
    // Caps Lock moved from Lock to Control (as xmodmap does): each press and release reach X.
    keyClass.modifierMap[VK_CAPITAL + 8] = ModControl;
    Strike(VK_CAPITAL, 0x3a);
    auto events = TakeQueue();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[1].type, KeyRelease);
    // Scroll Lock added to Lock later: held from its first press to its second release.
    keyClass.modifierMap[VK_SCROLL_LOCK + 8] = ModLock;
    Strike(VK_SCROLL_LOCK, 0x46);
    events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[0].detail, VK_SCROLL_LOCK + 8);
    Strike(VK_SCROLL_LOCK, 0x46);
    events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, KeyRelease);
}

// On activation the lock keys take Windows' toggles again: those of Lock as the map is now.
TEST_F(KeyMessagesTest, ResyncKeysFollowsTheModifierMapAsItIsNow) {
    constexpr int VK_SCROLL_LOCK = 0x91;
    BYTE state[256] = {};
    state[VK_CAPITAL] = 1;
    state[VK_SCROLL_LOCK] = 1;
    ASSERT_TRUE(SetKeyboardState(state));
    keyClass.modifierMap[VK_CAPITAL + 8] = ModControl;
    keyClass.modifierMap[VK_SCROLL_LOCK + 8] = ModLock;
    ResyncKeys();
    const auto events = TakeQueue();
    const BYTE cleared[256] = {};
    SetKeyboardState(const_cast<BYTE *>(cleared));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[0].detail, VK_SCROLL_LOCK + 8);
}

TEST_F(KeyMessagesTest, RepeatCountsAndNonRepeatingKeys) {
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, 'B', 0x30, false, 3);
    // Virtual key 8 (BackSpace) is key code 16: it does not repeat here.
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, VK_BACK, 0x0e, false, 1);
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, VK_BACK, 0x0e, false, 1);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].detail, 'B' + 8);
    EXPECT_EQ(events[3].detail, VK_BACK + 8);
}

TEST_F(KeyMessagesTest, F10AndLeftAltStayWithWindowsUnlessConfigured) {
    platform::testing::InjectKeyMessage(window, WM_SYSKEYDOWN, VK_F10, 0x44, false);
    platform::testing::InjectKeyMessage(window, WM_SYSKEYDOWN, VK_MENU, 0x38, false);
    Pump();
    EXPECT_TRUE(TakeQueue().empty());
    keyboardTranslation.f10ToX = true;
    keyboardTranslation.altKeys = 1;
    platform::testing::InjectKeyMessage(window, WM_SYSKEYUP, VK_F10, 0x44, false);
    platform::testing::InjectKeyMessage(window, WM_SYSKEYUP, VK_MENU, 0x38, false);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, VK_F10 + 8);
    EXPECT_EQ(events[1].detail, VK_PSEUDO_LALT + 8);
}

TEST_F(KeyMessagesTest, KeymapFileShiftIsHeldBackUntilALetter) {
    KeymapBytes map;
    map.Ordinary(1, 0, 1, 0xffe1);
    map.Ordinary(1, 1, 1, 0xffe1);
    map.Ordinary(2, 0, 0, 'a');
    map.Ordinary(2, 1, 0, 'A');
    ASSERT_NO_FATAL_FAILURE(UseKeymapFile(map.Finish({0x2a, 0x1e}), {0x2a, 0x1e}));
    keyClass.modifierMap[1 + 8] = ModShift;
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, VK_SHIFT, 0x2a, false);
    Pump();
    EXPECT_TRUE(TakeQueue().empty()) << "the Shift press waits";
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(window, WM_KEYUP, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(window, WM_KEYUP, VK_SHIFT, 0x2a, false);
    // A key whose scan code is not listed is swallowed.
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, 'Q', 0x10, false);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[0].detail, 9);
    EXPECT_EQ(events[1].type, KeyPress);
    EXPECT_EQ(events[1].detail, 10);
    EXPECT_EQ(events[2].type, KeyRelease);
    EXPECT_EQ(events[3].detail, 9);
}


// With "+kb" key codes come from scan codes: the codes the system's rules give a pc105
// keyboard, so that every keymap a client loads names the keys the user strikes.
TEST(ScanCodes, KeyCodeOfEachKindOfKeyMessage) {
    struct Case {
        int virtualKey;
        int scan; // 0x100: extended
        int keyCode;
    };
    const Case cases[] = {
        {'A', 0x1e, 38},               // plain keys: scan code + 8
        {'Z', 0x15, 29},               // a German Z: the key, not the letter, decides
        {VK_ESCAPE, 0x01, 9},
        {VK_SHIFT, 0x36, 62},          // right Shift is no extended key
        {VK_CONTROL, 0x11d, 109},      // right Control
        {VK_MENU, 0x138, 113},         // right Alt (AltGr)
        {VK_RETURN, 0x11c, 108},       // keypad Enter
        {0x26, 0x148, 98},             // Up
        {0x24, 0x47, 79},              // keypad 7 without NumLock
        {0x2e, 0x153, 107},            // Delete
        {VK_SNAPSHOT, 0x137, 111},
        {0x13, 0x45, 110},             // Pause shares scan code 0x45 with NumLock
        {VK_NUMLOCK, 0x145, 77},
        {0x5b, 0x15b, 115},            // left Windows key
        {0xe2, 0x56, 94},              // the key beside left Shift
        {0x7b, 0x58, 96},              // F12, the last plain key: still scan code + 8
        {0x7c, 0x64, 118},             // F13 (scan code + 8 would be keypad Enter's code)
        {0x7d, 0x65, 119},
        {0xff, 0x5a, 0},               // a plain key beyond F12 without a standard code
        {0xad, 0x120, 0xa0},           // another extended key: 0x80 + scan code
        {'Q', 0, 24},                  // no scan code: the US keyboard's
        {VK_PSEUDO_RSHIFT, 0, 62},
        {VK_PSEUDO_RALT, 0, 113},
        {0x88, 0, 0},                  // neither: no key code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.virtualKey);
        const LPARAM lParam = 1 | (static_cast<LPARAM>(c.scan & 0xff) << 16) |
                              ((c.scan & 0x100) != 0 ? (LPARAM{1} << 24) : 0);
        EXPECT_EQ(MessageKeyCode(c.virtualKey, lParam), c.keyCode);
    }
}

TEST(LegacyKeymap, WithXkbTheBuiltInMapSitsOnScanCodeKeyCodes) {
    const auto builtIn = BuiltInKeymap();
    LegacyKeymap map;
    ASSERT_TRUE(map.Read(builtIn, builtIn.size()));
    auto &[keys, symbols, modifiers, combinations, offset] = map;
    RekeyByScanCode(&keys, &symbols, modifiers, offset);
    ASSERT_EQ(keys.minKeyCode, 8);
    ASSERT_EQ(keys.maxKeyCode, 255);
    // The lambda reads the map's member: clang 14 cannot capture a structured binding.
    auto row = [&map](int code) {
        return std::pair{map.symbols[(code - 8) * 2], map.symbols[(code - 8) * 2 + 1]};
    };
    EXPECT_EQ(row(38), std::pair(0x61u, 0x41u));       // a A
    EXPECT_EQ(row(10), std::pair(0x31u, 0x21u));       // 1 !
    EXPECT_EQ(row(73), std::pair(0xffc4u, 0xffc4u));   // F7, no longer A
    EXPECT_EQ(row(87), std::pair(0xffb1u, 0xffb1u));   // KP_1
    EXPECT_EQ(row(77), std::pair(0xff7fu, 0xff7fu));   // Num_Lock
    EXPECT_EQ(row(110), std::pair(0xff13u, 0xff13u));  // Pause
    EXPECT_EQ(row(98), std::pair(0xff52u, 0xff52u));   // Up
    for (const auto &[code, modifier] : {std::pair{50, ModShift}, std::pair{62, ModShift},
                                         std::pair{66, ModLock}, std::pair{37, ModControl},
                                         std::pair{109, ModControl}, std::pair{64, ModMod1},
                                         std::pair{113, ModMod1}}) {
        EXPECT_EQ(modifiers[code], modifier) << code;
    }
    EXPECT_EQ(modifiers[16 + 8], 0);
    EXPECT_EQ(row(84), std::pair(0xffb5u, 0xffb5u));   // KP_5, not Clear
    // No two virtual keys land on one key code, but for the keypad keys that Windows names
    // by two virtual keys: Clear is keypad 5, the separator the decimal point.
    std::map<int, int> owner;
    for (int vk = 1; vk < 256; ++vk) {
        if (vk == VK_MENU || vk == 0x0c || vk == 0x6c) {
            continue; // VK_MENU is always adjusted to the left or right Alt
        }
        const int code = ScanIndexKeyCode(VirtualKeyScanIndex(vk));
        if (code != 0) {
            EXPECT_TRUE(owner.emplace(code, vk).second)
                << "virtual keys " << owner[code] << " and " << vk << " on " << code;
        }
    }
}

class XkbKeyMessagesTest : public KeyMessagesTest {
  protected:
    void SetUp() override {
        KeyMessagesTest::SetUp();
        XkbEnabled = true;
        KeySymsRec keys{};
        std::vector<std::uint32_t> symbols;
        const auto builtIn = BuiltInKeymap();
        KeyboardTranslation &kt = keyboardTranslation;
        ASSERT_TRUE(ReadLegacyKeymap(builtIn.data(), builtIn.size(), &keys, &symbols,
                                     keyClass.modifierMap, &kt.combinations, &kt.keyCodeOffset));
        RekeyByScanCode(&keys, &symbols, keyClass.modifierMap, kt.keyCodeOffset);
    }
    void TearDown() override {
        XkbEnabled = false;
        KeyMessagesTest::TearDown();
    }
};

TEST_F(XkbKeyMessagesTest, KeyMessagesGiveScanCodeKeyCodes) {
    using platform::testing::InjectKeyMessage;
    InjectKeyMessage(window, WM_KEYDOWN, VK_SHIFT, 0x2a, false);
    InjectKeyMessage(window, WM_KEYDOWN, VK_SHIFT, 0x36, false);
    InjectKeyMessage(window, WM_KEYDOWN, 'A', 0x1e, false);
    InjectKeyMessage(window, WM_KEYUP, 'A', 0x1e, false);
    // Releasing left Shift while right Shift is down releases the right one first (by the
    // key code of its press).
    InjectKeyMessage(window, WM_KEYUP, VK_SHIFT, 0x2a, false);
    InjectKeyMessage(window, WM_KEYDOWN, 0x26, 0x48, true);
    InjectKeyMessage(window, WM_KEYUP, 0x26, 0x48, true);
    // Caps Lock goes on as it is: the keyboard extension locks by itself.
    InjectKeyMessage(window, WM_KEYDOWN, VK_CAPITAL, 0x3a, false);
    InjectKeyMessage(window, WM_KEYUP, VK_CAPITAL, 0x3a, false);
    Pump();
    const auto events = TakeQueue();
    std::vector<std::pair<int, int>> got;
    for (const Queued &event : events) {
        got.emplace_back(event.type, event.detail);
    }
    const std::vector<std::pair<int, int>> expected = {
        {KeyPress, 50},   {KeyPress, 62},   {KeyPress, 38},   {KeyRelease, 38},
        {KeyRelease, 62}, {KeyRelease, 50}, {KeyPress, 98},   {KeyRelease, 98},
        {KeyPress, 66},   {KeyRelease, 66}};
    EXPECT_EQ(got, expected);
}

TEST_F(XkbKeyMessagesTest, KeymapFileKeysTakeTheCodeOfTheirScanCode) {
    KeymapBytes map;
    map.Ordinary(1, 0, 0, 'a');
    map.Ordinary(2, 0, 0, 0xff52); // Up, an extended key
    ASSERT_NO_FATAL_FAILURE(UseKeymapFile(map.Finish({0x1e, 0xc8}), {0x1e, 0xc8}));
    KeyboardTranslation &kt = keyboardTranslation;
    kt.keyCodes[1] = static_cast<std::uint8_t>(ScanIndexKeyCode(0x1e));
    kt.keyCodes[2] = static_cast<std::uint8_t>(ScanIndexKeyCode(0xc8));
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, 'A', 0x1e, false);
    platform::testing::InjectKeyMessage(window, WM_KEYDOWN, 0x26, 0x48, true);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, 38);
    EXPECT_EQ(events[1].detail, 98);
}

} // namespace
