// What the resource database's tests share: a generation with the server client and other
// clients in chosen slots, each with its resource table, and a resource type whose delete
// function records every call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "core/client.h"
#include "core/resources/resource.h"
#include "tests/core/client_slots.h"

namespace recorded_resources {

struct Deleted {
    void *value;
    XID id;
    bool operator==(const Deleted &) const = default;
};

// The calls of the recorded type's delete function, oldest first.
inline std::vector<Deleted> deletions;

inline int RecordDelete(void *value, XID id) {
    deletions.push_back({value, id});
    return 0;
}

// A resource's value that is no object: n as a pointer.
inline void *Value(std::uintptr_t n) {
    return reinterpret_cast<void *>(n);
}

class RecordedResourceTest : public testing::Test {
  protected:
    // Slot 0, the server client, must be among the slots.
    explicit RecordedResourceTest(std::initializer_list<int> slots) : slots_(slots) {}

    void SetUp() override {
        for (int i : slots_) {
            ASSERT_TRUE(OpenClientSlot(records[i], i));
        }
        serverClient = clients[0];
        recorded = CreateNewResourceType(RecordDelete);
        ASSERT_NE(recorded, 0u);
        deletions.clear();
    }
    void TearDown() override {
        FreeAllResources();
        for (ClientPtr &client : clients) {
            client = nullptr;
        }
        serverClient = nullptr;
        deletions.clear();
    }

    ClientRec records[MAXCLIENTS];
    ResourceType recorded = 0;

  private:
    std::vector<int> slots_;
};

} // namespace recorded_resources
