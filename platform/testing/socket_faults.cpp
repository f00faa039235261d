#include "platform/testing/socket_faults.h"

#include <deque>

namespace platform::testing {

namespace {

struct SendFault {
    SOCKET socket;
    int error;
    int byteLimit;
    int minimumLength;
};

std::deque<SendFault> &Faults() {
    static std::deque<SendFault> faults;
    return faults;
}

} // namespace

void AddSendFault(SOCKET socket, int error, int byteLimit, int minimumLength) {
    Faults().push_back({socket, error, byteLimit, minimumLength});
}

void ClearSendFaults() {
    Faults().clear();
}

bool TakeSendFault(SOCKET socket, int length, int *error, int *byteLimit) {
    auto &faults = Faults();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->socket != socket) {
            continue;
        }
        if (it->error != 0 && length <= it->minimumLength) {
            return false;
        }
        *error = it->error;
        *byteLimit = it->byteLimit;
        faults.erase(it);
        return true;
    }
    return false;
}

} // namespace platform::testing
