#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/resources/resource.h"
#include "extensions/extension_list.h"
#include "os/options.h"
#include "tests/core/server_client_fixture.h"
#include "xkb/init.h"

namespace {

struct Numbers {
    const char *name;
    int major;
    int firstEvent; // 0: none
    int firstError; // 0: none
};

class ExtensionListTest : public ServerClientTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServerClientTest::SetUp());
        CloseDownExtensions();
        savedNoTests = noTestExtensions;
        savedXkb = XkbEnabled;
    }
    void TearDown() override {
        CloseDownExtensions();
        FreeAllResources();
        noTestExtensions = savedNoTests;
        XkbEnabled = savedXkb;
        ServerClientTest::TearDown();
    }

    // Every slot in order: an extension this build offers answers QueryExtension with the
    // numbers; one it does not offer yet holds the same numbers unseen.
    static void ExpectNumbers(const std::vector<Numbers> &expected) {
        ASSERT_EQ(ExtensionCount, static_cast<int>(expected.size()));
        for (const Numbers &n : expected) {
            SCOPED_TRACE(n.name);
            ExtensionEntry *slot = ExtensionList[n.major - EXTENSION_BASE];
            EXPECT_EQ(slot->majorOpcode, n.major);
            EXPECT_EQ(slot->firstEvent, n.firstEvent);
            EXPECT_EQ(slot->firstError, n.firstError);
            ExtensionEntry *found = LookupExtension(n.name, std::strlen(n.name));
            if (slot->reserved) {
                EXPECT_EQ(found, nullptr);
                EXPECT_EQ(ProcVector[n.major], ProcBadRequest);
                EXPECT_EQ(SwappedProcVector[n.major], ProcBadRequest);
            } else {
                EXPECT_EQ(found, slot);
                EXPECT_STREQ(slot->name, n.name);
            }
        }
    }

    static std::vector<std::string> ListedNames() {
        int count = 0;
        std::vector<std::uint8_t> data(ExtensionNamesLength(&count));
        WriteExtensionNames(data.data());
        std::vector<std::string> names;
        for (std::size_t i = 0; i < data.size(); i += 1 + data[i]) {
            names.emplace_back(reinterpret_cast<const char *>(&data[i + 1]), data[i]);
        }
        EXPECT_EQ(static_cast<int>(names.size()), count);
        return names;
    }

    bool savedNoTests = false;
    bool savedXkb = false;
};

TEST_F(ExtensionListTest, NumbersByOptions) {
    struct Options {
        const char *name;
        bool noTests;
        bool xkb;
    };
    const Options options[] = {
        {"default",  false, false},
        {"+kb",      false, true },
        {"-tst",     true,  false},
        {"-tst +kb", true,  true },
    };
    struct Slot {
        int major; // 0: not there
        int firstEvent;
        int firstError;
    };
    const struct {
        const char *name;
        Slot under[4]; // under each of the options above, in order
    } slots[] = {
        // clang-format off
        //                          default         +kb             -tst            -tst +kb
        {"XTestExtension1",        {{128, 64, 0},   {128, 64, 0},   {},             {}}},
        {"SHAPE",                  {{129, 66, 0},   {129, 66, 0},   {128, 64, 0},   {128, 64, 0}}},
        {"XTEST",                  {{130, 0, 0},    {130, 0, 0},    {},             {}}},
        {"BIG-REQUESTS",           {{131, 0, 0},    {131, 0, 0},    {129, 0, 0},    {129, 0, 0}}},
        {"MIT-SUNDRY-NONSTANDARD", {{132, 0, 0},    {132, 0, 0},    {130, 0, 0},    {130, 0, 0}}},
        {"XIE",                    {{133, 67, 128}, {133, 67, 128}, {131, 65, 128}, {131, 65, 128}}},
        {"SYNC",                   {{134, 72, 135}, {134, 72, 135}, {132, 70, 135}, {132, 70, 135}}},
        {"XKEYBOARD",              {{},             {135, 74, 137}, {},             {133, 72, 137}}},
        {"XC-MISC",                {{135, 0, 0},    {136, 0, 0},    {133, 0, 0},    {134, 0, 0}}},
        {"RECORD",                 {{136, 0, 137},  {137, 0, 138},  {},             {}}},
        {"LBX",                    {{137, 74, 138}, {138, 75, 139}, {134, 72, 137}, {135, 73, 138}}},
        {"DOUBLE-BUFFER",          {{138, 0, 139},  {139, 0, 140},  {135, 0, 138},  {136, 0, 139}}},
        {"XC-APPGROUP",            {{139, 0, 140},  {140, 0, 141},  {136, 0, 139},  {137, 0, 140}}},
        // clang-format on
    };
    for (int o = 0; o < 4; ++o) {
        const Options &c = options[o];
        SCOPED_TRACE(c.name);
        std::vector<Numbers> expected;
        for (const auto &slot : slots) {
            const Slot &under = slot.under[o];
            if (under.major != 0) {
                expected.push_back({slot.name, under.major, under.firstEvent, under.firstError});
            }
        }
        noTestExtensions = c.noTests;
        XkbEnabled = c.xkb;
        InitBuiltinExtensions(0, nullptr);
        ExpectNumbers(expected);
        for (const char *absent : {"XTEST", "XTestExtension1", "RECORD", "XKEYBOARD"}) {
            const bool dropped = std::strcmp(absent, "XKEYBOARD") == 0 ? !c.xkb : c.noTests;
            if (dropped) {
                EXPECT_EQ(LookupExtension(absent, std::strlen(absent)), nullptr) << absent;
            }
        }
        // The next generation: the same extensions, the same numbers.
        CloseDownExtensions();
        FreeAllResources();
        ASSERT_TRUE(InitClientResources(serverClient));
        InitBuiltinExtensions(0, nullptr);
        ExpectNumbers(expected);
        CloseDownExtensions();
    }
}

TEST_F(ExtensionListTest, HeldSlotsAreNotListed) {
    InitBuiltinExtensions(0, nullptr);
    std::vector<std::string> names = ListedNames();
    for (const std::string &name : names) {
        EXPECT_FALSE(name.empty());
        ExtensionEntry *ext = LookupExtension(name.data(), name.size());
        ASSERT_NE(ext, nullptr) << name;
        EXPECT_FALSE(ext->reserved);
    }
    for (const char *offered : {"BIG-REQUESTS", "MIT-SUNDRY-NONSTANDARD", "SYNC", "XC-MISC"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), offered), names.end()) << offered;
    }
    // An empty name never finds a held slot.
    EXPECT_EQ(LookupExtension("", 0), nullptr);
}

} // namespace
