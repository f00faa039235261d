#include <vector>

#include <gtest/gtest.h>

#include "core/windows/save_set.h"
#include "core/windows/window.h"
#include "core/protocol/x_errors.h"

namespace {

class SaveSetTest : public testing::Test {
  protected:
    void SetUp() override {
        clients[1] = &first;
        clients[4] = &second;
    }
    void TearDown() override {
        for (ClientRec *client : {&first, &second}) {
            while (client->numSaved > 0) {
                ASSERT_EQ(AlterSaveSetForClient(client, client->saveSet[0], SetModeDelete),
                          Success);
            }
        }
        clients[1] = nullptr;
        clients[4] = nullptr;
    }

    WindowRecord *Window(int n) { return &windows[n]; }

    static std::vector<WindowRecord *> SaveSet(const ClientRec &client) {
        return {client.saveSet, client.saveSet + client.numSaved};
    }

    ClientRec first{};
    ClientRec second{};
    WindowRecord windows[4] = {};
};

TEST_F(SaveSetTest, InsertDeleteAndDuplicates) {
    struct Step {
        int window;
        int mode;
        std::vector<int> expected;
    };
    const Step steps[] = {
        {0, SetModeInsert, {0}      },
        {1, SetModeInsert, {0, 1}   },
        {0, SetModeInsert, {0, 1}   }, // already there
        {2, SetModeInsert, {0, 1, 2}},
        {3, SetModeDelete, {0, 1, 2}}, // not there
        {1, 7,             {0, 1, 2}}, // unknown mode
        {0, SetModeDelete, {1, 2}   }, // later entries move down
        {2, SetModeDelete, {1}      },
        {1, SetModeDelete, {}       },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "window " << step.window << " mode " << step.mode);
        EXPECT_EQ(AlterSaveSetForClient(&first, Window(step.window), step.mode), Success);
        std::vector<WindowRecord *> expected;
        for (int n : step.expected) {
            expected.push_back(Window(n));
        }
        EXPECT_EQ(SaveSet(first), expected);
    }
    EXPECT_EQ(first.saveSet, nullptr); // freed when empty
}

TEST_F(SaveSetTest, DestroyedWindowLeavesEverySaveSet) {
    ASSERT_EQ(AlterSaveSetForClient(&first, Window(0), SetModeInsert), Success);
    ASSERT_EQ(AlterSaveSetForClient(&first, Window(1), SetModeInsert), Success);
    ASSERT_EQ(AlterSaveSetForClient(&second, Window(1), SetModeInsert), Success);
    ASSERT_EQ(AlterSaveSetForClient(&second, Window(2), SetModeInsert), Success);
    DeleteWindowFromAnySaveSet(Window(1));
    EXPECT_EQ(SaveSet(first), std::vector<WindowRecord *>{Window(0)});
    EXPECT_EQ(SaveSet(second), std::vector<WindowRecord *>{Window(2)});
    DeleteWindowFromAnySaveSet(Window(3)); // in no save set
    EXPECT_EQ(first.numSaved, 1);
    EXPECT_EQ(second.numSaved, 1);
}

} // namespace
