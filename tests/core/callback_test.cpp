#include <string>

#include <gtest/gtest.h>

#include "core/callback.h"

namespace {

// A callback's data: its name and the shared trace of calls, plus an optional action to run
// when it is called.
struct Probe;
using Action = void (*)(CallbackListPtr *list, Probe *self);

struct Probe {
    char name;
    std::string *trace;
    Action action = nullptr;
    Probe *other = nullptr;
};

void Record(CallbackListPtr *list, void *data, void *callData) {
    auto *probe = static_cast<Probe *>(data);
    *probe->trace += probe->name;
    if (probe->action != nullptr) {
        probe->action(list, probe);
    }
}

void DeleteSelf(CallbackListPtr *list, Probe *self) {
    EXPECT_TRUE(DeleteCallback(list, Record, self));
}

void DeleteOther(CallbackListPtr *list, Probe *self) {
    EXPECT_TRUE(DeleteCallback(list, Record, self->other));
}

void DeleteWholeList(CallbackListPtr *list, Probe *self) {
    DeleteCallbackList(list);
    EXPECT_NE(*list, nullptr); // freed only when the call returns
}

void AddOther(CallbackListPtr *list, Probe *self) {
    EXPECT_TRUE(AddCallback(list, Record, self->other));
    self->action = nullptr;
}

class CallbackTest : public testing::Test {
  protected:
    void SetUp() override { InitCallbackManager(); }
    void TearDown() override { InitCallbackManager(); }

    std::string Call() {
        trace.clear();
        CallCallbacks(&list, nullptr);
        return trace;
    }

    CallbackListPtr list = nullptr;
    std::string trace;
    Probe a{'A', &trace};
    Probe b{'B', &trace};
    Probe c{'C', &trace};
};

TEST_F(CallbackTest, MostRecentlyAddedRunsFirst) {
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(AddCallback(&list, Record, &b));
    EXPECT_EQ(Call(), "BA");
}

TEST_F(CallbackTest, MissingListsAndCallbacks) {
    EXPECT_FALSE(AddCallback(nullptr, Record, &a));
    EXPECT_FALSE(DeleteCallback(&list, Record, &a)); // no list yet
    CallCallbacks(&list, nullptr);                   // nothing to call
    EXPECT_EQ(list, nullptr);
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    EXPECT_FALSE(DeleteCallback(&list, Record, &b));
    EXPECT_EQ(Call(), "A");
}

TEST_F(CallbackTest, EqualRegistrationsAreSeparateEntries) {
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    EXPECT_EQ(Call(), "AA");
    EXPECT_TRUE(DeleteCallback(&list, Record, &a));
    EXPECT_EQ(Call(), "A");
}

TEST_F(CallbackTest, SelfDeletionDuringACall) {
    a.action = DeleteSelf;
    ASSERT_TRUE(AddCallback(&list, Record, &b));
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    EXPECT_EQ(Call(), "AB");
    EXPECT_EQ(list->numDeleted, 0);
    EXPECT_EQ(Call(), "B");
}

TEST_F(CallbackTest, CallbackDeletedByAnEarlierOneIsNotCalled) {
    a.action = DeleteOther;
    a.other = &b;
    ASSERT_TRUE(AddCallback(&list, Record, &c));
    ASSERT_TRUE(AddCallback(&list, Record, &b));
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    EXPECT_EQ(Call(), "AC");
    EXPECT_EQ(list->numDeleted, 0);
    a.action = nullptr;
    EXPECT_EQ(Call(), "AC");
}

TEST_F(CallbackTest, CallbackAddedDuringACallWaitsForTheNextPass) {
    a.action = AddOther;
    a.other = &b;
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    EXPECT_EQ(Call(), "A");
    EXPECT_EQ(Call(), "BA");
}

TEST_F(CallbackTest, ListDeletedFromItsOwnCallIsFreedAfterwards) {
    a.action = DeleteWholeList;
    ASSERT_TRUE(AddCallback(&list, Record, &b));
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    EXPECT_EQ(Call(), "AB");
    EXPECT_EQ(list, nullptr);
    // The variable can start a new list.
    ASSERT_TRUE(AddCallback(&list, Record, &c));
    EXPECT_EQ(Call(), "C");
}

TEST_F(CallbackTest, InitCallbackManagerDeletesEveryList) {
    CallbackListPtr other = nullptr;
    ASSERT_TRUE(AddCallback(&list, Record, &a));
    ASSERT_TRUE(AddCallback(&other, Record, &b));
    ASSERT_TRUE(AddCallback(&ClientStateCallback, Record, &c));
    DeleteCallbackList(&other); // its registry slot is reused below
    EXPECT_EQ(other, nullptr);
    ASSERT_TRUE(AddCallback(&other, Record, &b));
    InitCallbackManager();
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ClientStateCallback, nullptr);
}

} // namespace
