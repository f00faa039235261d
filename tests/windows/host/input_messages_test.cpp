// The Windows input side: mouse messages with the three-button chord (the clock driven by the
// test), the keymap file reader, and key messages with the built-in keymap and a keymap file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "drawing/event_queue.h"
#include "os/log.h"
#include "platform/testing/input.h"
#include "platform/testing/kernel.h"
#include "windows/host/key_messages.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/keymap_file.h"
#include "windows/host/keymap_key_messages.h"
#include "windows/host/pointer_device.h"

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

LRESULT CALLBACK InputWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        return MouseMessage(hwnd, message, wParam, lParam, false);
    }
    if (message >= WM_KEYDOWN && message <= WM_SYSCHAR) {
        return KeyMessage(hwnd, message, wParam, lParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class InputMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)miInitEventQueue(nullptr, nullptr);
        platform::testing::ResetInput();
        mouseTranslation = MouseTranslation{};
        mouseTranslation.doubleClickWidth = 4;
        mouseTranslation.doubleClickHeight = 4;
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = InputWindowProc;
        windowClass.lpszClassName = "InputMessagesTest";
        (void)RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "InputMessagesTest", "", WS_POPUP, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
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

    HWND window = nullptr;
};

// Button details: button number in the low nibble, buttons believed down in the high one.
int Detail(int button, int held) {
    return button | (held << 4);
}

TEST_F(InputMessagesTest, ChordWithinTheTimeOutIsTheMiddleButton) {
    mouseTranslation.emulate3Buttons = true;
    mouseTranslation.emulate3Timeout = 50;
    platform::testing::InjectMouseMessage(window, WM_LBUTTONDOWN, 10, 20);
    platform::testing::InjectMouseMessage(window, WM_RBUTTONDOWN, 10, 20);
    Pump();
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
    mouseTranslation.emulate3Buttons = true;
    mouseTranslation.emulate3Timeout = 50;
    platform::testing::InjectMouseMessage(window, WM_LBUTTONDOWN, 10, 20);
    platform::testing::InjectMouseMessage(window, WM_RBUTTONDOWN, 10, 20);
    Pump();
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, ButtonPress);
    EXPECT_EQ(events[0].detail, Detail(2, 1));
    EXPECT_EQ(events[0].x, 10);
    EXPECT_EQ(events[0].y, 20);
}

TEST_F(InputMessagesTest, PressAloneWaitsOutTheTimeOut) {
    mouseTranslation.emulate3Buttons = true;
    mouseTranslation.emulate3Timeout = 50;
    const DWORD before = GetTickCount();
    platform::testing::InjectMouseMessage(window, WM_RBUTTONDOWN, 3, 4);
    Pump();
    EXPECT_GE(GetTickCount() - before, 50u);
    const auto events = TakeQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, Detail(3, 1));
}

TEST_F(InputMessagesTest, WithoutEmulationRightIsButtonThree) {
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

TEST(LegacyKeymap, BuiltInMapCoversKeyCodes9To254) {
    const auto builtIn = BuiltInKeymap();
    EXPECT_EQ(builtIn.size(), 1996u);
    KeySymsRec keys{};
    std::vector<std::uint32_t> symbols;
    std::uint8_t modifiers[256];
    std::vector<KeyCombination> combinations;
    int offset = 0;
    ASSERT_TRUE(ReadLegacyKeymap(builtIn.data(), builtIn.size(), &keys, &symbols, modifiers,
                                 &combinations, &offset));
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
    EXPECT_FALSE(ReadLegacyKeymap(bad.data(), bad.size(), &keys, &symbols, modifiers,
                                  &combinations, &offset));
    // A map whose modifier section lies beyond the bytes read is refused.
    EXPECT_FALSE(ReadLegacyKeymap(builtIn.data(), 1990, &keys, &symbols, modifiers,
                                  &combinations, &offset));
}

class KeyMessagesTest : public InputMessagesTest {
  protected:
    void SetUp() override {
        InputMessagesTest::SetUp();
        KeyboardTranslation &kt = keyboardTranslation;
        kt = KeyboardTranslation{};
        const auto builtIn = BuiltInKeymap();
        KeySymsRec keys{};
        std::vector<std::uint32_t> symbols;
        ASSERT_TRUE(ReadLegacyKeymap(builtIn.data(), builtIn.size(), &keys, &symbols,
                                     kt.modifierMap, &kt.combinations, &kt.keyCodeOffset));
        kt.control = defaultKeyboardControl;
        std::memset(kt.control.autoRepeats, 0xff, sizeof kt.control.autoRepeats);
        std::memset(kt.control.autoRepeats + 2, 0, 2); // key codes 16-31 do not repeat
        ResetKeymapTranslator();
    }
    void TearDown() override {
        keyboardTranslation = KeyboardTranslation{};
        InputMessagesTest::TearDown();
    }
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
    const auto bytes = map.Finish({0x2a, 0x1e});
    KeyboardTranslation &kt = keyboardTranslation;
    ASSERT_TRUE(ParseKeymapFile(bytes.data(), bytes.size(), "test", &kt.keymap, false));
    kt.keymapFileLoaded = true;
    kt.keyCodeOffset = 8;
    std::memset(kt.modifierMap, 0, sizeof kt.modifierMap);
    kt.modifierMap[1 + 8] = ModShift;
    std::memset(kt.scanToKey, 0, sizeof kt.scanToKey);
    kt.scanToKey[0x2a] = 1;
    kt.scanToKey[0x1e] = 2;
    kt.numLockPolicy = 3;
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

} // namespace
