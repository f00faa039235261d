// The numbered settings: lines "item=value" of the store file, read again whenever the
// file changes (the configuration panel writes it while the server runs) and rewritten
// whole, through a temporary file, when the server stores a value.
#include "platform/config/store.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

namespace platform::config {

namespace {

// The file as last read: its identity tells whether it must be read again.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity &other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

struct StoreState {
    bool loaded = false;
    std::string path;
    FileIdentity identity;
    std::map<int, std::string> items;
    std::set<int> reported; // items whose value outside their range (or unreadable) was logged
};

StoreState &State() {
    static StoreState state;
    return state;
}

constexpr int kMaxItem = 65535;

// What reading the store found wrong, not yet taken by TakeCfgNote; a few lines at most are
// kept, the oldest first.
std::deque<std::string> &Notes() {
    static std::deque<std::string> notes;
    return notes;
}

// Every note said so far: the store is read again after each write of the server's own (and
// after another program's), and what it says about lines that did not change is said once.
std::set<std::string> &Said() {
    static std::set<std::string> said;
    return said;
}

} // namespace

void Note(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    std::string line(text);
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (!Said().insert(line).second) {
        return;
    }
    std::fputs(text, stderr);
    constexpr std::size_t kKept = 32;
    if (Notes().size() == kKept) {
        Notes().pop_front();
    }
    Notes().push_back(std::move(line));
}

void ForgetNotes() {
    Notes().clear();
    Said().clear();
}

std::optional<std::string> TakeNote() {
    if (Notes().empty()) {
        return std::nullopt;
    }
    std::string note = std::move(Notes().front());
    Notes().pop_front();
    return note;
}

namespace {

// "12=text" gives (12, "text"); comments, blank and malformed lines give nothing.
std::optional<std::pair<int, std::string>> ParseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) {
        key.remove_prefix(1);
    }
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
        key.remove_suffix(1);
    }
    if (key.empty() || key.size() > 5) {
        return std::nullopt;
    }
    int item = 0;
    for (char c : key) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        item = item * 10 + (c - '0');
    }
    if (item == 0 || item > kMaxItem) {
        return std::nullopt;
    }
    return std::make_pair(item, std::string(line.substr(equals + 1)));
}

// Blank lines, comments (";" or "#") and section headings ("[...]") say nothing and are
// skipped without a word; any other line that is not "item=value" is reported.
bool Ignorable(std::string_view line) {
    std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == ';' || line[first] == '#' ||
           line[first] == '[';
}

FileIdentity Identify(const std::string &path) {
    FileIdentity identity;
    struct stat info {};
    if (!path.empty() && stat(path.c_str(), &info) == 0) {
        identity = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    return identity;
}

// A store holds a few hundred short lines; a line or a file beyond these bounds is not one the
// configuration panel wrote, and is read only up to them.
constexpr std::size_t kLongestLine = 4096;    // bytes, the line end not counted
constexpr std::size_t kLargestFile = 1 << 20; // bytes

struct StoreLines {
    std::vector<std::string> lines;
    bool whole = true; // false: an over-long line, or what lies past the size bound, was left out
};

// The file's lines up to kLargestFile bytes; over-long lines are left out. What is left out is
// logged.
StoreLines ReadLines(const std::string &path) {
    StoreLines read;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return read;
    }
    std::string line;
    bool overLong = false;
    std::size_t longLines = 0;
    std::size_t total = 0;
    bool truncated = false;
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        if (++total > kLargestFile) {
            truncated = true;
            break;
        }
        if (c == '\n') {
            if (!overLong) {
                read.lines.push_back(line);
            }
            line.clear();
            overLong = false;
        } else if (overLong) {
            continue;
        } else if (line.size() == kLongestLine) {
            overLong = true;
            ++longLines;
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!truncated && !overLong && !line.empty()) {
        read.lines.push_back(line);
    }
    std::fclose(file);
    if (longLines > 0) {
        Note("platform: %s: %zu line(s) longer than %zu bytes ignored\n",
                     path.c_str(), longLines, kLongestLine);
    }
    if (truncated) {
        Note("platform: %s: everything after the first %zu bytes ignored\n",
                     path.c_str(), kLargestFile);
    }
    read.whole = longLines == 0 && !truncated;
    return read;
}

// The documented range of each item read as a number (items read as bits, flags, 16-bit
// values or atoms give every value a meaning and are not listed, nor are the virtual size and
// the screen's millimetres, whose readers keep the low 16 bits or cut the value). A value
// outside its range reads as not set, so that the reader applies its default, as for an item
// that is missing.
struct ItemRange {
    int item;
    long long lowest;
    long long highest;
};
constexpr ItemRange kItemRanges[] = {
    {CFG_DEFAULT_VISUAL,           0, 5      },
    {CFG_GDI_RESOURCE_LEVEL,       0, 5      },
    {CFG_EXTRA_CLIPBOARD_X_FORMAT, 0, 32     },
    {CFG_DISPLAY_NUMBER,           0, 59535  },
    {CFG_NUMLOCK,                  0, 2      },
    {CFG_PERF_THIN_LINES,          0, 255    },
    {CFG_PERF_DASHED_LINES,        0, 255    },
    {CFG_PERF_WIDE_LINES,          0, 255    },
    {CFG_PERF_FILLED_ARCS,         0, 255    },
    {CFG_PERF_RECTANGLES,          0, 255    },
    {CFG_PERF_POINTS,              0, 255    },
    {CFG_PERF_POLYGONS,            0, 255    },
    {CFG_PERF_THIN_ARCS,           0, 255    },
    {CFG_PERF_WIDE_ARCS,           0, 255    },
    {CFG_IDLE_POLLS,               0, 1000000},
    {CFG_MAX_CLIENTS,              0, 65535  },
};

const ItemRange *RangeOf(int item) {
    for (const ItemRange &range : kItemRanges) {
        if (range.item == item) {
            return &range;
        }
    }
    return nullptr;
}

void Refresh() {
    StoreState &state = State();
    std::string path = StorePath();
    FileIdentity identity = Identify(path);
    if (state.loaded && path == state.path && identity == state.identity) {
        return;
    }
    state.items.clear();
    state.reported.clear();
    if (identity.exists) {
        std::size_t number = 0;
        for (const std::string &line : ReadLines(path).lines) {
            ++number;
            if (auto entry = ParseLine(line)) {
                state.items[entry->first] = entry->second;
            } else if (!Ignorable(line)) {
                Note(
                             "platform: %s: line %zu is not \"item=value\" with an item of 1 "
                             "to %d: it is ignored\n",
                             path.c_str(), number, kMaxItem);
            }
        }
    }
    state.loaded = true;
    state.path = path;
    state.identity = identity;
}

// The magnitudes a value may have: the items are 32-bit.
constexpr long long kLargestMagnitude = 0xFFFFFFFFLL;

// Decimal or "0x" hexadecimal, with an optional sign and surrounding blanks; magnitudes up
// to kLargestMagnitude. A number of greater magnitude gives nothing and sets *tooLarge.
std::optional<long long> ParseInteger(std::string_view text, bool *tooLarge) {
    *tooLarge = false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            *tooLarge = false;
            return std::nullopt;
        }
        // Past the largest magnitude the digits are still read: "99999999999x" is no number.
        if (!*tooLarge) {
            value = value * base + digit;
            *tooLarge = value > kLargestMagnitude;
        }
    }
    if (*tooLarge) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

std::optional<long long> ItemNumber(int item) {
    auto text = ItemText(item);
    if (!text) {
        return std::nullopt;
    }
    bool tooLarge = false;
    auto value = ParseInteger(*text, &tooLarge);
    const ItemRange *range = RangeOf(item);
    // A number outside the item's range, or beyond 32 bits (outside every item's), is said once.
    auto sayOutside = [&](const std::string &shown) {
        if (State().reported.insert(item).second) {
            const long long lowest = range != nullptr ? range->lowest : -kLargestMagnitude;
            const long long highest = range != nullptr ? range->highest : kLargestMagnitude;
            Note("platform: configuration item %d = %s is outside %lld to %lld: its default is "
                 "used\n",
                 item, shown.c_str(), lowest, highest);
        }
        return std::nullopt;
    };
    if (tooLarge) {
        return sayOutside(*text);
    }
    if (!value) {
        if (text->find_first_not_of(" \t") != std::string::npos &&
            State().reported.insert(item).second) {
            Note(
                         "platform: configuration item %d = %s is not a number: its default is "
                         "used\n",
                         item, text->c_str());
        }
        return std::nullopt;
    }
    if (range != nullptr && (*value < range->lowest || *value > range->highest)) {
        return sayOutside(std::to_string(*value));
    }
    return value;
}

std::string StorePath() {
    std::string folder = UserFolder();
    return folder.empty() ? std::string() : folder + "qlmcfg.ini";
}

std::optional<std::string> ItemText(int item) {
    Refresh();
    auto it = State().items.find(item);
    if (it == State().items.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool WriteItem(int item, const std::optional<std::string> &text) {
    if (item <= 0 || item > kMaxItem ||
        (text && text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)) {
        return false;
    }
    std::string path = StorePath();
    if (path.empty()) {
        return false;
    }
    StoreLines read = ReadLines(path);
    if (!read.whole) {
        // Writing back only the part that was read would lose the rest.
        std::fprintf(stderr, "platform: %s is not rewritten: parts of it were ignored\n",
                     path.c_str());
        return false;
    }
    std::string contents;
    bool written = false;
    for (const std::string &line : read.lines) {
        auto entry = ParseLine(line);
        if (entry && entry->first == item) {
            if (text && !written) {
                contents += std::to_string(item) + "=" + *text + "\n";
                written = true;
            }
            continue;
        }
        contents += line + "\n";
    }
    if (text && !written) {
        contents += std::to_string(item) + "=" + *text + "\n";
    }
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "platform: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "platform: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    ForgetCachedItems();
    return true;
}

void ForgetCachedItems() {
    State() = StoreState{};
}

} // namespace platform::config

int WINAPI GetPondInt(int item) {
    auto value = platform::config::ItemNumber(item);
    if (!value || *value < INT32_MIN) {
        return 0;
    }
    return static_cast<int>(static_cast<std::uint32_t>(*value));
}

int WINAPI GetPondString(int item, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    auto text = platform::config::ItemText(item);
    if (!text || text->empty() || text->size() >= static_cast<std::size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, text->c_str(), text->size() + 1);
    return static_cast<int>(text->size());
}

BOOL WINAPI SetPondInt(int item, int value) {
    return platform::config::WriteItem(item, std::to_string(value)) ? TRUE : FALSE;
}

BOOL WINAPI SetPondString(int item, LPCSTR text) {
    if (text == nullptr) {
        return FALSE;
    }
    return platform::config::WriteItem(item, std::string(text)) ? TRUE : FALSE;
}
