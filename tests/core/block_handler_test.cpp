#include <string>

#include <gtest/gtest.h>

#include "core/block_handler.h"
#include "core/screen.h"

namespace {

std::string trace;

struct Handler;
using Action = void (*)(Handler *self);

// A registered pair: its name goes into the trace as "b<name>" and "w<name>".
struct Handler {
    char name;
    Action onBlock = nullptr;
    Action onWakeup = nullptr;
    Handler *other = nullptr;
};

void Block(void *data, timeval **timeout, void *readMask) {
    auto *handler = static_cast<Handler *>(data);
    trace += 'b';
    trace += handler->name;
    if (handler->onBlock != nullptr) {
        handler->onBlock(handler);
    }
}

void Wakeup(void *data, int result, void *readMask) {
    auto *handler = static_cast<Handler *>(data);
    trace += 'w';
    trace += handler->name;
    if (handler->onWakeup != nullptr) {
        handler->onWakeup(handler);
    }
}

void ScreenBlock(int index, void *blockData, timeval **timeout, void *readMask) {
    trace += "bS" + std::to_string(index);
}

void ScreenWakeup(int index, void *wakeupData, int result, void *readMask) {
    trace += "wS" + std::to_string(index);
}

void RemoveSelf(Handler *self) {
    RemoveBlockAndWakeupHandlers(Block, Wakeup, self);
}

void RemoveOther(Handler *self) {
    RemoveBlockAndWakeupHandlers(Block, Wakeup, self->other);
}

void RegisterOther(Handler *self) {
    EXPECT_TRUE(RegisterBlockAndWakeupHandlers(Block, Wakeup, self->other));
    self->onBlock = nullptr;
}

class BlockHandlerTest : public testing::Test {
  protected:
    void SetUp() override {
        InitBlockAndWakeupHandlers();
        saved = ScreenInfo;
        screen.index = 0;
        screen.ScreenBlockHandler = ScreenBlock;
        screen.ScreenWakeupHandler = ScreenWakeup;
        ScreenInfo.numScreens = 1;
        ScreenInfo.screens[0] = &screen;
    }
    void TearDown() override {
        InitBlockAndWakeupHandlers();
        ScreenInfo = saved;
    }

    void Register(Handler *handler) {
        ASSERT_TRUE(RegisterBlockAndWakeupHandlers(Block, Wakeup, handler));
    }

    // One wait: the block pass, then the wakeup pass.
    std::string Wait() {
        trace.clear();
        BlockHandler(nullptr, nullptr);
        trace += '|';
        WakeupHandler(1, nullptr);
        return trace;
    }

    ScreenInfoRec saved{};
    ScreenRec screen{};
    Handler a{'A'};
    Handler b{'B'};
    Handler c{'C'};
};

TEST_F(BlockHandlerTest, ScreensFirstOnBlockAndLastOnWakeup) {
    Register(&a);
    Register(&b);
    Register(&c);
    EXPECT_EQ(Wait(), "bS0bAbBbC|wCwBwAwS0");
}

TEST_F(BlockHandlerTest, RemovalOutsideAPassTakesTheFirstEqualEntry) {
    Register(&a);
    Register(&b);
    Register(&a);
    RemoveBlockAndWakeupHandlers(Block, Wakeup, &a);
    EXPECT_EQ(Wait(), "bS0bBbA|wAwBwS0");
    RemoveBlockAndWakeupHandlers(Block, Wakeup, &c); // not registered: nothing
    EXPECT_EQ(Wait(), "bS0bBbA|wAwBwS0");
}

TEST_F(BlockHandlerTest, RemovalDuringAPass) {
    struct Case {
        const char *what;
        Action onBlockA;
        Action onWakeupA;
        Handler *otherOfA;
        const char *firstWait;
        const char *secondWait;
    };
    // A handler removed in the block pass loses its wakeup call too; one removed by an earlier
    // handler is not called again; wakeup runs from the last registered, so removing B from A
    // comes too late for B's wakeup.
    const Case cases[] = {
        {"block handler removes itself",   RemoveSelf,  nullptr,     nullptr, "bS0bAbBbC|wCwBwS0",
         "bS0bBbC|wCwBwS0"},
        {"block handler removes a later",  RemoveOther, nullptr,     &c,      "bS0bAbB|wBwAwS0",
         "bS0bAbB|wBwAwS0"},
        {"wakeup handler removes itself",  nullptr,     RemoveSelf,  nullptr, "bS0bAbBbC|wCwBwAwS0",
         "bS0bBbC|wCwBwS0"},
        {"wakeup handler removes another", nullptr,     RemoveOther, &b,      "bS0bAbBbC|wCwBwAwS0",
         "bS0bAbC|wCwAwS0"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        InitBlockAndWakeupHandlers();
        a = {'A', test.onBlockA, test.onWakeupA, test.otherOfA};
        Register(&a);
        Register(&b);
        Register(&c);
        EXPECT_EQ(Wait(), test.firstWait);
        a.onBlock = nullptr;
        a.onWakeup = nullptr;
        EXPECT_EQ(Wait(), test.secondWait);
    }
}

TEST_F(BlockHandlerTest, RegistrationDuringAPassWaitsForTheNextWait) {
    a.onBlock = RegisterOther;
    a.other = &b;
    Register(&a);
    EXPECT_EQ(Wait(), "bS0bA|wBwAwS0");
    EXPECT_EQ(Wait(), "bS0bAbB|wBwAwS0");
}

TEST_F(BlockHandlerTest, InitEmptiesTheList) {
    Register(&a);
    InitBlockAndWakeupHandlers();
    EXPECT_EQ(Wait(), "bS0|wS0");
}

} // namespace
