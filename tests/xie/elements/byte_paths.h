// Each byte lookup path the processor has, for tests that check every one of them; the guard
// gives the lookups back all their paths when the test ends.
#pragma once

#include <vector>

#include "xie/elements/pixel_kernels.h"

inline std::vector<ByteLookupPath> ByteLookupPaths() {
    std::vector<ByteLookupPath> paths;
    for (ByteLookupPath path :
         {ByteLookupPath::Words, ByteLookupPath::Gather, ByteLookupPath::Permute}) {
        LimitByteLookup(path);
        if (ByteLookupInUse() == path) {
            paths.push_back(path);
        }
    }
    LimitByteLookup(ByteLookupPath::Permute);
    return paths;
}

struct ByteLookupLimit {
    explicit ByteLookupLimit(ByteLookupPath path) { LimitByteLookup(path); }
    ~ByteLookupLimit() { LimitByteLookup(ByteLookupPath::Permute); }
    ByteLookupLimit(const ByteLookupLimit &) = delete;
    ByteLookupLimit &operator=(const ByteLookupLimit &) = delete;
};
