// The control socket: a Unix-domain socket (mode 0600, only the user's own processes are
// served) through which tests and a person drive the virtual desktop with one text command per
// line. Each command is answered by zero or more data lines and then one line "ok" or
// "error <reason>". Nothing but the verbs of the table runs.
#pragma once

#include <string>
#include <vector>

namespace platform::testing {

// The program number of the driver's own hidden window (left out of the window list).
constexpr int kDriverProgram = -1;

// A verb's answer: data lines (without line ends), then ok or the error text.
struct ControlReply {
    std::vector<std::string> lines;
    std::string error; // empty: ok
};

// One verb: its name, a one-line usage for "help", and the function that runs it with the
// words after the name. An immediate verb runs as soon as its line is read, even while the
// program is busy inside a message handler that polls the queue (the clock, which such a
// poll may be waiting on); it must touch nothing a handler could be in the middle of.
struct ControlVerb {
    const char *name;
    const char *usage;
    void (*run)(const std::vector<std::string> &args, ControlReply &reply);
    bool immediate = false;
};

// Adds a verb to the table (other parts of the driver add theirs, for example screen
// pictures); a verb of the same name is replaced. Call before or after the socket starts.
void RegisterControlVerb(const ControlVerb &verb);

// Runs one command line as the socket would and returns its reply text (every line ending in
// '\n'). For in-process tests.
std::string RunControlCommand(const std::string &line);

// Opens the socket: the path TESSELLAN_CONTROL_SOCKET names, else "control.sock" in the user
// folder. A stale socket file is replaced; a live one (another server) leaves this process
// without a socket. Connections are served from the message wait. False when not opened.
bool StartControlSocket();
// Closes the socket and removes its file.
void StopControlSocket();


// The desktop verbs (control_verbs.cpp): list, move, size, close, minimize, maximize,
// restore, activate, foreign-create, foreign-move, foreign-remove, mouse, key, box-answer,
// boxes, post, clock.
void RegisterDesktopVerbs();
// The pixel verbs (pixel_verbs.cpp): pixels, dib-transfers.
void RegisterPixelVerbs();
// The optional libraries' verbs (library_verbs.cpp): ime, library-calls, programs.
void RegisterLibraryVerbs();

} // namespace platform::testing
