// The ground an extension's unit tests stand on: client slots 0 (the server client) to N - 1
// ready, no extension yet, the block and wakeup handlers fresh and the tick count frozen; all
// of it undone, and every resource freed, when the test ends.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "core/block_handler.h"
#include "core/callback.h"
#include "core/client.h"
#include "core/protocol/extension.h"
#include "core/resources/resource.h"
#include "platform/testing/kernel.h"
#include "tests/core/client_slots.h"

template <int N> class ExtensionClientsTest : public testing::Test {
  protected:
    // For the derived SetUp, before the extension under test is initialised.
    void OpenClients(std::uint32_t tick) {
        for (int i = 0; i < N; ++i) {
            ASSERT_TRUE(OpenClientSlot(records[i], i));
        }
        serverClient = clients[0];
        InitBlockAndWakeupHandlers();
        platform::testing::FreezeTickCount(tick);
        CloseDownExtensions();
    }
    void TearDown() override {
        CloseDownExtensions();
        FreeAllResources();
        DeleteCallbackList(&EventCallback);
        InitBlockAndWakeupHandlers();
        platform::testing::ThawTickCount();
        for (int i = 0; i < N; ++i) {
            clients[i] = nullptr;
        }
        serverClient = nullptr;
    }

    ClientRec records[N]{};
};
