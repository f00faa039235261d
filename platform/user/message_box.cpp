// Headless message boxes: logged, answered by the test driver or by the default button.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include <windows.h>

#include "platform/testing/message_boxes.h"
#include "platform/user/dialog.h"

namespace platform {

namespace {

struct MessageBoxState {
    std::deque<int> answers;
    std::vector<testing::MessageBoxRecord> shown;
    std::vector<UINT> beeps;
    std::vector<std::pair<std::string, int>> captionAnswers;
};

// TESSELLAN_BOX_ANSWERS: answers for boxes shown before a test can reach the control socket,
// by caption: "caption=answer" entries separated by ';' (answers ok, cancel, abort, retry,
// ignore, yes, no), each answering the first box with that caption.
void ReadSettingAnswers(std::vector<std::pair<std::string, int>> &answers) {
    const char *setting = std::getenv("TESSELLAN_BOX_ANSWERS");
    if (setting == nullptr) {
        return;
    }
    static const std::pair<const char *, int> kNames[] = {
        {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
    std::string entry;
    for (const char *p = setting;; ++p) {
        if (*p == ';' || *p == '\0') {
            const std::size_t equals = entry.rfind('=');
            if (equals != std::string::npos) {
                for (const auto &[name, answer] : kNames) {
                    if (entry.compare(equals + 1, std::string::npos, name) == 0) {
                        answers.emplace_back(entry.substr(0, equals), answer);
                    }
                }
            }
            entry.clear();
            if (*p == '\0') {
                return;
            }
        } else {
            entry += *p;
        }
    }
}

MessageBoxState &State() {
    static MessageBoxState state = [] {
        MessageBoxState first;
        ReadSettingAnswers(first.captionAnswers);
        return first;
    }();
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
    // Windows shows "Error" for a null caption.
    const char *shownCaption = caption != nullptr ? caption : "Error";
    auto &byCaption = State().captionAnswers;
    auto keyed = std::find_if(byCaption.begin(), byCaption.end(),
                              [&](const auto &entry) { return entry.first == shownCaption; });
    if (keyed != byCaption.end()) {
        answer = keyed->second;
        byCaption.erase(keyed);
    } else if (!State().answers.empty()) {
        answer = State().answers.front();
        State().answers.pop_front();
    }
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
