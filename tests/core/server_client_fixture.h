// A generation's server client and nothing more: its resource table made for each test and
// freed (with all it holds, and the caches the server frees with it) when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "core/client.h"
#include "core/resources/resource.h"

class ServerClientTest : public testing::Test {
  protected:
    void SetUp() override {
        record = ClientRec{};
        clients[0] = &record;
        serverClient = &record;
        ASSERT_TRUE(InitClientResources(serverClient));
    }
    void TearDown() override {
        FreeClientResources(serverClient);
        clients[0] = nullptr;
        serverClient = nullptr;
    }
    ClientRec record{};
};
