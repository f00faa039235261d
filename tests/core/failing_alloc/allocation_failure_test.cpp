// Failure paths of allocations in the resource database, the atom table and the extension
// registry. This executable replaces the server's allocator with a double that can fail the
// n-th allocation from now; it defines every function of os/alloc.h so that the real one is
// never linked in.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/extension.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "os/log.h"
#include "tests/core/resources/recorded_resources.h"
#include "tests/os/failing_allocator.h"

namespace {

using recorded_resources::Deleted;
using recorded_resources::deletions;
using recorded_resources::RecordDelete;
using recorded_resources::Value;

class ResourceAllocationTest : public recorded_resources::RecordedResourceTest {
  protected:
    ResourceAllocationTest() : RecordedResourceTest({0, 1}) {}
    void TearDown() override {
        FailNthAllocation(0);
        RecordedResourceTest::TearDown();
    }
};

TEST_F(ResourceAllocationTest, FailedAddDeletesTheObjectOnce) {
    XID id = (1u << CLIENTOFFSET) | 5;
    FailNthAllocation(1);
    EXPECT_FALSE(AddResource(id, recorded, Value(7)));
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(7), id}
    }));
    EXPECT_EQ(LookupIDByType(id, recorded), nullptr);
    // Nothing of it stays behind: the id can be added again and goes once more.
    deletions.clear();
    ASSERT_TRUE(AddResource(id, recorded, Value(8)));
    FreeClientResources(clients[1]);
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(8), id}
    }));
}

TEST_F(ResourceAllocationTest, FailedGrowthKeepsTheSmallerTable) {
    XID base = 1u << CLIENTOFFSET;
    for (XID n = 0; n < 256; ++n) {
        ASSERT_TRUE(AddResource(base | n, recorded, Value(n + 1)));
    }
    // The 257th entry rebuilds the table: its first or second array fails, the entry goes in.
    FailNthAllocation(1);
    ASSERT_TRUE(AddResource(base | 256, recorded, Value(257)));
    FailNthAllocation(2);
    ASSERT_TRUE(AddResource(base | 257, recorded, Value(258)));
    ASSERT_TRUE(AddResource(base | 258, recorded, Value(259))); // grows now
    for (XID n = 0; n <= 258; ++n) {
        ASSERT_EQ(LookupIDByType(base | n, recorded), Value(n + 1)) << n;
    }
    FreeClientResources(clients[1]);
    EXPECT_EQ(deletions.size(), 259u);
}

TEST_F(ResourceAllocationTest, FailedTablesAndTypes) {
    ResourceType last = lastResourceType;
    FailNthAllocation(1);
    EXPECT_EQ(CreateNewResourceType(RecordDelete), 0u);
    EXPECT_EQ(lastResourceType, last);
    EXPECT_EQ(CreateNewResourceType(RecordDelete), last + 1);

    ClientRec other{};
    other.index = 7;
    other.clientAsMask = 7u << CLIENTOFFSET;
    FailNthAllocation(1);
    EXPECT_FALSE(InitClientResources(&other));
    EXPECT_EQ(LookupIDByClass(7u << CLIENTOFFSET, RC_ANY), nullptr);
    ASSERT_TRUE(InitClientResources(&other));
    FreeClientResources(&other);
}

TEST(AtomAllocationTest, FailedCreationAddsNothing) {
    InitAtoms();
    // Allocations of a new atom: its node, its name; and at atom 100 the id table's growth.
    for (int nth : {1, 2}) {
        FailNthAllocation(nth);
        EXPECT_EQ(MakeAtom("FAILING", 7, true), BAD_RESOURCE) << nth;
        EXPECT_EQ(MakeAtom("FAILING", 7, false), 0u);
    }
    for (Atom expected = 71; expected < 100; ++expected) {
        std::string name = "A" + std::to_string(expected);
        ASSERT_EQ(MakeAtom(name.data(), name.size(), true), expected);
    }
    FailNthAllocation(3);
    EXPECT_EQ(MakeAtom("HUNDRED", 7, true), BAD_RESOURCE);
    EXPECT_FALSE(ValidAtom(100));
    EXPECT_EQ(MakeAtom("HUNDRED", 7, true), 100u);
    EXPECT_STREQ(NameForAtom(100), "HUNDRED");
    InitAtoms();
}

int Dispatch(ClientPtr) {
    return 0;
}
void CloseDown(ExtensionEntry *) {
}

TEST(ExtensionAllocationTest, FailedRegistrationChangesNothing) {
    CloseDownExtensions();
    ASSERT_NE(AddExtensions("FIRST", 1, 1, Dispatch, Dispatch, CloseDown, StandardMinorOpcode),
              nullptr);
    // Allocations: the entry, its name, the longer list.
    for (int nth : {1, 2, 3}) {
        SCOPED_TRACE(nth);
        FailNthAllocation(nth);
        EXPECT_EQ(AddExtensions("SECOND", 1, 1, Dispatch, Dispatch, CloseDown, StandardMinorOpcode),
                  nullptr);
        EXPECT_EQ(ExtensionCount, 1);
        EXPECT_EQ(NextExtensionEvent, 65);
        EXPECT_EQ(NextExtensionError, 129);
        EXPECT_EQ(ProcVector[129], ProcBadRequest);
        EXPECT_EQ(LookupExtension("SECOND", 6), nullptr);
    }
    ExtensionEntry *second =
        AddExtensions("SECOND", 1, 1, Dispatch, Dispatch, CloseDown, StandardMinorOpcode);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->majorOpcode, 129);
    CloseDownExtensions();
}

} // namespace
