// Conversions between the server's 64-bit counter values and their wire layout (wire/sync.h).
#pragma once

#include "extensions/sync/sync_value.h"
#include "wire/sync.h"

[[nodiscard]] inline SyncValue SyncValueOf(const wire::sync::INT64 &value) {
    return {value.hi, value.lo};
}

[[nodiscard]] inline wire::sync::INT64 SyncWireValue(const SyncValue &value) {
    wire::sync::INT64 wire;
    wire.hi = value.hi;
    wire.lo = value.lo;
    return wire;
}
