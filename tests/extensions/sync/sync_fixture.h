// SYNC registered on a frozen clock with three clients (0 the server), their requests run
// through the dispatcher, and a recorder of the events every client gets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_handler.h"
#include "core/callback.h"
#include "core/events/events.h"
#include "core/protocol/extension.h"
#include "core/resources/resource.h"
#include "extensions/sync/servertime.h"
#include "extensions/sync/sync_counter.h"
#include "extensions/sync/sync_protocol.h"
#include "extensions/sync/sync_requests.h"
#include "platform/testing/kernel.h"
#include "tests/extensions/extension_clients_fixture.h"
#include "tests/extensions/word_request.h"

namespace sync_test {

constexpr std::uint8_t CreateCounter = 2;
constexpr std::uint8_t SetCounter = 3;
constexpr std::uint8_t ChangeCounter = 4;
constexpr std::uint8_t DestroyCounter = 6;
constexpr std::uint8_t Await = 7;
constexpr std::uint8_t CreateAlarm = 8;
constexpr std::uint8_t ChangeAlarm = 9;
constexpr std::uint8_t DestroyAlarm = 11;
constexpr std::uint8_t SetPriority = 12;
constexpr std::uint8_t GetPriority = 13;

struct Recorded {
    int client;
    std::uint8_t bytes[32];

    [[nodiscard]] std::uint32_t Word(int offset) const {
        std::uint32_t value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
};

inline std::vector<Recorded> events;

class SyncTest : public ExtensionClientsTest<3> {
  protected:
    void SetUp() override {
        OpenClients(StartTick());
        ASSERT_FALSE(HasFatalFailure());
        SyncExtensionInit();
        ASSERT_NE(SyncEventBase, 0);
        ASSERT_EQ(SyncNumSystemCounters, 1);
        servertime = SysCounterList[0];
        events.clear();
        ASSERT_TRUE(AddCallback(&EventCallback, RecordEvents, nullptr));
    }
    virtual std::uint32_t StartTick() { return 1000; }

    static void RecordEvents(CallbackListPtr *, void *, void *callData) {
        auto *info = static_cast<EventInfoRec *>(callData);
        for (int i = 0; i < info->count; ++i) {
            Recorded r{info->client->index, {}};
            std::memcpy(r.bytes, &info->events[i], 32);
            events.push_back(r);
        }
    }

    // Runs a SYNC request of client index c: minor opcode, then the words after the header.
    int Run(int c, std::uint8_t minor, const std::vector<std::uint32_t> &words) {
        SetWordRequest(clients[c], request, SyncReqCode, minor, words);
        return ProcSyncDispatch(clients[c]);
    }

    static XID Id(int c, XID n) { return (static_cast<XID>(c) << CLIENTOFFSET) | n; }

    static SyncCounter *Counter(XID id) {
        return static_cast<SyncCounter *>(LookupIDByType(id, RTCounter));
    }

    int MakeCounter(int c, XID id, std::int32_t hi, std::uint32_t lo) {
        return Run(c, CreateCounter, {id, static_cast<std::uint32_t>(hi), lo});
    }

    SyncCounter *servertime = nullptr;
    std::vector<std::uint8_t> request;
};

} // namespace sync_test
