// Solid rectangle fills as x11perf sees them (-rect1, -rect10, -rect100, -rect500) against a
// server this program starts, set against memset of the same bytes in the same run. Prints the
// server's pixel bytes per second, memset's, and the ratio (1: as fast as memset).
//
//   x11perf_rect_bench [server binary]
// The server defaults to TESSELLANX or the tessellanx beside this program's build folder;
// x11perf comes from Debian's x11-apps. Measure a build without sanitizers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool PortOpen(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(s);
    return open;
}

std::string DefaultServer(const char *self) {
    if (const char *env = std::getenv("TESSELLANX")) {
        return env;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(self);
    std::string folder = exe.substr(0, exe.rfind('/'));
    return folder + "/../../tessellanx";
}

// Rectangles per second of the last x11perf result line, or 0.
double RunX11perf(int display, int side) {
    std::string command = "x11perf -display 127.0.0.1:" + std::to_string(display) +
                          " -repeat 2 -time 2 -rect" + std::to_string(side) + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    double rate = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const char *open = std::strchr(line, '(');
        const char *per = std::strstr(line, "/sec)");
        if (open != nullptr && per != nullptr && per > open) {
            rate = std::strtod(open + 1, nullptr);
        }
    }
    pclose(pipe);
    return rate;
}

// Bytes per second of memset over blocks of the given size, about a second of work.
double MemsetRate(std::size_t bytes) {
    std::vector<unsigned char> block(bytes);
    std::size_t done = 0;
    unsigned char value = 1;
    auto start = Clock::now();
    Clock::duration elapsed{};
    do {
        for (int i = 0; i < 1000; ++i) {
            std::memset(block.data(), value++, bytes);
            asm volatile("" : : "r"(block.data()) : "memory");
            done += bytes;
        }
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::seconds(1));
    return static_cast<double>(done) / std::chrono::duration<double>(elapsed).count();
}

} // namespace

int main(int argc, char **argv) {
    std::string server = argc > 1 ? argv[1] : DefaultServer(argv[0]);
    int display = 300 + static_cast<int>(getpid() % 90);
    while (PortOpen(6000 + display)) {
        ++display;
    }
    char folder[] = "/tmp/x11perf-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string store = std::string(folder) + "/qlmcfg.ini";
    if (FILE *f = std::fopen(store.c_str(), "w")) {
        std::fprintf(f, "8=%s/logfile.txt\n", folder);
        std::fclose(f);
    }
    std::string userDir = std::string(folder) + "/";
    pid_t child = fork();
    if (child == 0) {
        setenv("TESSELLAN_USER_DIR", userDir.c_str(), 1);
        setenv("TESSELLAN_INSTALL_DIR", userDir.c_str(), 1);
        if (chdir(folder) != 0) {
            _exit(127);
        }
        std::string name = ":" + std::to_string(display);
        execl(server.c_str(), server.c_str(), name.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        usleep(50000);
        up = PortOpen(6000 + display);
    }
    if (!up) {
        std::fprintf(stderr, "the server %s did not start\n", server.c_str());
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return 1;
    }
    std::printf("%-8s %14s %14s %14s %8s\n", "test", "rects/s", "server MB/s", "memset MB/s",
                "ratio");
    for (int side : {1, 10, 100, 500}) {
        double rects = RunX11perf(display, side);
        std::size_t bytes = static_cast<std::size_t>(side) * side * 4;
        double serverRate = rects * static_cast<double>(bytes);
        double memsetRate = MemsetRate(bytes);
        std::printf("rect%-4d %14.0f %14.1f %14.1f %8.3f\n", side, rects, serverRate / 1e6,
                    memsetRate / 1e6, memsetRate > 0 ? serverRate / memsetRate : 0.0);
        std::fflush(stdout);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 0;
}
