// "Another process" for tests of objects shared between processes: a forked child running
// a function, with a two-way pipe to step both sides in turn.
#pragma once

#include <csignal>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

class ChildProcess {
  public:
    // Starts body(*this) in a child that ends with _exit of its result. In the child, use
    // Signal and Await to talk to the parent; never the test framework.
    template <typename Body> explicit ChildProcess(Body body) {
        int toChild[2];
        int toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            in_ = toChild[0];
            out_ = toParent[1];
            _exit(body(*this));
        }
        close(toChild[0]);
        close(toParent[1]);
        in_ = toParent[0];
        out_ = toChild[1];
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Join();
        }
        close(in_);
        close(out_);
    }

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t Pid() const { return pid_; }

    // Tells the other side to go on.
    void Signal() {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(out_, &byte, 1);
    }
    // Waits until the other side signals; false when it has gone.
    bool Await() {
        char byte;
        return read(in_, &byte, 1) == 1;
    }

    // Waits for the child's end and returns its exit status (-1 when killed by a signal).
    int Join() {
        int status = 0;
        pid_t pid = std::exchange(pid_, -1);
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};
