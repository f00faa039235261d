#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/resources/resource.h"
#include "tests/core/resources/recorded_resources.h"

namespace {

using recorded_resources::Deleted;
using recorded_resources::deletions;
using recorded_resources::RecordDelete;
using recorded_resources::Value;

// A server generation with serverClient and two clients (slots 1 and 5), each with its table,
// and a test type whose delete function records its calls.
class ResourceTest : public recorded_resources::RecordedResourceTest {
  protected:
    ResourceTest() : RecordedResourceTest({0, 1, 5}) {}

    static XID Id(int client, XID n) { return (static_cast<XID>(client) << CLIENTOFFSET) | n; }
};

TEST_F(ResourceTest, PredefinedTypesAndFirstNewType) {
    EXPECT_EQ(RT_WINDOW, 0xC0000001u);
    EXPECT_EQ(RT_PIXMAP, 0xC0000002u);
    EXPECT_EQ(RT_GC, 0x80000003u);
    EXPECT_EQ(RT_OTHERCLIENT, 0x20000008u);
    EXPECT_EQ(RT_PASSIVEGRAB, 0x20000009u);
    EXPECT_EQ(recorded, 10u);
    EXPECT_EQ(lastResourceType, 10u);
    EXPECT_EQ(lastResourceClass, 0x20000000u);
    EXPECT_EQ(TypeMask, 0x1FFFFFFFu);
}

TEST_F(ResourceTest, ClassesAndTypesStopWhereTheyWouldMeet) {
    // Classes go down from bit 28 until the next bit meets the type numbers (10 = 0b1010).
    std::vector<ResourceType> classes;
    while (ResourceType c = CreateNewResourceClass()) {
        classes.push_back(c);
    }
    ASSERT_EQ(classes.size(), 25u);
    EXPECT_EQ(classes.front(), 0x10000000u);
    EXPECT_EQ(classes.back(), 0x10u);
    EXPECT_EQ(TypeMask, 0xFu);
    // Types 11 to 15 still fit below class bit 0x10.
    int types = 0;
    while (CreateNewResourceType(RecordDelete) != 0) {
        ++types;
    }
    EXPECT_EQ(types, 5);
    EXPECT_EQ(lastResourceType, 15u);
}

TEST_F(ResourceTest, NewGenerationResetsTypes) {
    ASSERT_EQ(CreateNewResourceType(RecordDelete), 11u);
    ASSERT_NE(CreateNewResourceClass(), 0u);
    FreeClientResources(serverClient);
    ASSERT_TRUE(InitClientResources(serverClient));
    EXPECT_EQ(lastResourceType, RT_LASTPREDEF);
    EXPECT_EQ(TypeMask, 0x1FFFFFFFu);
    EXPECT_EQ(CreateNewResourceType(RecordDelete), 10u);
}

TEST_F(ResourceTest, FakeClientIdsStartInTheServerPartOfTheRange) {
    EXPECT_EQ(FakeClientID(0), 32u);
    EXPECT_EQ(FakeClientID(0), 33u);
    EXPECT_EQ(FakeClientID(1), Id(1, 0) | SERVER_BIT);
    EXPECT_EQ(FakeClientID(1), Id(1, 1) | SERVER_BIT);
    EXPECT_EQ(FakeClientID(5), Id(5, 0) | SERVER_BIT);
}

TEST_F(ResourceTest, FakeClientIdsStartAFreshRangeAroundIdsInUse) {
    XID inUse = Id(1, 0) | SERVER_BIT;
    ASSERT_TRUE(AddResource(inUse, recorded, Value(1)));
    EXPECT_EQ(FakeClientID(1), inUse); // handed out once; its owner keeps it
    for (XID n = 1; n <= RESOURCE_ID_MASK; ++n) {
        ASSERT_EQ(FakeClientID(1), inUse + n);
    }
    // The range is used up: the next one skips the id still in use.
    XID next = FakeClientID(1);
    EXPECT_NE(next, inUse);
    EXPECT_EQ(next & ~RESOURCE_ID_MASK, Id(1, 0) | SERVER_BIT);
    EXPECT_EQ(records[1].noClientException, 0);
}

TEST_F(ResourceTest, LookupsByTypeAndByClass) {
    ResourceType other = CreateNewResourceType(RecordDelete);
    ResourceType cached = recorded | RC_CACHED;
    XID id = Id(1, 7);
    ASSERT_TRUE(AddResource(id, recorded, Value(1)));
    ASSERT_TRUE(AddResource(id, cached, Value(2)));
    EXPECT_EQ(LookupIDByType(id, recorded), Value(1));
    EXPECT_EQ(LookupIDByType(id, cached), Value(2));
    EXPECT_EQ(LookupIDByType(id, other), nullptr);
    EXPECT_EQ(LookupIDByType(Id(1, 8), recorded), nullptr);
    EXPECT_EQ(LookupIDByClass(id, RC_CACHED), Value(2));
    EXPECT_EQ(LookupIDByClass(id, RC_ANY), Value(2)); // newest first
    EXPECT_EQ(LookupIDByClass(id, RC_DRAWABLE), nullptr);
    // Slot without a table.
    EXPECT_EQ(LookupIDByType(Id(9, 7), recorded), nullptr);
    EXPECT_EQ(LookupIDByClass(Id(9, 7), RC_ANY), nullptr);
    EXPECT_FALSE(ChangeResourceValue(Id(9, 7), recorded, Value(3)));
}

TEST_F(ResourceTest, ChangeAndFreeByType) {
    ResourceType other = CreateNewResourceType(RecordDelete);
    XID id = Id(1, 3);
    ASSERT_TRUE(AddResource(id, recorded, Value(1)));
    ASSERT_TRUE(AddResource(id, other, Value(2)));
    EXPECT_TRUE(ChangeResourceValue(id, recorded, Value(4)));
    EXPECT_FALSE(ChangeResourceValue(id, recorded | RC_CACHED, Value(5)));
    EXPECT_EQ(LookupIDByType(id, recorded), Value(4));

    FreeResourceByType(id, other, true); // skipFree: no delete call
    EXPECT_TRUE(deletions.empty());
    EXPECT_EQ(LookupIDByType(id, other), nullptr);
    FreeResourceByType(id, other, false); // nothing left of that type: nothing happens
    FreeResourceByType(id, recorded, false);
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(4), id}
    }));
    EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
}

TEST_F(ResourceTest, FreeResourceFreesEveryTypeOfTheIdButTheSkippedOne) {
    ResourceType second = CreateNewResourceType(RecordDelete);
    ResourceType third = CreateNewResourceType(RecordDelete);
    XID id = Id(5, 40);
    XID neighbour = Id(5, 41);
    ASSERT_TRUE(AddResource(id, recorded, Value(1)));
    ASSERT_TRUE(AddResource(id, second, Value(2)));
    ASSERT_TRUE(AddResource(neighbour, recorded, Value(9)));
    ASSERT_TRUE(AddResource(id, third, Value(3)));
    FreeResource(id, second);
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(3), id},
                             {Value(1), id}
    }));
    EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
    EXPECT_EQ(LookupIDByType(neighbour, recorded), Value(9));
}

// A delete function that frees another resource of the same bucket while its own entry is
// being freed: the walk must start the chain again.
XID chainedId = 0;
int FreeChained(void *value, XID id) {
    RecordDelete(value, id);
    if (chainedId != 0) {
        XID other = chainedId;
        chainedId = 0;
        FreeResource(other, RT_NONE);
    }
    return 0;
}

TEST_F(ResourceTest, DeleteFunctionFreeingOthersKeepsTheWalkValid) {
    ResourceType chained = CreateNewResourceType(FreeChained);
    // 1 and 64 share a bucket of the 64-bucket table; both entries of 64 are freed by the
    // walk for id 64, while the first one's delete frees id 1 (the entry behind it).
    XID a = Id(1, 1);
    XID b = Id(1, 64);
    ASSERT_TRUE(AddResource(a, recorded, Value(1)));
    ASSERT_TRUE(AddResource(b, recorded, Value(2)));
    ASSERT_TRUE(AddResource(b, chained, Value(3)));
    chainedId = a;
    FreeResource(b, RT_NONE);
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(3), b},
                             {Value(1), a},
                             {Value(2), b}
    }));
    EXPECT_EQ(LookupIDByClass(a, RC_ANY), nullptr);
    EXPECT_EQ(LookupIDByClass(b, RC_ANY), nullptr);
}

TEST_F(ResourceTest, FreeClientResourcesDeletesEachOnceInBucketOrder) {
    // Buckets of the 64-bucket table: 65 -> 0, 1 and 64 -> 1, 2 -> 2. Chains are newest first.
    for (XID n : {2u, 1u, 64u, 65u}) {
        ASSERT_TRUE(AddResource(Id(1, n), recorded, Value(n)));
    }
    ASSERT_TRUE(AddResource(Id(5, 1), recorded, Value(100)));
    FreeClientResources(clients[1]);
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(65), Id(1, 65)},
                             {Value(64), Id(1, 64)},
                             {Value(1),  Id(1, 1) },
                             {Value(2),  Id(1, 2) }
    }));
    EXPECT_EQ(LookupIDByType(Id(1, 2), recorded), nullptr);
    EXPECT_EQ(LookupIDByType(Id(5, 1), recorded), Value(100));
}

// During FreeClientResources a delete function looks up and frees another resource of the
// client (as the colormap-cell release does).
int LookUpAndFreeSibling(void *value, XID id) {
    RecordDelete(value, id);
    XID sibling = id + 1;
    if (LookupIDByClass(sibling, RC_ANY) != nullptr) {
        FreeResource(sibling, RT_NONE);
    }
    return 0;
}

TEST_F(ResourceTest, FreeClientResourcesWithReentrantDeletes) {
    ResourceType reentrant = CreateNewResourceType(LookUpAndFreeSibling);
    for (XID n = 0; n < 300; n += 2) {
        ASSERT_TRUE(AddResource(Id(1, n), reentrant, Value(n + 1000)));
        ASSERT_TRUE(AddResource(Id(1, n + 1), recorded, Value(n + 1001)));
    }
    FreeClientResources(clients[1]);
    ASSERT_EQ(deletions.size(), 300u);
    std::vector<XID> ids;
    for (const Deleted &d : deletions) {
        ids.push_back(d.id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()); // each exactly once
}

TEST_F(ResourceTest, NeverRetainResourcesGoAlone) {
    ResourceType retained = recorded;
    ResourceType neverRetain = CreateNewResourceType(RecordDelete) | RC_NEVERRETAIN;
    ASSERT_TRUE(AddResource(Id(1, 1), retained, Value(1)));
    ASSERT_TRUE(AddResource(Id(1, 2), neverRetain, Value(2)));
    ASSERT_TRUE(AddResource(Id(1, 1), neverRetain, Value(3)));
    FreeClientNeverRetainResources(clients[1]);
    FreeClientNeverRetainResources(nullptr);
    EXPECT_EQ(deletions, (std::vector<Deleted>{
                             {Value(3), Id(1, 1)},
                             {Value(2), Id(1, 2)}
    }));
    EXPECT_EQ(LookupIDByType(Id(1, 1), retained), Value(1));
}

TEST_F(ResourceTest, GrowthKeepsEveryEntryFindableAndChainsInOrder) {
    // Two entries on one id: the newer one answers a class lookup, before and after growth.
    XID shared = Id(1, 0x300000);
    ResourceType other = CreateNewResourceType(RecordDelete);
    ASSERT_TRUE(AddResource(shared, recorded, Value(1)));
    ASSERT_TRUE(AddResource(shared, other, Value(2)));
    // 257 entries rebuild to 128 buckets; 20000 pass the 2048-bucket limit.
    for (int count : {257, 20000}) {
        SCOPED_TRACE(count);
        for (XID n = 1; n <= static_cast<XID>(count); ++n) {
            if (LookupIDByType(Id(1, n), recorded) == nullptr) {
                ASSERT_TRUE(AddResource(Id(1, n), recorded, Value(n)));
            }
        }
        for (XID n = 1; n <= static_cast<XID>(count); ++n) {
            ASSERT_EQ(LookupIDByType(Id(1, n), recorded), Value(n)) << n;
        }
        EXPECT_EQ(LookupIDByClass(shared, RC_ANY), Value(2));
        EXPECT_EQ(LookupIDByType(shared, recorded), Value(1));
    }
}

struct Visit {
    std::vector<Deleted> seen;
    bool freeEach = false;
};

void VisitAndMaybeFree(void *value, XID id, void *data) {
    auto *visit = static_cast<Visit *>(data);
    visit->seen.push_back({value, id});
    if (visit->freeEach) {
        FreeResource(id, RT_NONE);
    }
}

TEST_F(ResourceTest, FindClientResourcesByTypeVisitsAndSurvivesFrees) {
    ResourceType other = CreateNewResourceType(RecordDelete);
    for (XID n : {1u, 64u, 2u}) {
        ASSERT_TRUE(AddResource(Id(1, n), recorded, Value(n)));
    }
    ASSERT_TRUE(AddResource(Id(1, 3), other, Value(3)));
    ASSERT_TRUE(AddResource(Id(0, 40), recorded, Value(40)));

    Visit onlyType;
    FindClientResourcesByType(clients[1], recorded, VisitAndMaybeFree, &onlyType);
    EXPECT_EQ(onlyType.seen.size(), 3u);
    Visit all;
    FindClientResourcesByType(clients[1], RT_NONE, VisitAndMaybeFree, &all);
    EXPECT_EQ(all.seen.size(), 4u);
    Visit server;
    FindClientResourcesByType(nullptr, recorded, VisitAndMaybeFree, &server);
    EXPECT_EQ(server.seen, (std::vector<Deleted>{
                               {Value(40), Id(0, 40)}
    }));

    Visit freeing;
    freeing.freeEach = true;
    FindClientResourcesByType(clients[1], recorded, VisitAndMaybeFree, &freeing);
    EXPECT_EQ(freeing.seen.size(), 3u);
    EXPECT_EQ(deletions.size(), 3u);
    EXPECT_EQ(LookupIDByType(Id(1, 3), other), Value(3));
}

TEST_F(ResourceTest, LegalNewIdCases) {
    ASSERT_TRUE(AddResource(Id(1, 100), recorded, Value(1)));
    ASSERT_TRUE(AddResource(Id(1, 50), recorded, Value(2)));
    FreeResource(Id(1, 50), RT_NONE);
    struct Case {
        XID id;
        bool legal;
    } cases[] = {
        {Id(1, 101),              true }, // at the next expected id
        {Id(1, 0x3FFFFF),         true }, // top of the range
        {Id(1, 100),              false}, // in use
        {Id(1, 50),               true }, // below the expected id, its resource gone
        {Id(5, 101),              false}, // another client's range
        {Id(1, 101) | SERVER_BIT, false}, // bit 29
        {Id(1, 101) | 0x80000000, false}, // bit 31
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(LegalNewID(c.id, clients[1]), c.legal);
    }
}

TEST_F(ResourceTest, XidRangesAndLists) {
    struct Case {
        int client;
        bool server;
        XID first;
        XID last;
    } empty[] = {
        {1,                false, Id(1,                  0),                               Id(1, 0x3FFFFF)},
        {1,       true,            Id(1,                                 0) | SERVER_BIT,                                                       Id(1, 0x3FFFFF) | SERVER_BIT},
        {0, true,  32,0x3FFFFF},
        {0,            false,              0,                                                           0x3FFFFF                                                                                                                                                },
    };
    for (const Case &c : empty) {
        SCOPED_TRACE(testing::Message() << c.client << " " << c.server);
        XID first = 1;
        XID last = 1;
        GetXIDRange(c.client, c.server, &first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }

    ASSERT_TRUE(AddResource(Id(1, 0x100000), recorded, Value(1)));
    XID first = 0;
    XID last = 0;
    GetXIDRange(1, false, &first, &last);
    EXPECT_EQ(first, Id(1, 0x100001)); // the larger part, above the id in use
    EXPECT_EQ(last, Id(1, 0x3FFFFF));

    ASSERT_TRUE(AddResource(Id(1, 1), recorded, Value(2)));
    XID ids[4] = {};
    ASSERT_EQ(GetXIDList(clients[1], 4, ids), 4u);
    EXPECT_EQ(ids[0], Id(1, 0));
    EXPECT_EQ(ids[1], Id(1, 2));
    EXPECT_EQ(ids[3], Id(1, 4));
    EXPECT_EQ(GetXIDList(clients[1], 0, ids), 0u);
}

TEST_F(ResourceTest, FreeingACachedResourceFlushesClientCaches) {
    ResourceType cached = CreateNewResourceType(RecordDelete) | RC_CACHED;
    XID gcId = Id(1, 20);
    XID drawableId = Id(1, 21);
    ASSERT_TRUE(AddResource(gcId, cached, Value(1)));
    ASSERT_TRUE(AddResource(drawableId, cached, Value(2)));
    records[5].lastGCID = gcId;
    records[5].lastGC = static_cast<GCRecord *>(Value(1));
    records[1].lastDrawableID = drawableId;
    records[1].lastDrawable = static_cast<DrawableHeader *>(Value(2));
    FreeResource(gcId, RT_NONE);
    FreeResourceByType(drawableId, cached, false);
    EXPECT_EQ(records[5].lastGCID, 0u);
    EXPECT_EQ(records[5].lastGC, nullptr);
    EXPECT_NE(records[1].lastDrawableID, drawableId);
    EXPECT_NE(records[1].lastDrawable, Value(2));
}

TEST_F(ResourceTest, ReleaseOtherGCsEmptiesGcCaches) {
    records[1].lastGCID = Id(1, 3);
    records[1].lastGC = static_cast<GCRecord *>(Value(8));
    ReleaseOtherGCs(nullptr);
    EXPECT_EQ(records[1].lastGCID, 0u);
    EXPECT_EQ(records[1].lastGC, nullptr);
}

TEST_F(ResourceTest, TypesBeyondTheTableHaveNothingToRun) {
    ResourceType stale = lastResourceType + 5; // say, a type of an earlier generation
    ASSERT_TRUE(AddResource(Id(1, 1), stale, Value(1)));
    EXPECT_EQ(LookupIDByType(Id(1, 1), stale), Value(1));
    FreeResource(Id(1, 1), RT_NONE);
    EXPECT_TRUE(deletions.empty());
    EXPECT_EQ(LookupIDByType(Id(1, 1), stale), nullptr);
}

using ResourceDeathTest = ResourceTest;

TEST_F(ResourceDeathTest, InconsistenciesAreFatal) {
    EXPECT_EXIT(FreeResource(Id(1, 77), RT_NONE), testing::ExitedWithCode(1),
                "Freeing resource id=40004D which isn't there");
    EXPECT_EXIT((void)AddResource(Id(9, 1), recorded, Value(1)), testing::ExitedWithCode(1),
                "client not in use");
    FreeClientResources(clients[5]);
    EXPECT_EXIT((void)AddResource(Id(5, 1), recorded, Value(1)), testing::ExitedWithCode(1),
                "client not in use");
    EXPECT_EQ(LookupIDByClass(Id(5, 1), RC_ANY), nullptr);
}

} // namespace
