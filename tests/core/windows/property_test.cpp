#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/resources/atom.h"
#include "core/windows/property.h"
#include "lbx/property_store.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

constexpr Atom XA_INTEGER = 19;
constexpr Atom XA_STRING = 31;
constexpr Atom Name = 1; // PRIMARY, any valid atom serves as a name

std::string Value(WindowRecord *window, Atom name) {
    PropertyRec *property = FindWindowProperty(name, window);
    if (property == nullptr) {
        return "(none)";
    }
    return std::string(static_cast<const char *>(property->data),
                       PropertyBytes(property->size, property->format));
}

// A request in a buffer of whole 4-byte units, installed as the client's current request.
struct Request {
    std::vector<std::uint8_t> bytes;

    explicit Request(std::uint8_t opcode, std::size_t size) : bytes((size + 3) / 4 * 4) {
        bytes[0] = opcode;
    }
    void Put8(std::size_t offset, std::uint8_t value) { bytes[offset] = value; }
    void Put32(std::size_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    void Install(ClientPtr client) {
        client->requestBuffer = bytes.data();
        client->req_len = static_cast<std::uint32_t>(bytes.size() / 4);
    }
};

class PropertyTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        InitAtoms();
        window = Create(1, 10, root, 0, 0, 10, 10);
        Select(window, 2, PropertyChangeMask);
        Clear();
    }

    int Store(Atom type, int format, int mode, const std::string &data, Atom name = Name) {
        const auto count = static_cast<std::uint32_t>(data.size() / (format / 8));
        return ChangeWindowProperty(window, name, type, format, mode, count, data.data(), true);
    }

    // A ChangeProperty request for count units; data bytes follow as far as given.
    Request ChangeRequest(int mode, int format, std::uint32_t count, const std::string &data) {
        Request request(18, 24 + data.size());
        request.Put8(1, static_cast<std::uint8_t>(mode));
        request.Put32(4, window->drawable.id);
        request.Put32(8, Name);
        request.Put32(12, XA_STRING);
        request.Put8(16, static_cast<std::uint8_t>(format));
        request.Put32(20, count);
        std::memcpy(&request.bytes[24], data.data(), data.size());
        return request;
    }

    WindowRecord *window = nullptr;
};

TEST_F(PropertyTest, ReplacePrependAppend) {
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, "mid"), Success);
    ASSERT_EQ(Store(XA_STRING, 8, PropModePrepend, "<<"), Success);
    ASSERT_EQ(Store(XA_STRING, 8, PropModeAppend, ">>"), Success);
    ASSERT_EQ(Store(XA_STRING, 8, PropModeAppend, ""), Success);
    EXPECT_EQ(Value(window, Name), "<<mid>>");
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, ""), Success);
    EXPECT_EQ(FindWindowProperty(Name, window)->data, nullptr);
    EXPECT_EQ(Events(PropertyNotify, 2).size(), 5u);
}

TEST_F(PropertyTest, MismatchesAndCompoundText) {
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, "abcd"), Success);
    EXPECT_EQ(Store(XA_STRING, 16, PropModeAppend, "xx"), BadMatch);
    EXPECT_EQ(Store(XA_INTEGER, 8, PropModePrepend, "xx"), BadMatch);
    EXPECT_EQ(Value(window, Name), "abcd");
    // A different format or type is fine for a replace.
    ASSERT_EQ(Store(XA_INTEGER, 32, PropModeReplace, "wxyz"), Success);
    EXPECT_EQ(FindWindowProperty(Name, window)->format, 32);
    // COMPOUND_TEXT on either side turns any mode into a replace (the format still counts).
    ASSERT_EQ(Store(ATOM_COMPOUND_TEXT, 32, PropModeAppend, "ctct"), Success);
    EXPECT_EQ(Value(window, Name), "ctct");
    ASSERT_EQ(Store(XA_STRING, 32, PropModePrepend, "strs"), Success);
    EXPECT_EQ(Value(window, Name), "strs");
    EXPECT_EQ(Store(ATOM_COMPOUND_TEXT, 8, PropModeAppend, "x"), BadMatch);
}

TEST_F(PropertyTest, GrowthPastTheLimitIsRefusedWithoutTouchingTheValue) {
    ASSERT_EQ(Store(XA_INTEGER, 32, PropModeReplace, "abcd"), Success);
    PropertyRec *property = FindWindowProperty(Name, window);
    void *data = property->data;
    // Pretend the value is already just under the limit: adding two units would pass it, and
    // in 32-bit arithmetic the new byte size would wrap to a small number.
    property->size = static_cast<std::uint32_t>(MaxPropertyBytes / 4) - 1;
    EXPECT_EQ(PropertyBytes(property->size + 2u, 32), MaxPropertyBytes + 4);
    for (int mode : {PropModeAppend, PropModePrepend}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Store(XA_INTEGER, 32, mode, "12345678"), BadAlloc);
        EXPECT_EQ(property->data, data);
        EXPECT_EQ(property->size, MaxPropertyBytes / 4 - 1);
    }
    property->size = 1;
    EXPECT_EQ(Events(PropertyNotify, 2).size(), 1u);
}

TEST_F(PropertyTest, ServerCopyOfAPropertyOntoItself) {
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, "abc"), Success);
    PropertyRec *property = FindWindowProperty(Name, window);
    ASSERT_EQ(
        ChangeWindowProperty(window, Name, XA_STRING, 8, PropModePrepend, 3, property->data, false),
        Success);
    EXPECT_EQ(Value(window, Name), "abcabc");
}

TEST_F(PropertyTest, DeletionSendsDeleted) {
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, "a", 1), Success);
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, "b", 2), Success);
    Clear();
    EXPECT_EQ(DeleteProperty(window, 3), Success); // missing: no error, no event
    EXPECT_EQ(DeleteProperty(window, 1), Success);
    EXPECT_EQ(FindWindowProperty(1, window), nullptr);
    DeleteAllWindowProperties(window);
    EXPECT_EQ(FindWindowProperty(2, window), nullptr);
    std::vector<ProtocolEvent> notes = Events(PropertyNotify, 2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].property.atom, 1u);
    EXPECT_EQ(notes[1].property.atom, 2u);
    EXPECT_EQ(notes[1].property.state, PropertyDelete);
}

TEST_F(PropertyTest, ChangePropertyRequestChecksSizes) {
    struct Case {
        const char *what;
        int mode;
        int format;
        std::uint32_t count;
        std::string data;
        int result;
    };
    const Case cases[] = {
        {"exact",                     PropModeReplace, 8,  5,           "hello",    Success  },
        {"bad mode",                  3,               8,  1,           "x",        BadValue },
        {"bad format",                PropModeReplace, 12, 1,           "x",        BadValue },
        {"count past the data",       PropModeReplace, 8,  9,           "hello",    BadLength},
        {"count short of the data",   PropModeReplace, 32, 1,           "abcdefgh", BadLength},
        {"count whose size wraps",    PropModeReplace, 32, 0x40000001u, "abcd",     BadLength},
        {"largest count, short data", PropModeReplace, 8,  0x3FFFFFF9u, "abcd",     BadLength},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Request request = ChangeRequest(c.mode, c.format, c.count, c.data);
        request.Install(clients[1]);
        EXPECT_EQ(DoChangeProperty(clients[1]), c.result);
    }
    Request tooShort(18, 20);
    tooShort.Install(clients[1]);
    EXPECT_EQ(DoChangeProperty(clients[1]), BadLength);
    EXPECT_EQ(Value(window, Name), "hello");
}

TEST_F(PropertyTest, GetPropertyOffsetsBeyondTheValue) {
    ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, "abcdefgh"), Success);
    Request request(20, 24);
    request.Put32(4, window->drawable.id);
    request.Put32(8, Name);
    request.Put32(20, 0xFFFFFFFF);
    // 0x40000002 units of 4 bytes wrap to 8 in 32 bits; it lies far past the value.
    request.Put32(16, 0x40000002);
    request.Install(clients[1]);
    EXPECT_EQ(ProcGetProperty(clients[1]), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x40000002u);
    // Reading everything with delete removes it, after PropertyNotify Deleted.
    request.Put8(1, 1);
    request.Put32(16, 0);
    Clear();
    EXPECT_EQ(ProcGetProperty(clients[1]), Success);
    EXPECT_EQ(FindWindowProperty(Name, window), nullptr);
    ASSERT_EQ(Events(PropertyNotify, 2).size(), 1u);
    EXPECT_EQ(Events(PropertyNotify, 2)[0].property.state, PropertyDelete);
}

TEST_F(PropertyTest, RotateChecksBeforeItChanges) {
    for (Atom name : {1u, 2u, 3u}) {
        ASSERT_EQ(Store(XA_STRING, 8, PropModeReplace, std::string(1, char('a' + name - 1)), name),
                  Success);
    }
    auto rotate = [&](std::vector<Atom> atoms, int delta) {
        Request request(114, 12 + 4 * atoms.size());
        request.Put32(4, window->drawable.id);
        request.Put8(8, static_cast<std::uint8_t>(atoms.size()));
        std::int16_t positions = static_cast<std::int16_t>(delta);
        std::memcpy(&request.bytes[10], &positions, 2);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            request.Put32(12 + 4 * i, atoms[i]);
        }
        request.Install(clients[1]);
        return ProcRotateProperties(clients[1]);
    };
    Clear();
    EXPECT_EQ(rotate({1, 2, 1}, 1), BadMatch);
    EXPECT_EQ(rotate({1, 2, 9}, 1), BadMatch);
    EXPECT_EQ(rotate({1, 0x7FFFFFF}, 1), BadAtom);
    EXPECT_EQ(rotate({1, 2, 3}, -3), Success);
    EXPECT_TRUE(Events(PropertyNotify, 2).empty());
    EXPECT_EQ(rotate({1, 2, 3}, -1), Success);
    EXPECT_EQ(Value(window, 1) + Value(window, 2) + Value(window, 3), "bca");
    EXPECT_EQ(Events(PropertyNotify, 2).size(), 3u);
}

} // namespace
} // namespace window_test
