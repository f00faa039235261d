#include "core/server_main.h"

#include <csignal>

#include "os/log.h"
#include "os/options.h"
#include "windows/host/instance.h"

namespace {

volatile std::sig_atomic_t terminateRequested = 0;

void RequestTermination(int) {
    terminateRequested = 1;
}

} // namespace

// FIXME: the generations and the dispatch loop come with the server spine. Until then the
// server parses its command line and waits for SIGTERM or SIGINT, then returns so that
// WinMain gives the display back.
int ServerMain(int argc, char **argv) {
    ExpandConfigArguments(argc, argv);
    ParseArgumentsWithConfig(argc, argv);

    struct sigaction action {};
    action.sa_handler = RequestTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    LogPrintf("Server running on display :%s\n", display);
    while (!terminateRequested) {
        sigsuspend(&previous);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    LogPrintf("Server terminating\n");

    // What the dispatch loop does when it ends for termination: hand the display over.
    MarkInstanceTerminating();
    return 0;
}
