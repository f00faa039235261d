#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/message_boxes.h"

namespace {

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::testing::ClearMessageBoxes(); }
    void TearDown() override { platform::testing::ClearMessageBoxes(); }
};

TEST_F(MessageBoxTest, DefaultButtonAnswersWithoutQueue) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONEXCLAMATION,          IDOK    },
        {MB_OKCANCEL,                         IDOK    },
        {MB_OKCANCEL | MB_DEFBUTTON2,         IDCANCEL},
        {MB_RETRYCANCEL,                      IDRETRY },
        {MB_YESNO | MB_DEFBUTTON2,            IDNO    },
        {MB_YESNOCANCEL | MB_DEFBUTTON3,      IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer);
    }
}

TEST_F(MessageBoxTest, QueuedAnswersComeFirstAndEveryBoxIsRecorded) {
    platform::testing::QueueMessageBoxAnswer(IDCANCEL);
    platform::testing::QueueMessageBoxAnswer(IDRETRY);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "first", "Tessellan/X", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "second", nullptr, MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "third", "c", MB_RETRYCANCEL), IDRETRY); // queue empty
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[Tessellan/X]"), std::string::npos);
    EXPECT_NE(logged.find("first"), std::string::npos);

    const auto &shown = platform::testing::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "Tessellan/X");
    EXPECT_EQ(shown[0].text, "first");
    EXPECT_EQ(shown[0].type, MB_RETRYCANCEL);
    EXPECT_EQ(shown[1].caption, "Error");

    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    ASSERT_EQ(platform::testing::MessageBeeps().size(), 1u);
    EXPECT_EQ(platform::testing::MessageBeeps()[0], MB_ICONEXCLAMATION);
}

} // namespace
