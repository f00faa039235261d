// A client slot made ready the way the server readies a new client's: a fresh record holding
// the slot's resource-id base, put in clients[], with a resource table of its own.
#pragma once

#include <gtest/gtest.h>

#include "core/client.h"
#include "core/resources/resource.h"

inline ::testing::AssertionResult OpenClientSlot(ClientRec &record, int slot) {
    record = ClientRec{};
    record.index = slot;
    record.clientAsMask = static_cast<XID>(slot) << CLIENTOFFSET;
    clients[slot] = &record;
    if (!InitClientResources(&record)) {
        return ::testing::AssertionFailure() << "no resource table for client " << slot;
    }
    return ::testing::AssertionSuccess();
}
