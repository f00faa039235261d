// A program that allocates without end, as a faulty test would: linked with the unit tests'
// memory bound, it must be stopped by that bound. It gives up, says so and ends normally once
// it holds a GiB more than the bound, so that a bound that does not work fails its CTest test
// without taking the machine.
#include <cstdio>
#include <new>
#include <vector>

int main() {
    constexpr std::size_t chunk = 64u << 20;
    const std::size_t giveUp = (static_cast<std::size_t>(TX_TEST_MEMORY_MB) << 20) + (1u << 30);
    std::vector<char *> held;
    std::size_t total = 0;
    while (total < giveUp) {
        char *block = new char[chunk];
        // A byte of each page written, so that the pages are resident.
        for (std::size_t i = 0; i < chunk; i += 4096) {
            block[i] = 0x5A;
        }
        held.push_back(block);
        total += chunk;
    }
    std::printf("memory hog: not stopped at %zu MiB\n", total >> 20);
    for (char *block : held) {
        delete[] block;
    }
    return 0;
}
