// Other processes as the kernel sees them.
#pragma once

#include <optional>

#include <sys/types.h>

namespace platform {

// True while the process exists and has not ended (a zombie counts as ended). pid 0 and
// negative ids are never alive.
bool ProcessIsAlive(pid_t pid);
// The exit status of an ended process that has not been reaped yet (as waitpid reports
// it), when the host still knows it.
std::optional<int> ZombieExitStatus(pid_t pid);

// Children this process started and no longer waits for: kept until they end, then reaped
// by the next ReapEndedChildren (called at each start), never waited for.
void ReapLater(pid_t child);
void ReapEndedChildren();

} // namespace platform
