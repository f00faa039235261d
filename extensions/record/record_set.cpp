#include "extensions/record/record_set.h"

#include <algorithm>
#include <cstring>

#include "os/alloc.h"

namespace {

constexpr std::uint32_t BitVectorOwn = 0;
constexpr std::uint32_t BitVectorInPlace = 1;
constexpr std::uint32_t IntervalListOwn = 2;
constexpr std::uint32_t IntervalListInPlace = 3;

// The headers; the words or intervals follow them directly.
struct BitVectorSet {
    std::uint32_t operations;
    std::uint32_t maxMember; // maxMember / 32 + 1 words follow
};

struct IntervalListSet {
    std::uint32_t operations;
    std::uint32_t nIntervals; // that many intervals follow
};

constexpr std::size_t HeaderBytes = 8;
static_assert(sizeof(BitVectorSet) == HeaderBytes && sizeof(IntervalListSet) == HeaderBytes);
static_assert(sizeof(RecordSetInterval) == 4 && alignof(RecordSetInterval) <= 4);

std::uint32_t *Bits(BitVectorSet *bv) {
    return reinterpret_cast<std::uint32_t *>(reinterpret_cast<char *>(bv) + HeaderBytes);
}
const std::uint32_t *Bits(const BitVectorSet *bv) {
    return reinterpret_cast<const std::uint32_t *>(reinterpret_cast<const char *>(bv) +
                                                   HeaderBytes);
}
RecordSetInterval *Intervals(IntervalListSet *il) {
    return reinterpret_cast<RecordSetInterval *>(reinterpret_cast<char *>(il) + HeaderBytes);
}

struct Choice {
    bool bitVector;
    std::size_t size;
    int maxMember; // -1 for no intervals
};

// The fixed rule: a bit vector for several small intervals, or when it is smaller than the
// interval list.
Choice Choose(const RecordSetInterval *intervals, int count) {
    int maxMember = -1;
    for (int i = 0; i < count; ++i) {
        maxMember = std::max(maxMember, static_cast<int>(intervals[i].last));
    }
    const std::size_t bitVectorSize =
        HeaderBytes + 4 * static_cast<std::size_t>((maxMember + 32) / 32);
    const std::size_t intervalListSize = HeaderBytes + 4 * static_cast<std::size_t>(count);
    if ((count > 1 && maxMember < 256) || bitVectorSize < intervalListSize) {
        return {true, bitVectorSize, maxMember};
    }
    return {false, intervalListSize, maxMember};
}

BitVectorSet *AsBitVector(RecordSetPtr set) {
    return reinterpret_cast<BitVectorSet *>(set);
}
IntervalListSet *AsIntervalList(RecordSetPtr set) {
    return reinterpret_cast<IntervalListSet *>(set);
}

void FreeSet(RecordSetPtr set) {
    ServerFree(set);
}
void KeepSet(RecordSetPtr) {
}

bool BitVectorIsMember(RecordSetPtr set, int member) {
    const BitVectorSet *bv = AsBitVector(set);
    if (member < 0 || static_cast<std::uint32_t>(member) > bv->maxMember) {
        return false;
    }
    return ((Bits(bv)[member / 32] >> (member % 32)) & 1) != 0;
}

// The first value from v on that is a member (wantMember) or a non-member; -1 when none is
// found at or below max (for non-members, the first value past max may be returned).
int FindBit(const BitVectorSet *bv, int v, bool wantMember) {
    const int max = static_cast<int>(bv->maxMember);
    int word = v / 32;
    std::uint32_t bits = Bits(bv)[word];
    if (!wantMember) {
        bits = ~bits;
    }
    bits &= ~0u << (v % 32);
    while (bits == 0) {
        ++word;
        if (word * 32 > max) {
            return -1;
        }
        bits = wantMember ? Bits(bv)[word] : ~Bits(bv)[word];
    }
    return word * 32 + __builtin_ctz(bits);
}

RecordSetIteratePosition BitVectorIterate(RecordSetPtr set, RecordSetIteratePosition position,
                                          RecordSetInterval *interval) {
    const BitVectorSet *bv = AsBitVector(set);
    const int max = static_cast<int>(bv->maxMember);
    const int from = position == RecordSetNoPosition ? 0 : position;
    if (from > max) {
        return RecordSetNoPosition;
    }
    const int first = FindBit(bv, from, true);
    if (first < 0 || first > max) {
        return RecordSetNoPosition;
    }
    const int nonMember = FindBit(bv, first, false);
    const int last = nonMember < 0 || nonMember > max ? max : nonMember - 1;
    interval->first = static_cast<std::uint16_t>(first);
    interval->last = static_cast<std::uint16_t>(last);
    return last + 1;
}

bool IntervalListIsMember(RecordSetPtr set, int member) {
    IntervalListSet *il = AsIntervalList(set);
    int low = 0;
    int high = static_cast<int>(il->nIntervals) - 1;
    while (low <= high) {
        const int probe = (low + high) / 2;
        const RecordSetInterval &interval = Intervals(il)[probe];
        if (member >= interval.first && member <= interval.last) {
            return true;
        }
        if (member < interval.first) {
            high = probe - 1;
        } else {
            low = probe + 1;
        }
    }
    return false;
}

RecordSetIteratePosition IntervalListIterate(RecordSetPtr set, RecordSetIteratePosition position,
                                             RecordSetInterval *interval) {
    IntervalListSet *il = AsIntervalList(set);
    const int index = position == RecordSetNoPosition ? 0 : position;
    if (index >= static_cast<int>(il->nIntervals)) {
        return RecordSetNoPosition;
    }
    *interval = Intervals(il)[index];
    return index + 1;
}

RecordSetPtr MakeBitVector(const RecordSetInterval *intervals, int count, const Choice &choice,
                           void *memory) {
    BitVectorSet *bv;
    if (memory != nullptr) {
        std::memset(memory, 0, choice.size);
        bv = static_cast<BitVectorSet *>(memory);
        bv->operations = BitVectorInPlace;
    } else {
        bv = static_cast<BitVectorSet *>(ServerAllocZeroed(static_cast<long>(choice.size)));
        if (bv == nullptr) {
            return nullptr;
        }
        bv->operations = BitVectorOwn;
    }
    bv->maxMember = static_cast<std::uint32_t>(choice.maxMember);
    for (int i = 0; i < count; ++i) {
        for (int m = intervals[i].first; m <= intervals[i].last; ++m) {
            if (m % 32 == 0 && m + 31 <= intervals[i].last) {
                Bits(bv)[m / 32] = ~0u; // a whole word at once
                m += 31;
            } else {
                Bits(bv)[m / 32] |= 1u << (m % 32);
            }
        }
    }
    return reinterpret_cast<RecordSetPtr>(bv);
}

RecordSetPtr MakeIntervalList(const RecordSetInterval *intervals, int count, void *memory) {
    auto *work = static_cast<RecordSetInterval *>(
        ServerAlloc(static_cast<long>(sizeof(RecordSetInterval)) * std::max(count, 1)));
    if (work == nullptr) {
        return nullptr;
    }
    if (count > 0) {
        std::memcpy(work, intervals, sizeof(RecordSetInterval) * static_cast<std::size_t>(count));
    }
    // Sorted by first; equal firsts keep their order.
    std::stable_sort(
        work, work + count,
        [](const RecordSetInterval &a, const RecordSetInterval &b) { return a.first < b.first; });
    int merged = 0;
    for (int i = 0; i < count; ++i) {
        if (merged > 0 && work[i].first <= work[merged - 1].last + 1) {
            work[merged - 1].last = std::max(work[merged - 1].last, work[i].last);
        } else {
            work[merged++] = work[i];
        }
    }
    IntervalListSet *il;
    if (memory != nullptr) {
        il = static_cast<IntervalListSet *>(memory);
        il->operations = IntervalListInPlace;
    } else {
        il = static_cast<IntervalListSet *>(
            ServerAlloc(static_cast<long>(HeaderBytes + 4 * static_cast<std::size_t>(merged))));
        if (il == nullptr) {
            ServerFree(work);
            return nullptr;
        }
        il->operations = IntervalListOwn;
    }
    il->nIntervals = static_cast<std::uint32_t>(merged);
    std::memcpy(Intervals(il), work, sizeof(RecordSetInterval) * static_cast<std::size_t>(merged));
    ServerFree(work);
    return reinterpret_cast<RecordSetPtr>(il);
}

} // namespace

const RecordSetOperations RecordSetOperationTables[4] = {
    {FreeSet, BitVectorIsMember,    BitVectorIterate   },
    {KeepSet, BitVectorIsMember,    BitVectorIterate   },
    {FreeSet, IntervalListIsMember, IntervalListIterate},
    {KeepSet, IntervalListIsMember, IntervalListIterate},
};

std::size_t RecordSetSize(const RecordSetInterval *intervals, int count, int *alignment) {
    *alignment = 4;
    return Choose(intervals, count).size;
}

RecordSetPtr RecordCreateSet(const RecordSetInterval *intervals, int count, void *memory,
                             std::size_t size) {
    const Choice choice = Choose(intervals, count);
    if (memory != nullptr &&
        (reinterpret_cast<std::uintptr_t>(memory) % 4 != 0 || size < choice.size)) {
        return nullptr;
    }
    return choice.bitVector ? MakeBitVector(intervals, count, choice, memory)
                            : MakeIntervalList(intervals, count, memory);
}
