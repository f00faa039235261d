// Headless message boxes: logged, answered by the test driver or by the default button.
#include <cstdio>
#include <deque>

#include <windows.h>

#include "platform/testing/message_boxes.h"
#include "platform/user/dialog.h"

namespace platform {

namespace {

struct MessageBoxState {
    std::deque<int> answers;
    std::vector<testing::MessageBoxRecord> shown;
    std::vector<UINT> beeps;
};

MessageBoxState &State() {
    static MessageBoxState state;
    return state;
}

// The buttons of each box type, in the order MB_DEFBUTTONn counts them.
int DefaultAnswer(UINT type) {
    static const int kButtons[][3] = {
        {IDOK,    IDOK,     IDOK    }, // MB_OK
        {IDOK,    IDCANCEL, IDCANCEL}, // MB_OKCANCEL
        {IDABORT, IDRETRY,  IDIGNORE}, // MB_ABORTRETRYIGNORE
        {IDYES,   IDNO,     IDCANCEL}, // MB_YESNOCANCEL
        {IDYES,   IDNO,     IDNO    }, // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL}, // MB_RETRYCANCEL
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind >= sizeof kButtons / sizeof kButtons[0]) {
        return IDOK;
    }
    UINT button = (type & MB_DEFMASK) >> 8;
    if (button > 2) {
        button = 0;
    }
    return kButtons[kind][button];
}

} // namespace

namespace testing {

void QueueMessageBoxAnswer(int answer) {
    State().answers.push_back(answer);
}

const std::vector<MessageBoxRecord> &MessageBoxesShown() {
    return State().shown;
}

const std::vector<UINT> &MessageBeeps() {
    return State().beeps;
}

void ClearMessageBoxes() {
    State().answers.clear();
    State().shown.clear();
    State().beeps.clear();
}

} // namespace testing

} // namespace platform

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using platform::State;
    int answer = platform::DefaultAnswer(type);
    if (!State().answers.empty()) {
        answer = State().answers.front();
        State().answers.pop_front();
    }
    // Windows shows "Error" for a null caption.
    const char *shownCaption = caption != nullptr ? caption : "Error";
    const char *shownText = text != nullptr ? text : "";
    std::fprintf(stderr, "MessageBox [%s] flags 0x%x answer %d:\n%s\n", shownCaption, type, answer,
                 shownText);
    std::fflush(stderr);
    State().shown.push_back(
        {shownCaption, shownText, type, answer, platform::DisabledTopLevelWindows(nullptr)});
    return answer;
}

BOOL WINAPI MessageBeep(UINT type) {
    platform::State().beeps.push_back(type);
    return TRUE;
}
