#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/resources/atom.h"
#include "xkb/keymap/bridge.h"
#include "xkb/keymap/compiler.h"
#include "xkb/keymap/geometry.h"
#include "xkb/keymap/library.h"
#include "xkb/keymap/names.h"
// Last: it renames and undefines names for what follows.
// clang-format off
#include "xkb/keymap/libxkbfile.h"
// clang-format on

namespace {

// A compiled keymap of pc+us with pc(pc104), made by the system's compiler at run time.
class CompiledKeymap : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        InitAtoms();
        const std::string &folder = XkbPrivateDirectory();
        ASSERT_FALSE(folder.empty());
        const std::string source = folder + "/test-source.xkb";
        {
            std::ofstream out(source);
            out << "xkb_keymap {\n"
                   "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                   "  xkb_types { include \"complete\" };\n"
                   "  xkb_compat { include \"complete\" };\n"
                   "  xkb_symbols { include \"pc+us\" };\n"
                   "  xkb_geometry { include \"pc(pc104)\" };\n"
                   "};\n";
        }
        const std::string output = folder + "/test-keymap.xkm";
        ASSERT_TRUE(XkbRunCompiler(XkbComponentKeymapArguments(output), source.c_str()));
        std::remove(source.c_str());
        std::ifstream in(output, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(output.c_str());
        ASSERT_GT(bytes.size(), 8000u);
    }
    static void TearDownTestSuite() { XkbRemovePrivateDirectory(); }

    static std::FILE *Open(std::size_t size) { return fmemopen(bytes.data(), size, "rb"); }

    // The whole compiled keymap as the library reads it (null when it cannot).
    static XkbDescPtr ReadLibrary() {
        XkbInitLibraryAtoms();
        std::FILE *file = Open(bytes.size());
        XkbFileInfo info{};
        XkmReadFile(file, 0, XkmAllIndicesMask, &info);
        std::fclose(file);
        return info.xkb;
    }

    // The keymap text libxkbfile writes for a library description.
    static std::string Text(XkbDescPtr xkb) {
        char *text = nullptr;
        std::size_t size = 0;
        std::FILE *out = open_memstream(&text, &size);
        XkbComponentNamesRec names{};
        EXPECT_TRUE(XkbWriteXKBKeymapForNames(out, &names, nullptr, xkb, XkmAllIndicesMask, 0));
        std::fclose(out);
        std::string result(text, size);
        std::free(text);
        return result;
    }

    static std::vector<char> bytes;
};

std::vector<char> CompiledKeymap::bytes;

TEST_F(CompiledKeymap, BridgedBothWaysWritesTheSameText) {
    XkbDescPtr original = ReadLibrary();
    ASSERT_NE(original, nullptr);
    const std::string expected = Text(original);

    XkbKeyboard *ours = XkbFromLibraryDescription(original);
    XkbFreeKeyboard(original, XkbAllComponentsMask, 1);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->minKeyCode, 8);
    EXPECT_EQ(ours->maxKeyCode, 255);
    ASSERT_NE(ours->geom, nullptr);
    EXPECT_STREQ(NameForAtom(ours->geom->name), "pc(pc104)");

    XkbDescPtr back = XkbToLibraryDescription(ours);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Text(back), expected);
    XkbFreeLibraryDescription(back);
    XkbReleaseKeyboard(ours, XKB_ALL_COMPONENTS_MASK, true);
}

// Every field of the controls as one comparable value.
auto ControlFields(const XkbControls &c) {
    std::array<std::uint8_t, sizeof c.perKeyRepeat> perKey{};
    std::copy(std::begin(c.perKeyRepeat), std::end(c.perKeyRepeat), perKey.begin());
    return std::tuple(c.mkDfltBtn, c.numGroups, c.groupsWrap, c.internal.mask, c.internal.realMods,
                      c.internal.vmods, c.ignoreLock.mask, c.ignoreLock.realMods,
                      c.ignoreLock.vmods, c.enabledCtrls, c.repeatDelay, c.repeatInterval,
                      c.slowKeysDelay, c.debounceDelay, c.mkDelay, c.mkInterval, c.mkTimeToMax,
                      c.mkMaxSpeed, c.mkCurve, c.axOptions, c.axTimeout, c.axtOptsMask,
                      c.axtOptsValues, c.axtCtrlsMask, c.axtCtrlsValues, perKey);
}

TEST_F(CompiledKeymap, BridgedBothWaysKeepsEveryControl) {
    XkbDescPtr original = ReadLibrary();
    ASSERT_NE(original, nullptr);
    XkbKeyboard *ours = XkbFromLibraryDescription(original);
    XkbFreeKeyboard(original, XkbAllComponentsMask, 1);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(ours->ctrls, nullptr);
    // A value of its own in every field, so that a field left out or crossed shows.
    XkbControls &c = *ours->ctrls;
    c.mkDfltBtn = 3;
    c.numGroups = 2;
    c.groupsWrap = 0x40;
    c.internal = {0x11, 0x01, 0x0102};
    c.ignoreLock = {0x22, 0x02, 0x0304};
    c.enabledCtrls = 0x12345;
    c.repeatDelay = 601;
    c.repeatInterval = 41;
    c.slowKeysDelay = 302;
    c.debounceDelay = 303;
    c.mkDelay = 161;
    c.mkInterval = 42;
    c.mkTimeToMax = 31;
    c.mkMaxSpeed = 33;
    c.mkCurve = -500;
    c.axOptions = 0x0ff0;
    c.axTimeout = 121;
    c.axtOptsMask = 0x10;
    c.axtOptsValues = 0x20;
    c.axtCtrlsMask = 0x1000;
    c.axtCtrlsValues = 0x2000;
    for (std::size_t i = 0; i < sizeof c.perKeyRepeat; ++i) {
        c.perKeyRepeat[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }

    XkbDescPtr library = XkbToLibraryDescription(ours);
    ASSERT_NE(library, nullptr);
    XkbKeyboard *back = XkbFromLibraryDescription(library);
    XkbFreeLibraryDescription(library);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->ctrls, nullptr);
    EXPECT_EQ(ControlFields(*back->ctrls), ControlFields(c));
    XkbReleaseKeyboard(back, XKB_ALL_COMPONENTS_MASK, true);
    XkbReleaseKeyboard(ours, XKB_ALL_COMPONENTS_MASK, true);
}

// What the compiled-keymap reader gives for a file of the components wanted; the file is
// closed.
struct CompiledRead {
    XkbKeyboard *desc = nullptr;
    unsigned defined = 0;
    unsigned missing = 0;
    std::string error;
};
CompiledRead ReadCompiled(std::FILE *file, unsigned wanted) {
    CompiledRead read;
    read.missing =
        XkbLibraryReadCompiledKeymap(file, 0, wanted, &read.desc, &read.defined, &read.error);
    std::fclose(file);
    return read;
}

TEST_F(CompiledKeymap, ReaderGivesTheDefinedComponents) {
    const auto [desc, defined, missing, error] = ReadCompiled(Open(bytes.size()), XKM_ALL_MASK);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(defined & (XKM_TYPES_MASK | XKM_SYMBOLS_MASK | XKM_GEOMETRY_MASK),
              XKM_TYPES_MASK | XKM_SYMBOLS_MASK | XKM_GEOMETRY_MASK);
    XkbReleaseKeyboard(desc, XKB_ALL_COMPONENTS_MASK, true);
}

TEST_F(CompiledKeymap, TruncatedFilesLoadPartlyOrFail) {
    for (std::size_t size : {4u, 100u, 500u, 8000u}) {
        SCOPED_TRACE(size);
        std::FILE *file = Open(size);
        ASSERT_NE(file, nullptr);
        const auto [desc, defined, missing, error] = ReadCompiled(file, XKM_ALL_MASK);
        if (desc == nullptr) {
            EXPECT_NE(missing, 0u);
        } else if (desc->map != nullptr || desc->server != nullptr ||
                   (desc->names != nullptr && desc->names->keys != nullptr)) {
            EXPECT_TRUE(XkbLegalKeyRange(desc->minKeyCode, desc->maxKeyCode));
        } else {
            // Nothing per key was read: the range may be empty, never half set.
            EXPECT_TRUE(XkbLegalKeyRange(desc->minKeyCode, desc->maxKeyCode) ||
                        (desc->minKeyCode == 0 && desc->maxKeyCode == 0));
        }
        XkbReleaseKeyboard(desc, XKB_ALL_COMPONENTS_MASK, true);
    }
}

// A keymap of a geometry only (what GetKbdByName compiles for a client that asks for the
// geometry alone) has no key codes: it is read, with an empty key range and no per-key parts.
TEST(GeometryOnlyKeymap, ReadsWithAnEmptyKeyRange) {
    InitAtoms();
    const std::string &folder = XkbPrivateDirectory();
    ASSERT_FALSE(folder.empty());
    const std::string source = folder + "/geometry-only.xkb";
    {
        std::ofstream out(source);
        out << "xkb_keymap {\n  xkb_geometry { include \"pc(pc104)\" };\n};\n";
    }
    const std::string output = folder + "/geometry-only.xkm";
    ASSERT_TRUE(XkbRunCompiler(XkbComponentKeymapArguments(output), source.c_str()));
    std::remove(source.c_str());
    std::FILE *file = std::fopen(output.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const auto [desc, defined, missing, error] = ReadCompiled(file, XKM_GEOMETRY_MASK);
    std::remove(output.c_str());
    ASSERT_NE(desc, nullptr) << error;
    EXPECT_EQ(defined & XKM_GEOMETRY_MASK, XKM_GEOMETRY_MASK);
    EXPECT_EQ(desc->minKeyCode, 0);
    EXPECT_EQ(desc->maxKeyCode, 0);
    EXPECT_EQ(desc->map, nullptr);
    EXPECT_EQ(desc->server, nullptr);
    ASSERT_NE(desc->geom, nullptr);
    EXPECT_STREQ(NameForAtom(desc->geom->name), "pc(pc104)");
    if (desc->names != nullptr) {
        EXPECT_EQ(desc->names->keys, nullptr);
    }
    XkbReleaseKeyboard(desc, XKB_ALL_COMPONENTS_MASK, true);
    XkbRemovePrivateDirectory();
}

} // namespace
