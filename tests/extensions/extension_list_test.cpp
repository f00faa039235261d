#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/resources/resource.h"
#include "extensions/extension_list.h"
#include "os/options.h"
#include "xkb/init.h"

namespace {

struct Numbers {
    const char *name;
    int major;
    int firstEvent; // 0: none
    int firstError; // 0: none
};

class ExtensionListTest : public testing::Test {
  protected:
    void SetUp() override {
        record = ClientRec{};
        clients[0] = &record;
        serverClient = &record;
        ASSERT_TRUE(InitClientResources(serverClient));
        CloseDownExtensions();
        savedNoTests = noTestExtensions;
        savedXkb = XkbEnabled;
    }
    void TearDown() override {
        CloseDownExtensions();
        FreeAllResources();
        clients[0] = nullptr;
        serverClient = nullptr;
        noTestExtensions = savedNoTests;
        XkbEnabled = savedXkb;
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

    ClientRec record{};
    bool savedNoTests = false;
    bool savedXkb = false;
};

TEST_F(ExtensionListTest, NumbersByOptions) {
    struct Case {
        const char *options;
        bool noTests;
        bool xkb;
        std::vector<Numbers> expected;
    } cases[] = {
        {"default",
         false, false,
         {{"XTestExtension1", 128, 64, 0},
          {"SHAPE", 129, 66, 0},
          {"XTEST", 130, 0, 0},
          {"BIG-REQUESTS", 131, 0, 0},
          {"MIT-SUNDRY-NONSTANDARD", 132, 0, 0},
          {"XIE", 133, 67, 128},
          {"SYNC", 134, 72, 135},
          {"XC-MISC", 135, 0, 0},
          {"RECORD", 136, 0, 137},
          {"LBX", 137, 74, 138},
          {"DOUBLE-BUFFER", 138, 0, 139},
          {"XC-APPGROUP", 139, 0, 140}}},
        {"+kb",
         false, true,
         {{"XTestExtension1", 128, 64, 0},
          {"SHAPE", 129, 66, 0},
          {"XTEST", 130, 0, 0},
          {"BIG-REQUESTS", 131, 0, 0},
          {"MIT-SUNDRY-NONSTANDARD", 132, 0, 0},
          {"XIE", 133, 67, 128},
          {"SYNC", 134, 72, 135},
          {"XKEYBOARD", 135, 74, 137},
          {"XC-MISC", 136, 0, 0},
          {"RECORD", 137, 0, 138},
          {"LBX", 138, 75, 139},
          {"DOUBLE-BUFFER", 139, 0, 140},
          {"XC-APPGROUP", 140, 0, 141}}},
        {"-tst",
         true,  false,
         {{"SHAPE", 128, 64, 0},
          {"BIG-REQUESTS", 129, 0, 0},
          {"MIT-SUNDRY-NONSTANDARD", 130, 0, 0},
          {"XIE", 131, 65, 128},
          {"SYNC", 132, 70, 135},
          {"XC-MISC", 133, 0, 0},
          {"LBX", 134, 72, 137},
          {"DOUBLE-BUFFER", 135, 0, 138},
          {"XC-APPGROUP", 136, 0, 139}}},
        {"-tst +kb",
         true,  true,
         {{"SHAPE", 128, 64, 0},
          {"BIG-REQUESTS", 129, 0, 0},
          {"MIT-SUNDRY-NONSTANDARD", 130, 0, 0},
          {"XIE", 131, 65, 128},
          {"SYNC", 132, 70, 135},
          {"XKEYBOARD", 133, 72, 137},
          {"XC-MISC", 134, 0, 0},
          {"LBX", 135, 73, 138},
          {"DOUBLE-BUFFER", 136, 0, 139},
          {"XC-APPGROUP", 137, 0, 140}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        noTestExtensions = c.noTests;
        XkbEnabled = c.xkb;
        InitBuiltinExtensions(0, nullptr);
        ExpectNumbers(c.expected);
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
        ExpectNumbers(c.expected);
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
