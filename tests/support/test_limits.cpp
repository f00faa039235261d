// Linked into every unit-test executable: the program bounds its own memory before main, so
// that a fault that makes a test allocate without end (a walk that never stops growing a
// list) ends that test within a second instead of taking the machine. CTest bounds the time.
//
// AddressSanitizer reserves terabytes of address space for its shadow memory at start, so an
// address-space or data-size limit would stop it from starting: under it the bound is the
// sanitizer's own resident-memory limit, which a background thread checks ten times a second
// (ASAN_OPTIONS=hard_rss_limit_mb=N overrides it). Without it the bound is an address-space
// limit of twice that size, room for thread stacks and the libraries' reservations
// (TX_TEST_MEMORY_MB overrides it). TX_TEST_MEMORY_MB is the build's default, in MiB.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

#ifndef TX_TEST_MEMORY_MB
#error "TX_TEST_MEMORY_MB must give the unit tests' memory bound in MiB"
#endif

#define TX_LIMIT_TEXT(value) #value
#define TX_LIMIT_STRING(value) TX_LIMIT_TEXT(value)

#if defined(__SANITIZE_ADDRESS__)
#define TX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TX_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef TX_ADDRESS_SANITIZER

// Read by the sanitizer before anything else runs; ASAN_OPTIONS is parsed after it and wins.
extern "C" const char *__asan_default_options() {
    return "hard_rss_limit_mb=" TX_LIMIT_STRING(TX_TEST_MEMORY_MB);
}

#else

namespace {

const bool limited = [] {
    std::uint64_t megabytes = TX_TEST_MEMORY_MB;
    if (const char *text = std::getenv("TX_TEST_MEMORY_MB")) {
        char *end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) {
            megabytes = value;
        }
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    const rlim_t wanted = static_cast<rlim_t>(2 * megabytes * 1024 * 1024);
    // Never above what the caller already allows.
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) {
        return false;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted) {
        limit.rlim_cur = wanted;
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("test limits: setrlimit(RLIMIT_AS)");
        }
    }
    return true;
}();

} // namespace

#endif
