#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/resources/atom.h"
#include "core/windows/property.h"
#include "core/windows/selection.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

constexpr Atom XA_PRIMARY = 1;
constexpr Atom XA_ATOM = 4;
constexpr Atom XA_BITMAP = 5;
constexpr Atom XA_INTEGER = 19;
constexpr Atom XA_PIXMAP = 20;
constexpr Atom XA_STRING = 31;
constexpr Atom Destination = 2; // SECONDARY, used as the requestor's property

class SelectionTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        InitAtoms();
        InitSelections();
        owner = Create(1, 10, root, 0, 0, 10, 10);
        requestor = Create(2, 10, root, 0, 0, 10, 10);
        Clear();
    }

    void TearDown() override {
        InitSelections();
        WindowTest::TearDown();
    }

    int Run(int client, int (*handler)(ClientPtr), std::vector<std::uint32_t> words) {
        request.assign(words.begin(), words.end());
        clients[client]->requestBuffer = reinterpret_cast<std::uint8_t *>(request.data());
        clients[client]->req_len = static_cast<std::uint32_t>(request.size());
        return handler(clients[client]);
    }

    int SetOwner(int client, XID window, Atom selection, std::uint32_t time) {
        return Run(client, ProcSetSelectionOwner, {22, window, selection, time});
    }

    // Converts into the requestor's Destination property; the notification the requestor
    // got, with the value stored (or "(none)").
    std::pair<ProtocolEvent, std::string> Convert(Atom selection, Atom target) {
        Clear();
        (void)DeleteProperty(requestor, Destination);
        EXPECT_EQ(Run(2, ProcConvertSelection,
                      {24, requestor->drawable.id, selection, target, Destination, 0}),
                  Success);
        std::vector<ProtocolEvent> notes = Events(SelectionNotify, 2);
        EXPECT_EQ(notes.size(), 1u);
        PropertyRec *value = FindWindowProperty(Destination, requestor);
        std::string stored = "(none)";
        if (value != nullptr) {
            stored = std::to_string(value->type) + ":" + std::to_string(value->format) + ":" +
                     std::string(static_cast<const char *>(value->data),
                                 PropertyBytes(value->size, value->format));
        }
        return {notes.empty() ? ProtocolEvent{} : notes[0], stored};
    }

    Atom AtomNamed(const char *name) { return MakeAtom(name, std::strlen(name), true); }

    std::vector<std::uint32_t> request;
    WindowRecord *owner = nullptr;
    WindowRecord *requestor = nullptr;
};

TEST_F(SelectionTest, OwnershipFollowsTheTimeRules) {
    ServerCurrentTime = TimeStamp{0, 1000};
    ASSERT_EQ(SetOwner(1, owner->drawable.id, XA_PRIMARY, 500), Success);
    EXPECT_EQ(GetSelectionOwnerWindow(XA_PRIMARY), owner->drawable.id);
    // Earlier than the last change, or later than now: nothing changes.
    ASSERT_EQ(SetOwner(2, requestor->drawable.id, XA_PRIMARY, 400), Success);
    EXPECT_EQ(GetSelectionOwnerWindow(XA_PRIMARY), owner->drawable.id);
    ASSERT_EQ(SetOwner(2, requestor->drawable.id, XA_PRIMARY, 0x7FFFFFF0), Success);
    EXPECT_EQ(GetSelectionOwnerWindow(XA_PRIMARY), owner->drawable.id);
    // Re-taking one's own selection sends no SelectionClear; another owner does.
    ASSERT_EQ(SetOwner(1, owner->drawable.id, XA_PRIMARY, 0), Success);
    EXPECT_TRUE(Events(SelectionClear, 1).empty());
    ASSERT_EQ(SetOwner(2, requestor->drawable.id, XA_PRIMARY, 0), Success);
    ASSERT_EQ(Events(SelectionClear, 1).size(), 1u);
    EXPECT_EQ(Events(SelectionClear, 1)[0].selectionClear.window, owner->drawable.id);
    // Giving it up tells the owner too.
    ASSERT_EQ(SetOwner(2, 0, XA_PRIMARY, 0), Success);
    EXPECT_EQ(Events(SelectionClear, 2).size(), 1u);
    EXPECT_EQ(GetSelectionOwnerWindow(XA_PRIMARY), 0u);

    EXPECT_EQ(SetOwner(1, owner->drawable.id + 99, XA_PRIMARY, 0), BadWindow);
    EXPECT_EQ(SetOwner(1, 0, 0x7FFFFFF, 0), BadAtom);
}

TEST_F(SelectionTest, OwnersGoWithTheirWindowsAndClients) {
    ASSERT_EQ(SetOwner(1, owner->drawable.id, XA_PRIMARY, 0), Success);
    ASSERT_EQ(SetOwner(2, requestor->drawable.id, Destination, 0), Success);
    DeleteWindowFromAnySelections(owner);
    DeleteClientFromAnySelections(clients[2]);
    EXPECT_EQ(GetSelectionOwnerWindow(XA_PRIMARY), 0u);
    EXPECT_EQ(GetSelectionOwnerWindow(Destination), 0u);
    EXPECT_EQ(SelectionCount, 2);
}

TEST_F(SelectionTest, ConversionGoesToTheOwner) {
    auto [none, stored] = Convert(XA_PRIMARY, XA_STRING);
    EXPECT_EQ(none.selectionNotify.property, 0u);
    ASSERT_EQ(SetOwner(1, owner->drawable.id, XA_PRIMARY, 0), Success);
    Clear();
    ASSERT_EQ(Run(2, ProcConvertSelection,
                  {24, requestor->drawable.id, XA_PRIMARY, XA_STRING, Destination, 0}),
              Success);
    EXPECT_TRUE(Events(SelectionNotify, 2).empty());
    std::vector<ProtocolEvent> asked = Events(SelectionRequest, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].selectionRequest.requestor, requestor->drawable.id);
    EXPECT_EQ(asked[0].selectionRequest.property, Destination);
}

TEST_F(SelectionTest, AClientOwningThroughTheRootIsAsked) {
    ASSERT_EQ(SetOwner(1, root->drawable.id, XA_PRIMARY, 0), Success);
    Clear();
    ASSERT_EQ(Run(2, ProcConvertSelection,
                  {24, requestor->drawable.id, XA_PRIMARY, XA_STRING, Destination, 0}),
              Success);
    EXPECT_EQ(Events(SelectionRequest, 1).size(), 1u);
    EXPECT_TRUE(Events(SelectionNotify, 2).empty());
}

TEST_F(SelectionTest, ServerOwnedConversions) {
    ASSERT_EQ(SetServerSelectionOwner(root->drawable.id, XA_PRIMARY), Success);
    // Nothing in the root property yet: nothing converts, and nothing is claimed.
    EXPECT_EQ(Convert(XA_PRIMARY, XA_STRING).first.selectionNotify.property, 0u);
    ASSERT_EQ(
        ChangeWindowProperty(root, XA_PRIMARY, XA_STRING, 8, PropModeReplace, 5, "hello", false),
        Success);
    struct Case {
        const char *what;
        Atom target;
        std::string stored; // "(none)": refused, property None
    };
    const Atom text = AtomNamed("TEXT");
    const Case cases[] = {
        {"STRING as stored",                    XA_STRING,               "31:8:hello"},
        {"TEXT without the conversion library", text,                    "31:8:hello"},
        {"COMPOUND_TEXT needs the library",     ATOM_COMPOUND_TEXT,      "(none)"    },
        {"PIXMAP from text",                    XA_PIXMAP,               "(none)"    },
        {"unknown target",                      AtomNamed("TX_UNKNOWN"), "(none)"    },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto [note, stored] = Convert(XA_PRIMARY, c.target);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(note.selectionNotify.target, c.target);
        EXPECT_EQ(note.selectionNotify.property, c.stored == "(none)" ? 0u : Destination);
    }
    auto [stampNote, stamp] = Convert(XA_PRIMARY, AtomNamed("TIMESTAMP"));
    EXPECT_EQ(stamp.substr(0, 6), "19:32:");
    auto [targetsNote, targets] = Convert(XA_PRIMARY, AtomNamed("TARGETS"));
    ASSERT_EQ(targets.substr(0, 5), "4:32:");
    const std::string list = targets.substr(5);
    std::vector<Atom> atoms(list.size() / 4);
    std::memcpy(atoms.data(), list.data(), list.size());
    EXPECT_NE(std::find(atoms.begin(), atoms.end(), XA_STRING), atoms.end());
    EXPECT_NE(std::find(atoms.begin(), atoms.end(), text), atoms.end());
    (void)XA_ATOM;
    (void)XA_INTEGER;
}

TEST_F(SelectionTest, ServerDataInAnotherFormatIsNotCopied) {
    ASSERT_EQ(SetServerSelectionOwner(root->drawable.id, XA_PRIMARY), Success);
    // Any client can write the root property; a PIXMAP value of format 8 must not be read as
    // units of 32 bits.
    ASSERT_EQ(
        ChangeWindowProperty(root, XA_PRIMARY, XA_PIXMAP, 8, PropModeReplace, 3, "abc", false),
        Success);
    EXPECT_EQ(Convert(XA_PRIMARY, XA_PIXMAP).second, "(none)");
    const std::uint32_t pixmap = 0x1234;
    ASSERT_EQ(
        ChangeWindowProperty(root, XA_PRIMARY, XA_PIXMAP, 32, PropModeReplace, 1, &pixmap, false),
        Success);
    EXPECT_EQ(Convert(XA_PRIMARY, XA_PIXMAP).second,
              "20:32:" + std::string(reinterpret_cast<const char *>(&pixmap), 4));
}

} // namespace
} // namespace window_test

namespace window_test {
namespace {

// The clipboard bridge asks the X owner of the bridged selection (PRIMARY here) for its
// targets, then for the first usable one, going down the list when a conversion fails.
class ClipboardNegotiationTest : public SelectionTest {
  protected:
    // The owner answers a request to the root with SendEvent.
    int Answer(Atom target, Atom property) {
        ProtocolEvent event{};
        event.u.type = SelectionNotify;
        event.selectionNotify.requestor = root->drawable.id;
        event.selectionNotify.selection = XA_PRIMARY;
        event.selectionNotify.target = target;
        event.selectionNotify.property = property;
        std::vector<std::uint32_t> words(11, 0);
        words[0] = 25;
        words[1] = root->drawable.id;
        std::memcpy(&words[3], &event, sizeof event);
        return Run(1, ProcSendEvent, words);
    }

    // The target of the last SelectionRequest the owner got; 0 when none came.
    static Atom Asked() {
        std::vector<ProtocolEvent> requests = Events(SelectionRequest, 1);
        return requests.empty() ? 0 : requests.back().selectionRequest.target;
    }
};

TEST_F(ClipboardNegotiationTest, TargetsThenFallbacks) {
    ASSERT_EQ(SetOwner(1, owner->drawable.id, XA_PRIMARY, 0), Success);
    Clear();
    RequestSelectionTargets();
    const Atom targets = AtomNamed("TARGETS");
    EXPECT_EQ(Asked(), targets);
    EXPECT_EQ(Events(SelectionRequest, 1).back().selectionRequest.requestor, root->drawable.id);

    // The owner stores its list on the root and answers: STRING is the first usable target.
    const Atom list[] = {targets, AtomNamed("UTF8_STRING"), XA_STRING};
    ASSERT_EQ(ChangeWindowProperty(root, XA_PRIMARY, XA_ATOM, 32, PropModeReplace, 3, list, false),
              Success);
    Clear();
    ASSERT_EQ(Answer(targets, XA_PRIMARY), Success);
    EXPECT_EQ(Asked(), XA_STRING);
    EXPECT_EQ(PendingSelectionTarget, XA_STRING);

    // A failed PIXMAP conversion makes the bridge ask for BITMAP next.
    PendingSelectionTarget = XA_PIXMAP;
    Clear();
    ASSERT_EQ(Answer(XA_PIXMAP, 0), Success);
    EXPECT_EQ(Asked(), XA_BITMAP);

    // Answers the bridge is not waiting for, or from another client, change nothing.
    Clear();
    ASSERT_EQ(Answer(XA_PIXMAP, 0), Success);
    EXPECT_EQ(Asked(), 0u);
    EXPECT_EQ(PendingSelectionTarget, XA_BITMAP);
    PendingSelectionTarget = 0;
}

TEST_F(ClipboardNegotiationTest, ATargetsListOfAnotherFormatIsNotRead) {
    ASSERT_EQ(SetOwner(1, owner->drawable.id, XA_PRIMARY, 0), Success);
    RequestSelectionTargets();
    // Eight bytes of format 8 are not two atoms.
    ASSERT_EQ(ChangeWindowProperty(root, XA_PRIMARY, XA_ATOM, 8, PropModeReplace, 8,
                                   "\x1f\0\0\0\x14\0\0\0", false),
              Success);
    Clear();
    ASSERT_EQ(Answer(AtomNamed("TARGETS"), XA_PRIMARY), Success);
    EXPECT_EQ(Asked(), 0u);
    EXPECT_EQ(PendingSelectionTarget, 0u);
}

} // namespace
} // namespace window_test
