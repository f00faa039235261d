#include "platform/testing/control_socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/config/store.h"
#include "platform/testing/clipboard.h"
#include "platform/testing/dialogs.h"
#include "platform/testing/printer.h"
#include "platform/user/message_queue.h"
#include "platform/testing/screen_picture.h"
#include "platform/user/window.h"

namespace platform::testing {

namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxConnections = 8;

struct Connection {
    int fd;
    std::string input;
    std::vector<std::string> pending; // complete lines not yet run
    std::string output;
    bool discarding; // skipping the rest of a line that was too long
};

// Commands run when the program's message loop dispatches the run message to this hidden
// window, as user input would: never inside another call that looks at the queue.
constexpr char kControlClass[] = "TessellanControl";
constexpr UINT kRunCommandsMessage = WM_USER + 1;
HWND controlWindow = nullptr;
bool runPosted = false;

std::vector<ControlVerb> &Verbs() {
    static std::vector<ControlVerb> verbs;
    return verbs;
}

int listenFd = -1;
std::string socketPath;
// The process that made the socket file: a child started by the server that ends through
// exit() must not remove it.
pid_t socketOwner = 0;

// A server that ends through exit() (a fatal error, a usage error) removes its socket file
// as an orderly stop does; a plain array, as std::string may already be gone at exit.
char socketPathAtExit[sizeof(sockaddr_un::sun_path)] = "";

void RemoveSocketAtExit() {
    if (socketOwner == getpid() && socketPathAtExit[0] != '\0') {
        unlink(socketPathAtExit);
        socketPathAtExit[0] = '\0';
    }
}
std::vector<std::unique_ptr<Connection>> connections;

void RegisterBuiltInVerbs();

std::vector<std::string> SplitWords(const std::string &line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string word;
        if (line[i] == '"') {
            // A quoted word: backslash escapes the next character.
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                }
                word += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

std::string Answer(const ControlReply &reply) {
    std::string text;
    for (const std::string &line : reply.lines) {
        // A data line never looks like the end of the answer.
        std::string safe = line;
        std::replace(safe.begin(), safe.end(), '\n', ' ');
        text += safe + "\n";
    }
    if (reply.error.empty()) {
        text += "ok\n";
    } else {
        std::string error = reply.error;
        std::replace(error.begin(), error.end(), '\n', ' ');
        text += "error " + error + "\n";
    }
    return text;
}

void CloseConnection(std::size_t index) {
    close(connections[index]->fd);
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
}

bool PeerIsUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

// Called only when a poll found a connection waiting: taking one makes the system build a
// socket even when none waits.
void Accept() {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (!PeerIsUser(fd) || connections.size() >= kMaxConnections) {
            close(fd);
            continue;
        }
        connections.push_back(std::make_unique<Connection>(Connection{fd, "", {}, "", false}));
    }
}

bool Flush(Connection &connection);

bool IsImmediate(const std::string &line) {
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) {
        return false;
    }
    for (const ControlVerb &verb : Verbs()) {
        if (words[0] == verb.name) {
            return verb.immediate;
        }
    }
    return false;
}

// Reads what is there and queues every complete line; false when the connection ended.
bool Serve(Connection &connection) {
    char buffer[1024];
    for (;;) {
        ssize_t got = read(connection.fd, buffer, sizeof buffer);
        if (got == 0) {
            return false;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                if (connection.discarding) {
                    connection.discarding = false;
                    connection.pending.push_back(std::string(1, '\0'));
                } else {
                    std::string line = connection.input;
                    if (!line.empty() && line.back() == '\r') {
                        line.pop_back();
                    }
                    connection.pending.push_back(line);
                }
                connection.input.clear();
            } else if (!connection.discarding) {
                connection.input += c;
                if (connection.input.size() > kMaxLine) {
                    connection.input.clear();
                    connection.discarding = true;
                }
            }
        }
    }
    // Immediate verbs at the head of the line run now; the rest keep their order.
    while (!connection.pending.empty() && IsImmediate(connection.pending.front())) {
        connection.output += RunControlCommand(connection.pending.front());
        connection.pending.erase(connection.pending.begin());
    }
    if (!connection.pending.empty() && !runPosted && controlWindow != nullptr) {
        runPosted = PostMessageA(controlWindow, kRunCommandsMessage, 0, 0) != FALSE;
    }
    return Flush(connection);
}

bool Flush(Connection &connection) {
    while (!connection.output.empty()) {
        ssize_t sent = send(connection.fd, connection.output.data(), connection.output.size(),
                            MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            return false;
        }
        connection.output.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

void AddDescriptors(std::vector<pollfd> &fds);

// Set when the queue collected the channel's descriptors for a wait: the wait may have ended
// because of them, so the next check looks whatever the time.
bool waitedOn = false;
std::uint64_t lastLook = 0;

// Runs before every look at the message queue, many thousand times a second while clients are
// busy. The channel is looked at once a millisecond at most between waits (a test's command
// is answered a millisecond later at worst), and then by one poll over its descriptors: an
// accept that finds nobody costs far more (the kernel makes and frees a socket for it), and so
// does a read of each quiet connection.
void Check(void *) {
    if (listenFd < 0) {
        return;
    }
    timespec clock{};
    clock_gettime(CLOCK_MONOTONIC, &clock);
    const auto now = static_cast<std::uint64_t>(clock.tv_sec) * 1000u +
                     static_cast<std::uint64_t>(clock.tv_nsec) / 1000000u;
    if (!waitedOn && now == lastLook) {
        return;
    }
    waitedOn = false;
    lastLook = now;
    thread_local std::vector<pollfd> fds;
    fds.clear();
    AddDescriptors(fds);
    if (poll(fds.data(), fds.size(), 0) <= 0) {
        return;
    }
    if (fds[0].revents != 0) {
        Accept();
    }
    // fds[k] is the connection at index k - 1 when the poll was made; those accepted since
    // come after them and are served at once.
    for (std::size_t i = 0, k = 1; i < connections.size(); ++k) {
        const bool ready = k >= fds.size() || fds[k].revents != 0;
        if (ready && !Serve(*connections[i])) {
            CloseConnection(i);
        } else {
            ++i;
        }
    }
}

// The listening socket first, then each connection's.
void AddDescriptors(std::vector<pollfd> &fds) {
    if (listenFd < 0) {
        return;
    }
    fds.push_back(pollfd{listenFd, POLLIN, 0});
    for (const auto &connection : connections) {
        short events = POLLIN;
        if (!connection->output.empty()) {
            events |= POLLOUT;
        }
        fds.push_back(pollfd{connection->fd, events, 0});
    }
}

void Collect(std::vector<pollfd> &fds, void *) {
    waitedOn = true;
    AddDescriptors(fds);
}

const MessageWaitSource waitSource = {Check, Collect, nullptr};

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunCommandsMessage) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    runPosted = false;
    for (std::size_t i = 0; i < connections.size();) {
        Connection &connection = *connections[i];
        std::vector<std::string> lines;
        lines.swap(connection.pending);
        for (const std::string &line : lines) {
            connection.output += line == std::string(1, '\0') ? "error line too long\n"
                                                               : RunControlCommand(line);
        }
        if (!Flush(connection)) {
            CloseConnection(i);
        } else {
            ++i;
        }
    }
    return 0;
}

HWND MakeControlWindow() {
    if (FindWindowClass(kControlClass) == nullptr) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = ControlWindowProc;
        windowClass.lpszClassName = kControlClass;
        if (RegisterClassA(&windowClass) == 0) {
            return nullptr;
        }
    }
    HWND hwnd = CreateWindowExA(0, kControlClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
    if (WindowRecord *window = LookupWindow(hwnd)) {
        window->program = kDriverProgram;
    }
    return hwnd;
}

void Help(const std::vector<std::string> &, ControlReply &reply) {
    for (const ControlVerb &verb : Verbs()) {
        reply.lines.push_back(verb.usage);
    }
}

} // namespace

void RegisterControlVerb(const ControlVerb &verb) {
    std::vector<ControlVerb> &verbs = Verbs();
    for (ControlVerb &existing : verbs) {
        if (std::strcmp(existing.name, verb.name) == 0) {
            existing = verb;
            return;
        }
    }
    verbs.push_back(verb);
}

std::string RunControlCommand(const std::string &line) {
    RegisterBuiltInVerbs();
    ControlReply reply;
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) {
        reply.error = "empty command";
        return Answer(reply);
    }
    for (const ControlVerb &verb : Verbs()) {
        if (words[0] == verb.name) {
            words.erase(words.begin());
            verb.run(words, reply);
            return Answer(reply);
        }
    }
    reply.error = "unknown verb (try help)";
    return Answer(reply);
}

bool StartControlSocket() {
    RegisterBuiltInVerbs();
    if (listenFd >= 0) {
        return true;
    }
    const char *setting = std::getenv("TESSELLAN_CONTROL_SOCKET");
    std::string path;
    if (setting != nullptr && *setting != '\0') {
        path = setting;
    } else {
        std::string folder = config::UserFolder();
        if (folder.empty()) {
            return false;
        }
        path = folder + "control.sock";
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "control socket: path too long: %s\n", path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Only the user may connect: the socket is made 0600 from the start.
    mode_t previous = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    if (bound != 0 && errno == EADDRINUSE) {
        // A socket file is there: another server's if it answers, else stale.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 &&
                    connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (probe >= 0) {
            close(probe);
        }
        struct stat info {};
        if (!live && lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            unlink(path.c_str());
            bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
    }
    umask(previous);
    if (bound != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "control socket: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        close(fd);
        return false;
    }
    chmod(path.c_str(), 0600);
    controlWindow = MakeControlWindow();
    if (controlWindow == nullptr) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    runPosted = false;
    listenFd = fd;
    socketPath = path;
    socketOwner = getpid();
    std::memcpy(socketPathAtExit, path.c_str(), path.size() + 1);
    static bool removeAtExit = false;
    if (!removeAtExit) {
        removeAtExit = true;
        std::atexit(RemoveSocketAtExit);
    }
    AddMessageWaitSource(&waitSource);
    return true;
}

void StopControlSocket() {
    if (listenFd < 0) {
        return;
    }
    RemoveMessageWaitSource(&waitSource);
    while (!connections.empty()) {
        CloseConnection(connections.size() - 1);
    }
    close(listenFd);
    listenFd = -1;
    unlink(socketPath.c_str());
    socketPathAtExit[0] = '\0';
    if (IsWindow(controlWindow)) {
        DestroyWindow(controlWindow);
    }
    controlWindow = nullptr;
}

namespace {

void RegisterBuiltInVerbs() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    RegisterControlVerb({"help", "help: this list", Help});
    RegisterDesktopVerbs();
    RegisterPictureVerb();
    RegisterPixelVerbs();
    RegisterClipboardVerbs();
    RegisterLibraryVerbs();
    RegisterDialogVerbs();
    RegisterPrinterVerbs();
}

} // namespace

} // namespace platform::testing
