#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/extension.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"

namespace {

int DispatchA(ClientPtr) {
    return 0;
}
int SwappedA(ClientPtr) {
    return 0;
}
int DispatchB(ClientPtr) {
    return 0;
}

std::vector<std::string> closed;

void RecordCloseDown(ExtensionEntry *ext) {
    closed.emplace_back(ext->name);
}

std::uint16_t MinorSeven(ClientPtr) {
    return 7;
}

ExtensionEntry *Add(const char *name, int events, int errors, RequestProc dispatch = DispatchA) {
    return AddExtensions(name, events, errors, dispatch, SwappedA, RecordCloseDown,
                         StandardMinorOpcode);
}

// The entry exists and holds these numbers.
testing::AssertionResult Numbered(const ExtensionEntry *entry, int major, int firstEvent,
                                  int firstError) {
    if (entry == nullptr) {
        return testing::AssertionFailure() << "no entry";
    }
    if (entry->majorOpcode != major || entry->firstEvent != firstEvent ||
        entry->firstError != firstError) {
        return testing::AssertionFailure()
               << "major " << entry->majorOpcode << ", first event " << entry->firstEvent
               << ", first error " << entry->firstError;
    }
    return testing::AssertionSuccess();
}

class ExtensionTest : public testing::Test {
  protected:
    void SetUp() override {
        CloseDownExtensions(); // every major starts as BadRequest
        closed.clear();
    }
    void TearDown() override {
        CloseDownExtensions();
        traceMode = 0;
    }
};

TEST_F(ExtensionTest, OpcodesEventsAndErrorsInRegistrationOrder) {
    struct Case {
        const char *name;
        int events;
        int errors;
        int major;
        int firstEvent;
        int endEvent;
        int firstError;
        int endError;
    } cases[] = {
        {"FIRST",     2, 1, 128, 64, 66, 128, 129},
        {"NO-EVENTS", 0, 3, 129, 0,  0,  129, 132},
        {"NOTHING",   0, 0, 130, 0,  0,  0,   0  },
        {"LAST",      1, 0, 131, 66, 67, 0,   0  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionEntry *ext = Add(c.name, c.events, c.errors);
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext->majorOpcode, c.major);
        EXPECT_EQ(ext->index, c.major - 128);
        EXPECT_EQ(ext->firstEvent, c.firstEvent);
        EXPECT_EQ(ext->endEvent, c.endEvent);
        EXPECT_EQ(ext->firstError, c.firstError);
        EXPECT_EQ(ext->endError, c.endError);
        EXPECT_EQ(ProcVector[c.major], DispatchA);
        EXPECT_EQ(SwappedProcVector[c.major], SwappedA);
        EXPECT_EQ(TraceSavedVector[c.major], DispatchA);
        EXPECT_EQ(TraceVector[c.major], TraceRequest);
    }
    EXPECT_EQ(ExtensionCount, 4);
    EXPECT_EQ(NextExtensionEvent, 67);
    EXPECT_EQ(NextExtensionError, 132);
}

TEST_F(ExtensionTest, RefusalsChangeNothing) {
    ASSERT_NE(Add("SIXTY-THREE-EVENTS", 63, 126), nullptr); // events 64..126, errors 128..253
    struct Case {
        const char *why;
        int events;
        int errors;
        bool missingProc;
    } refused[] = {
        {"events past 127",   2,  0, false},
        {"errors past 255",   0,  3, false},
        {"negative count",    -1, 0, false},
        {"missing procedure", 0,  0, true },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.why);
        ExtensionEntry *ext = c.missingProc ? AddExtensions("X", 0, 0, DispatchA, nullptr,
                                                            RecordCloseDown, MinorSeven)
                                            : Add("X", c.events, c.errors);
        EXPECT_EQ(ext, nullptr);
        EXPECT_EQ(ExtensionCount, 1);
        EXPECT_EQ(NextExtensionEvent, 127);
        EXPECT_EQ(NextExtensionError, 254);
        EXPECT_EQ(ProcVector[129], ProcBadRequest);
    }
    // The last codes can still be given out, and later extensions still register.
    ExtensionEntry *edge = Add("EDGE", 1, 1);
    ASSERT_TRUE(Numbered(edge, 129, 127, 254));
    EXPECT_NE(Add("LATER", 0, 0), nullptr);
}

TEST_F(ExtensionTest, AtMost128Extensions) {
    for (int i = 0; i < MAXEXTENSIONS; ++i) {
        std::string name = "E" + std::to_string(i);
        ASSERT_NE(Add(name.c_str(), 0, 0), nullptr) << i;
    }
    EXPECT_EQ(ExtensionList[127]->majorOpcode, 255);
    EXPECT_EQ(Add("ONE-TOO-MANY", 0, 0), nullptr);
}

TEST_F(ExtensionTest, LookupByNameIsExact) {
    Add("SHAPE", 1, 0);
    Add("SHAPE-EXTRA", 0, 0);
    struct Case {
        std::string name;
        int major; // 0: not found
    } cases[] = {
        {"SHAPE",       128},
        {"SHAPE-EXTRA", 129},
        {"shape",       0  },
        {"SHAP",        0  },
        {"SHAPE ",      0  },
        {"",            0  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionEntry *ext = LookupExtension(c.name.data(), c.name.size());
        EXPECT_EQ(ext != nullptr ? ext->majorOpcode : 0, c.major);
    }
    // Only the given length counts.
    EXPECT_EQ(LookupExtension("SHAPE-EXTRA", 5)->majorOpcode, 128);
}

TEST_F(ExtensionTest, ListDataIsCountedStrings) {
    int count = -1;
    EXPECT_EQ(ExtensionNamesLength(&count), 0u);
    EXPECT_EQ(count, 0);
    Add("XTEST", 0, 0);
    Add("BIG-REQUESTS", 0, 0);
    std::size_t length = ExtensionNamesLength(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(length, 19u);
    std::vector<std::uint8_t> data(length);
    WriteExtensionNames(data.data());
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x05XTEST\x0C"
                                                                 "BIG-REQUESTS"));
}

TEST_F(ExtensionTest, MinorOpcodes) {
    ASSERT_NE(AddExtensions("SEVEN", 0, 0, DispatchA, SwappedA, RecordCloseDown, MinorSeven),
              nullptr);
    ASSERT_NE(Add("STANDARD", 0, 0), nullptr);
    ClientRec client{};
    struct Case {
        std::uint8_t major;
        std::uint8_t second;
        std::uint16_t minor;
    } cases[] = {
        {1,   9, 0}, // core request
        {127, 9, 0}, // core NoOperation
        {128, 9, 7}, // the extension's own procedure
        {129, 9, 9}, // standard: the second byte
        {130, 9, 0}, // a major no extension has
        {255, 9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.major));
        std::uint8_t request[4] = {c.major, c.second, 1, 0};
        client.requestBuffer = request;
        EXPECT_EQ(MinorOpcodeOfRequest(&client), c.minor);
    }
}

TEST_F(ExtensionTest, HeldSlotsKeepNumbersUnseen) {
    ASSERT_NE(Add("BEFORE", 1, 1), nullptr);
    ExtensionEntry *held = ReserveExtensionSlot(2, 3);
    ASSERT_TRUE(Numbered(held, 129, 65, 129));
    EXPECT_TRUE(held->reserved);
    ExtensionEntry *after = Add("AFTER", 1, 1);
    ASSERT_TRUE(Numbered(after, 130, 67, 132));
    // Unseen by name (not even the empty one), unlisted, and its major answers BadRequest.
    EXPECT_EQ(LookupExtension("", 0), nullptr);
    int count = 0;
    std::vector<std::uint8_t> data(ExtensionNamesLength(&count));
    WriteExtensionNames(data.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x06"
                                                                 "BEFORE"
                                                                 "\x05"
                                                                 "AFTER"));
    EXPECT_EQ(ProcVector[129], ProcBadRequest);
    EXPECT_EQ(SwappedProcVector[129], ProcBadRequest);
    ClientRec client{};
    std::uint8_t request[4] = {129, 9, 1, 0};
    client.requestBuffer = request;
    EXPECT_EQ(MinorOpcodeOfRequest(&client), 0);
    CloseDownExtensions();
    EXPECT_EQ(closed, (std::vector<std::string>{"AFTER", "BEFORE"}));
}

TEST_F(ExtensionTest, CloseDownResetsAndTheNextGenerationMatches) {
    Add("ONE", 1, 1);
    Add("TWO", 2, 0, DispatchB);
    CloseDownExtensions();
    EXPECT_EQ(closed, (std::vector<std::string>{"TWO", "ONE"}));
    EXPECT_EQ(ExtensionCount, 0);
    EXPECT_EQ(ExtensionList, nullptr);
    EXPECT_EQ(NextExtensionEvent, 64);
    EXPECT_EQ(NextExtensionError, 128);
    for (int major : {128, 129, 255}) {
        EXPECT_EQ(ProcVector[major], ProcBadRequest);
        EXPECT_EQ(SwappedProcVector[major], ProcBadRequest);
        EXPECT_EQ(TraceSavedVector[major], ProcBadRequest);
        EXPECT_EQ(TraceVector[major], TraceUnknownRequest);
    }
    // Same order, same numbers.
    ExtensionEntry *one = Add("ONE", 1, 1);
    ASSERT_TRUE(Numbered(one, 128, 64, 128));
    EXPECT_EQ(LookupExtension("TWO", 3), nullptr);
    // TWO fails to register this time: its old dispatcher must not be reachable.
    ASSERT_EQ(AddExtensions("TWO", 2, 0, DispatchB, nullptr, RecordCloseDown, MinorSeven), nullptr);
    EXPECT_EQ(ProcVector[129], ProcBadRequest);
    EXPECT_EQ(SwappedProcVector[129], ProcBadRequest);
}

TEST_F(ExtensionTest, RunningTraceCoversNewExtensions) {
    traceMode = 1;
    ExtensionEntry *ext = Add("TRACED", 0, 0, DispatchB);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ProcVector[128], TraceRequest);
    EXPECT_EQ(TraceSavedVector[128], DispatchB);
    CloseDownExtensions();
    EXPECT_EQ(ProcVector[128], TraceUnknownRequest);
    EXPECT_EQ(TraceSavedVector[128], ProcBadRequest);
}

TEST_F(ExtensionTest, AliasesAnswerQueriesAndListLastFirst) {
    // No extension of this server registers aliases; the registry still serves them.
    ExtensionEntry *ext = Add("MAIN", 0, 0);
    ASSERT_NE(ext, nullptr);
    Add("OTHER", 0, 0);
    ext->aliases = static_cast<char **>(ServerAlloc(2 * sizeof(char *)));
    ASSERT_NE(ext->aliases, nullptr);
    for (const char *alias : {"A-ALIAS", "B-ALIAS"}) {
        char *copy = static_cast<char *>(ServerAlloc(static_cast<long>(std::strlen(alias)) + 1));
        ASSERT_NE(copy, nullptr);
        std::strcpy(copy, alias);
        ext->aliases[ext->aliasCount++] = copy;
    }
    EXPECT_EQ(LookupExtension("B-ALIAS", 7), ext);
    EXPECT_EQ(LookupExtension("B-ALIA", 6), nullptr);
    int count = 0;
    std::size_t length = ExtensionNamesLength(&count);
    EXPECT_EQ(count, 4);
    std::vector<std::uint8_t> data(length);
    WriteExtensionNames(data.data());
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x04MAIN\x07"
                                                                 "B-ALIAS\x07"
                                                                 "A-ALIAS\x05OTHER"));
    // Close-down frees the aliases with the entry (checked by the address sanitizer).
}

TEST_F(ExtensionTest, QueryExtensionRequests) {
    Add("XTEST", 0, 0);
    Add("SHAPE", 1, 0);
    struct Case {
        std::string name;
        std::uint16_t nameLength; // as the request claims
        std::uint32_t units;      // request length
        int result;
        QueryExtensionAnswer answer;
    } cases[] = {
        {"SHAPE", 5,   4, Success,   {true, 129, 64, 0}},
        {"XTEST", 5,   4, Success,   {true, 128, 0, 0} },
        {"shape", 5,   4, Success,   {false, 0, 0, 0}  },
        {"",      0,   2, Success,   {false, 0, 0, 0}  },
        {"SHAPE", 5,   3, BadLength, {}                }, // too short for the name
        {"SHAPE", 5,   5, BadLength, {}                }, // longer than the name needs
        {"SHAPE", 999, 4, BadLength, {}                }, // name length past the request
        {"",      0,   1, BadLength, {}                },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.units));
        std::vector<std::uint8_t> request(std::max<std::size_t>(8 + c.name.size(), 16), 0);
        request[0] = 98;
        std::memcpy(&request[4], &c.nameLength, 2);
        std::memcpy(&request[8], c.name.data(), c.name.size());
        ClientRec client{};
        client.requestBuffer = request.data();
        client.req_len = c.units;
        QueryExtensionAnswer answer{true, 1, 2, 3};
        ASSERT_EQ(AnswerQueryExtension(&client, &answer), c.result);
        if (c.result == Success) {
            EXPECT_EQ(answer.present, c.answer.present);
            EXPECT_EQ(answer.majorOpcode, c.answer.majorOpcode);
            EXPECT_EQ(answer.firstEvent, c.answer.firstEvent);
            EXPECT_EQ(answer.firstError, c.answer.firstError);
        }
    }
}

} // namespace
