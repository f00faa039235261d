#include "core/input/input_check.h"

namespace {

const std::uint32_t *checkForInput[2] = {nullptr, nullptr};

} // namespace

void SetInputCheck(const std::uint32_t *first, const std::uint32_t *second) {
    checkForInput[0] = first;
    checkForInput[1] = second;
}

bool DeviceInputPending() {
    if (checkForInput[0] == nullptr || checkForInput[1] == nullptr) {
        return false;
    }
    return *checkForInput[0] != *checkForInput[1];
}
