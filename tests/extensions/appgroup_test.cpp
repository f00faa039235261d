// XC-APPGROUP's member bookkeeping and one-screen set-up block. Nothing in the server puts a
// client in a group, so the tests set the client's group reference themselves.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/callback.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "extensions/appgroup.h"
#include "tests/core/window_fixture.h"
#include "tests/extensions/word_request.h"

namespace window_test {
namespace {

constexpr std::uint32_t SingleScreen = 1;
constexpr std::uint32_t DefaultRoot = 2;
constexpr std::uint32_t RootVisual = 4;
constexpr std::uint32_t Leader = 64;

class AppGroupTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        CloseDownExtensions();
        AppGroupExtensionInit();
        for (int i = 0; i < ExtensionCount; ++i) {
            if (!ExtensionList[i]->reserved &&
                std::strcmp(ExtensionList[i]->name, "XC-APPGROUP") == 0) {
                major_ = ExtensionList[i]->majorOpcode;
            }
        }
        ASSERT_NE(major_, 0);
        ASSERT_TRUE(CreateConnectionBlock("V", 1));
    }
    void TearDown() override {
        CloseDownExtensions();
        FreeConnectionBlock();
        DeleteCallbackList(&ClientStateCallback);
        WindowTest::TearDown();
    }

    // A request of client c without reply: minor opcode and the words after the header.
    int Run(int c, std::uint8_t minor, const std::vector<std::uint32_t> &words) {
        SetWordRequest(clients[c], request_, major_, minor, words);
        return ProcVector[major_](clients[c]);
    }

    // A client's state change as the core announces it.
    static void Announce(ClientPtr client, int state) {
        client->clientState = state;
        NewClientInfoRec info{client, nullptr, nullptr};
        CallCallbacks(&ClientStateCallback, &info);
    }

    int major_ = 0;
    std::vector<std::uint8_t> request_;
};

TEST_F(AppGroupTest, MembersSeeTheGroupsScreenAndLeaveIt) {
    const XID id = Id(1, 5);
    const std::uint32_t mask = SingleScreen | DefaultRoot | RootVisual | Leader;
    ASSERT_EQ(Run(1, 1, {id, mask, 1, root->drawable.id, OtherVisual, 0}), Success);
    auto *group = static_cast<AppGroupRec *>(LookupIDByClass(id, RC_ANY));
    ASSERT_NE(group, nullptr);

    ClientPtr member = clients[2];
    member->appgroup = group;
    AppGroupAdmitClient(member);
    Announce(member, ClientStateInitial); // a second admission adds nothing
    EXPECT_EQ(AppGroupLeader(member), clients[1]);
    EXPECT_EQ(AppGroupId(member), id);
    EXPECT_TRUE(AppGroupControlsParent(member, root));
    EXPECT_EQ(AppGroupLeader(clients[3]), nullptr);

    // The member's set-up: the server's block with its one screen and the group's visual.
    xConnSetupPrefix *prefix = &ConnectionSetupPrefix;
    std::uint8_t *block = ConnectionSetupBlock;
    int screens = 0;
    AppGroupConnectionInfo(member, &prefix, &block, &screens);
    ASSERT_NE(block, ConnectionSetupBlock);
    EXPECT_EQ(screens, 1);
    ASSERT_EQ(prefix->length * 4, ConnectionBlockSize); // one screen was all there was
    const int visualAt = ConnectionRootOffset + 32;
    std::uint32_t visual = 0;
    std::memcpy(&visual, block + visualAt, 4);
    EXPECT_EQ(visual, OtherVisual);
    EXPECT_EQ(std::memcmp(block, ConnectionSetupBlock, visualAt), 0);
    EXPECT_EQ(std::memcmp(block + visualAt + 4, ConnectionSetupBlock + visualAt + 4,
                          ConnectionBlockSize - visualAt - 4),
              0);

    // Leaving clears the reference; Destroy then frees the group without touching it.
    Announce(member, ClientStateGone);
    EXPECT_EQ(member->appgroup, nullptr);
    EXPECT_EQ(Run(1, 2, {id}), Success);
    EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
}

TEST_F(AppGroupTest, FreeingAGroupLeavesNoMemberPointingAtIt) {
    const XID id = Id(1, 6);
    ASSERT_EQ(Run(1, 1, {id, DefaultRoot, root->drawable.id}), Success);
    auto *group = static_cast<AppGroupRec *>(LookupIDByClass(id, RC_ANY));
    ASSERT_NE(group, nullptr);
    clients[3]->appgroup = group;
    Announce(clients[3], ClientStateInitial);
    // The creator's resources go (it closed): the member stays, outside any group.
    FreeClientResources(clients[1]);
    EXPECT_EQ(clients[3]->appgroup, nullptr);
    EXPECT_EQ(AppGroupId(clients[3]), 0u);
    ASSERT_TRUE(InitClientResources(clients[1]));
}

TEST_F(AppGroupTest, RefusedCreationsLeaveNothing) {
    struct Case {
        std::vector<std::uint32_t> words;
        int error;
    };
    const XID id = Id(1, 7);
    const Case cases[] = {
        {{id, 0}, BadWindow},                                       // no default root
        {{id, DefaultRoot | RootVisual, root->drawable.id, 0x7777}, BadMatch}, // not there
        {{id, DefaultRoot | 8, root->drawable.id, 0x123}, BadColor},  // no such colormap
        {{id, DefaultRoot | RootVisual, root->drawable.id}, BadLength}, // a word missing
        {{Id(2, 1), DefaultRoot, root->drawable.id}, BadIDChoice},    // another client's id
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(1, 1, c.words), c.error);
        EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
    }
}

} // namespace
} // namespace window_test
