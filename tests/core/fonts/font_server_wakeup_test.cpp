// The elements waiting for a font server: one handler pair however many wait, each listed
// element woken after the wait, an element taken off the list by another's wakeup not woken,
// and nothing after a failed wait.
#include "core/fonts/font_server_wakeup.h"

#include <string>

#include <gtest/gtest.h>

#include "core/block_handler.h"
#include "tests/core/fonts/stand_in_element.h"

namespace {

std::string trace;
FontPathElement first{};
FontPathElement second{};
int blockCalls = 0;

void CountingBlockHandler(void *, timeval **, void *) {
    ++blockCalls;
}

// The first element's wakeup takes the second off the list.
int WakeupElement(FontPathElement *element) {
    trace += element == &first ? "1" : "2";
    if (element == &first) {
        RemoveFontServerWakeup(&second, CountingBlockHandler, false);
    }
    return FontStatusSuccessful;
}

const FontPathElementFunctions waitingType = {
    .version = 1,
    .NameCheck = NameServed,
    .InitElement = InitElementOk,
    .OpenElementFont = OpenNoFont,
    .WakeupElement = WakeupElement,
};

TEST(FontServerWakeup, ListedElementsAreWokenAfterTheWait) {
    InitBlockAndWakeupHandlers();
    const int type = RegisterFontPathElementType(&waitingType);
    ASSERT_GE(type, 0);
    first.type = type;
    second.type = type;

    ASSERT_EQ(AddFontServerWakeup(&first, CountingBlockHandler), FontStatusSuccessful);
    ASSERT_EQ(AddFontServerWakeup(&second, CountingBlockHandler), FontStatusSuccessful);
    ASSERT_EQ(AddFontServerWakeup(&second, CountingBlockHandler), FontStatusSuccessful);
    timeval *timeout = nullptr;
    BlockHandler(&timeout, nullptr);
    EXPECT_EQ(blockCalls, 1); // one pair for all the elements

    WakeupHandler(-1, nullptr);
    EXPECT_EQ(trace, "");
    WakeupHandler(0, nullptr);
    EXPECT_EQ(trace, "1"); // the second was taken off the list during the first's wakeup

    ASSERT_EQ(AddFontServerWakeup(&second, CountingBlockHandler), FontStatusSuccessful);
    RemoveFontServerWakeup(&first, CountingBlockHandler, false);
    trace.clear();
    WakeupHandler(1, nullptr);
    EXPECT_EQ(trace, "2");

    // Removing with the flag drops the pair: the wait no longer calls it.
    RemoveFontServerWakeup(&second, CountingBlockHandler, true);
    BlockHandler(&timeout, nullptr);
    EXPECT_EQ(blockCalls, 1);
    trace.clear();
    WakeupHandler(1, nullptr);
    EXPECT_EQ(trace, "");
    FreeFontPathAndTypes();
}

} // namespace
