// The project's assert (kept in release builds) and developer diagnostics.
#pragma once

#include <cstdio>
#include <cstdlib>

// For our own mistakes only (missing table slots, broken invariants, impossible switch
// arms); never for data from a client, a file, a peer or the configuration.
#define TX_ASSERT(expr)                                                                            \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #expr);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

#define TX_UNREACHABLE() TX_ASSERT(!"unreachable")

// Developer diagnostics, compiled out unless the area's flag is on:
//   constexpr bool kDebugRegions = TX_DEBUG_DEFAULT;
//   TX_DEBUG(kDebugRegions, "union of %d boxes", n);
#ifdef TX_DEBUG_ALL
#define TX_DEBUG_DEFAULT true
#else
#define TX_DEBUG_DEFAULT false
#endif
#define TX_DEBUG(flag, fmt, ...)                                                                   \
    do {                                                                                           \
        if constexpr (flag) {                                                                      \
            std::fprintf(stderr, "%s:%d: " fmt "\n", __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                                          \
    } while (0)
