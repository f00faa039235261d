#include "extensions/sync/sync_value.h"

SyncValue SyncValueAdd(SyncValue a, SyncValue b, bool *overflow) {
    std::int64_t sum;
    *overflow = __builtin_add_overflow(SyncValueToInt64(a), SyncValueToInt64(b), &sum);
    return SyncValueFromInt64(sum);
}

SyncValue SyncValueSubtract(SyncValue a, SyncValue b, bool *overflow) {
    std::int64_t difference;
    *overflow = __builtin_sub_overflow(SyncValueToInt64(a), SyncValueToInt64(b), &difference);
    return SyncValueFromInt64(difference);
}
