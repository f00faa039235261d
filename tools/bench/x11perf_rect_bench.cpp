// Solid rectangle fills as x11perf measures them (-rect1, -rect10, -rect100, -rect500) against a
// server this program starts, set against memset of the same bytes in the same run. Prints the
// server's pixel bytes per second, memset's, and the ratio (1: as fast as memset).
//
//   x11perf_rect_bench [--lookahead] [server binary]
// The server defaults to TESSELLANX or the tessellanx beside this program's build folder;
// x11perf comes from Debian's x11-apps. Each size is timed twice: by x11perf (its closing
// "trep" line, the mean of its repetitions) and by this program's own client (a 600 x 600
// window, PolyFillRectangle requests of 100 rectangles in rows as x11perf lays them out, and a
// round trip at the end); a row is printed for each, x11perf's marked "-" when it gave no
// result. The server runs with request look-ahead off (configuration items 112 and 113), as
// look-ahead merges x11perf's repeated fills and the rate would count fills never drawn;
// --lookahead leaves it on. Measure a build without sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Rectangles per second of x11perf's closing result line, or 0. Debian's x11perf writes one
// line a repetition and a closing one, each like
//     "  400000 trep @   0.0237 msec ( 42300.0/sec): 500x500 rectangle"
// (the rate in parentheses with leading blanks); the last such line is the mean.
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
        if (open == nullptr || std::strstr(line, " @ ") == nullptr) {
            continue;
        }
        char *end = nullptr;
        double value = std::strtod(open + 1, &end);
        if (end != open + 1 && std::strncmp(end, "/sec)", 5) == 0 && value > 0) {
            rate = value;
        }
    }
    pclose(pipe);
    return rate;
}

// A minimal X client over TCP, enough to fill rectangles and wait for the server.
class RawClient {
  public:
    bool Connect(int display) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            return false;
        }
        // As Xlib does: small requests leave at once.
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::uint8_t hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (!Send(hello, sizeof hello)) {
            return false;
        }
        std::uint8_t head[8];
        if (!Receive(head, 8) || head[0] != 1) {
            return false;
        }
        std::vector<std::uint8_t> setup(static_cast<std::size_t>(Card16(head + 6)) * 4);
        if (!Receive(setup.data(), setup.size())) {
            return false;
        }
        std::uint32_t base = Card32(&setup[4]);
        std::uint16_t vendorLength = Card16(&setup[16]);
        std::uint8_t formats = setup[21];
        std::size_t screen = 32 + ((vendorLength + 3u) & ~3u) + formats * 8u;
        root_ = Card32(&setup[screen]);
        nextId_ = base;
        return true;
    }
    ~RawClient() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    std::uint32_t NewId() { return nextId_++; }
    // A mapped override-redirect window and a GC with the foreground.
    bool MakeWindow(int width, int height, std::uint32_t foreground) {
        window_ = NewId();
        gc_ = NewId();
        std::vector<std::uint8_t> r;
        Put8(r, 1), Put8(r, 0), Put16(r, 10), Put32(r, window_), Put32(r, root_);
        Put16(r, 0), Put16(r, 0), Put16(r, width), Put16(r, height), Put16(r, 0), Put16(r, 1);
        Put32(r, 0), Put32(r, 0x202), Put32(r, 0), Put32(r, 1); // background 0, override
        Put8(r, 8), Put8(r, 0), Put16(r, 2), Put32(r, window_); // MapWindow
        Put8(r, 55), Put8(r, 0), Put16(r, 5), Put32(r, gc_), Put32(r, window_);
        Put32(r, 4), Put32(r, foreground);
        return Send(r.data(), r.size()) && Sync();
    }
    bool Fill(const std::vector<std::uint8_t> &request) {
        return Send(request.data(), request.size());
    }
    // GetInputFocus and its reply: everything before has been done.
    bool Sync() {
        std::uint8_t request[4] = {43, 0, 1, 0};
        if (!Send(request, 4)) {
            return false;
        }
        for (;;) {
            std::uint8_t reply[32];
            if (!Receive(reply, 32)) {
                return false;
            }
            if (reply[0] == 1) {
                return true;
            }
            if (reply[0] == 0) {
                std::fprintf(stderr, "X error %d on request %d\n", reply[1], reply[10]);
            }
        }
    }
    std::uint32_t window() const { return window_; }
    std::uint32_t gc() const { return gc_; }

    static void Put8(std::vector<std::uint8_t> &r, int v) {
        r.push_back(static_cast<std::uint8_t>(v));
    }
    static void Put16(std::vector<std::uint8_t> &r, int v) {
        Put8(r, v & 0xFF);
        Put8(r, (v >> 8) & 0xFF);
    }
    static void Put32(std::vector<std::uint8_t> &r, std::uint32_t v) {
        Put16(r, static_cast<int>(v & 0xFFFF));
        Put16(r, static_cast<int>(v >> 16));
    }

  private:
    static std::uint16_t Card16(const std::uint8_t *p) {
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    static std::uint32_t Card32(const std::uint8_t *p) {
        return Card16(p) | static_cast<std::uint32_t>(Card16(p + 2)) << 16;
    }
    bool Send(const void *data, std::size_t size) {
        return Whole(write, static_cast<const std::uint8_t *>(data), size);
    }
    bool Receive(void *data, std::size_t size) {
        return Whole(read, static_cast<std::uint8_t *>(data), size);
    }
    // All size bytes through io (read or write), however many calls it takes; false when the
    // connection fails or ends.
    template <typename Io, typename Byte> bool Whole(Io io, Byte *p, std::size_t size) {
        while (size > 0) {
            ssize_t n = io(fd_, p, size);
            if (n <= 0) {
                return false;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
    std::uint32_t root_ = 0;
    std::uint32_t nextId_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
};

// Rectangles per second of the program's own client for side x side rectangles.
double RunOwnClient(int display, int side) {
    RawClient client;
    if (!client.Connect(display) || !client.MakeWindow(600, 600, 0x00FF8040)) {
        return 0;
    }
    // 100 rectangles a request, in rows across the window as x11perf places them.
    std::vector<std::uint8_t> request;
    RawClient::Put8(request, 70), RawClient::Put8(request, 0), RawClient::Put16(request, 3 + 200);
    RawClient::Put32(request, client.window()), RawClient::Put32(request, client.gc());
    int step = side + 1;
    int perRow = std::max(1, 600 / step);
    for (int i = 0; i < 100; ++i) {
        int x = (i % perRow) * step;
        int y = ((i / perRow) * step) % std::max(1, 600 - side);
        RawClient::Put16(request, x), RawClient::Put16(request, y);
        RawClient::Put16(request, side), RawClient::Put16(request, side);
    }
    long rectangles = 0;
    auto start = Clock::now();
    Clock::duration elapsed{};
    int batch = side >= 500 ? 10 : side >= 100 ? 50 : 200;
    do {
        for (int i = 0; i < batch; ++i) {
            if (!client.Fill(request)) {
                return 0;
            }
        }
        if (!client.Sync()) {
            return 0;
        }
        rectangles += 100L * batch;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::seconds(2));
    return static_cast<double>(rectangles) / std::chrono::duration<double>(elapsed).count();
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
    bool lookahead = false;
    std::string server;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lookahead") == 0) {
            lookahead = true;
        } else {
            server = argv[i];
        }
    }
    if (server.empty()) {
        server = DefaultServer(argv[0]);
    }
    // The server starts in its own folder: a relative path would no longer name it.
    if (char *full = realpath(server.c_str(), nullptr)) {
        server = full;
        std::free(full);
    }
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
        // The log, and a colour database (written at start-up) for x11perf's colour names.
        std::fprintf(f, "8=%s/logfile.txt\n18=%s/rgb.txt\n", folder, folder);
        if (!lookahead) {
            std::fprintf(f, "112=1\n113=1\n");
        }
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
    std::printf("look-ahead %s\n", lookahead ? "on" : "off");
    std::printf("%-8s %-8s %14s %14s %14s %8s\n", "test", "client", "rects/s", "server MB/s",
                "memset MB/s", "ratio");
    for (int side : {1, 10, 100, 500}) {
        std::size_t bytes = static_cast<std::size_t>(side) * side * 4;
        double rates[2] = {RunX11perf(display, side), RunOwnClient(display, side)};
        double memsetRate = MemsetRate(bytes);
        const char *by[2] = {"x11perf", "own"};
        for (int i = 0; i < 2; ++i) {
            if (rates[i] <= 0) {
                std::printf("rect%-4d %-8s %14s\n", side, by[i], "-");
                continue;
            }
            double serverRate = rates[i] * static_cast<double>(bytes);
            std::printf("rect%-4d %-8s %14.0f %14.1f %14.1f %8.3f\n", side, by[i], rates[i],
                        serverRate / 1e6, memsetRate / 1e6,
                        memsetRate > 0 ? serverRate / memsetRate : 0.0);
        }
        std::fflush(stdout);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 0;
}
