#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include "core/resources/atom.h"

namespace {

class AtomTest : public testing::Test {
  protected:
    void SetUp() override { InitAtoms(); }
};

TEST_F(AtomTest, PredefinedNumbersMatchTheProtocol) {
    struct Case {
        const char *name;
        Atom atom;
    } cases[] = {
        {"PRIMARY",          XA_PRIMARY         },
        {"CUT_BUFFER7",      XA_CUT_BUFFER7     },
        {"STRING",           XA_STRING          },
        {"WM_NAME",          XA_WM_NAME         },
        {"RESOLUTION",       XA_RESOLUTION      },
        {"WM_CLASS",         XA_WM_CLASS        },
        {"WM_TRANSIENT_FOR", XA_WM_TRANSIENT_FOR},
        {"CLIPBOARD",        69                 },
        {"COMPOUND_TEXT",    70                 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeAtom(c.name, std::strlen(c.name), false), c.atom);
        EXPECT_STREQ(NameForAtom(c.atom), c.name);
    }
    EXPECT_EQ(XA_LAST_PREDEFINED, LAST_PREDEFINED_ATOM);
}

TEST_F(AtomTest, NamedConstantsAreTheProtocolAtoms) {
    struct Case {
        const char *name;
        Atom constant;
        Atom protocol;
    } cases[] = {
        {"ATOM",             ATOM_ATOM,             XA_ATOM            },
        {"BITMAP",           ATOM_BITMAP,           XA_BITMAP          },
        {"INTEGER",          ATOM_INTEGER,          XA_INTEGER         },
        {"PIXMAP",           ATOM_PIXMAP,           XA_PIXMAP          },
        {"RESOURCE_MANAGER", ATOM_RESOURCE_MANAGER, XA_RESOURCE_MANAGER},
        {"STRING",           ATOM_STRING,           XA_STRING          },
        {"WM_ICON_NAME",     ATOM_WM_ICON_NAME,     XA_WM_ICON_NAME    },
        {"WM_NAME",          ATOM_WM_NAME,          XA_WM_NAME         },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.constant, c.protocol);
        EXPECT_STREQ(NameForAtom(c.constant), c.name);
    }
}

TEST_F(AtomTest, EveryGenerationHasTheSameBuiltInAtoms) {
    Atom made = MakeAtom("_NET_WM_NAME", 12, true);
    EXPECT_EQ(made, 71u);
    InitAtoms();
    EXPECT_EQ(MakeAtom("_NET_WM_NAME", 12, false), 0u);
    EXPECT_EQ(MakeAtom("PRIMARY", 7, false), 1u);
    EXPECT_EQ(MakeAtom("COMPOUND_TEXT", 13, false), 70u);
    EXPECT_FALSE(ValidAtom(71));
}

TEST_F(AtomTest, OnlyTheGivenLengthCounts) {
    const char buffer[] = "PRIMARYSELECTION";
    EXPECT_EQ(MakeAtom(buffer, 7, false), 1u);
    EXPECT_EQ(MakeAtom(buffer, 16, false), 0u);
    Atom longer = MakeAtom(buffer, 16, true);
    EXPECT_EQ(longer, 71u);
    EXPECT_STREQ(NameForAtom(longer), "PRIMARYSELECTION");
    // A name made from a buffer that is not NUL-terminated gets its own copy.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    Atom abc = MakeAtom(unterminated, 3, true);
    unterminated[0] = 'z';
    EXPECT_STREQ(NameForAtom(abc), "abc");
    EXPECT_EQ(MakeAtom("abc", 3, false), abc);
}

TEST_F(AtomTest, FingerprintCollisionsStayApart) {
    // "BA" and "A\\" share a fingerprint (66*27+65 = 65*27+92); so do "X" and "XX", where one
    // is a prefix of the other.
    const char *names[] = {"BA", "A\\", "XX", "X", "B"};
    Atom atoms[5];
    for (int i = 0; i < 5; ++i) {
        atoms[i] = MakeAtom(names[i], std::strlen(names[i]), true);
        ASSERT_EQ(atoms[i], 71u + i) << names[i];
    }
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(MakeAtom(names[i], std::strlen(names[i]), false), atoms[i]);
        EXPECT_STREQ(NameForAtom(atoms[i]), names[i]);
    }
}

TEST_F(AtomTest, OddLengthsAndHighBytes) {
    struct Case {
        std::string name;
    } cases[] = {
        {"A"},
        {"ABC"},
        {"ABCDE"},
        {"\xE9t\xE9"},
        {"\xFF"},
        {"\x80\x7F\x80"},
        {std::string(255, 'q')},
        {""},
    };
    std::vector<Atom> atoms;
    for (const Case &c : cases) {
        atoms.push_back(MakeAtom(c.name.data(), c.name.size(), true));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(atoms[i], 71u + i);
        EXPECT_EQ(MakeAtom(cases[i].name.data(), cases[i].name.size(), false), atoms[i]);
        EXPECT_EQ(std::string(NameForAtom(atoms[i])), cases[i].name);
    }
}

TEST_F(AtomTest, TableGrowsAndAtomsStayConsecutive) {
    for (Atom expected = 71; expected <= 450; ++expected) {
        std::string name = "ATOM_" + std::to_string(expected);
        ASSERT_EQ(MakeAtom(name.data(), name.size(), true), expected);
    }
    for (Atom a = 71; a <= 450; ++a) {
        ASSERT_EQ(std::string(NameForAtom(a)), "ATOM_" + std::to_string(a));
    }
    EXPECT_STREQ(NameForAtom(1), "PRIMARY");
}

TEST_F(AtomTest, ValidityAtTheEdges) {
    Atom last = MakeAtom("LAST", 4, true);
    EXPECT_FALSE(ValidAtom(0));
    EXPECT_TRUE(ValidAtom(1));
    EXPECT_TRUE(ValidAtom(last));
    EXPECT_FALSE(ValidAtom(last + 1));
    EXPECT_FALSE(ValidAtom(0xFFFFFFFF));
    EXPECT_EQ(NameForAtom(0), nullptr);
    EXPECT_EQ(NameForAtom(last + 1), nullptr);
    EXPECT_EQ(MakeAtom("LAST", 4, true), last); // interning again makes nothing new
    EXPECT_FALSE(ValidAtom(last + 1));
}

} // namespace
