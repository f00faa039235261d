// RECORD's member sets: sets of 16-bit values (opcodes, event types, error codes) built once
// from intervals, then only asked for membership and for their intervals in ascending order.
// Each set is a bit vector or a sorted interval list, whichever the fixed size rule picks, and
// is built in memory the caller gives (a registration's own block) or allocated by itself.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecordSetInterval {
    std::uint16_t first;
    std::uint16_t last; // first <= last
};

// A set starts with the index of its operation table, then its representation:
//   bit vector:    largest member (32 bits), then 32-bit words of bits;
//   interval list: number of intervals (32 bits), then the intervals, sorted by first,
//                  disjoint and not adjacent.
struct RecordSetRec {
    std::uint32_t operations; // index into RecordSetOperationTables
};
using RecordSetPtr = RecordSetRec *;

// An iteration position; RecordSetNoPosition starts an iteration and ends one.
using RecordSetIteratePosition = std::int32_t;
constexpr RecordSetIteratePosition RecordSetNoPosition = -1;

struct RecordSetOperations {
    void (*DestroySet)(RecordSetPtr set); // frees a set allocated by itself; nothing in place
    bool (*IsMember)(RecordSetPtr set, int member);
    // The next interval of the set in ascending order at or after the position, and the
    // position that follows it; RecordSetNoPosition when there is none.
    RecordSetIteratePosition (*IterateSet)(RecordSetPtr set, RecordSetIteratePosition position,
                                           RecordSetInterval *interval);
};

// Bit vector allocated by itself, bit vector in place, interval list allocated by itself,
// interval list in place.
extern const RecordSetOperations RecordSetOperationTables[4];

[[nodiscard]] inline const RecordSetOperations &RecordSetOps(RecordSetPtr set) {
    return RecordSetOperationTables[set->operations];
}

// The bytes a set of these intervals needs; *alignment gets the alignment its memory must
// have (4).
[[nodiscard]] std::size_t RecordSetSize(const RecordSetInterval *intervals, int count,
                                        int *alignment);
// The set of the intervals: in memory (size bytes, 4-byte aligned, at least RecordSetSize)
// when given, else allocated by itself. Null when the memory is misaligned or too small, or
// when an allocation fails.
[[nodiscard]] RecordSetPtr RecordCreateSet(const RecordSetInterval *intervals, int count,
                                           void *memory, std::size_t size);
