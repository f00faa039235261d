#include "os/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>
#include <winsock.h>

#include "core/input/input_device.h"
#include "os/alloc.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/log.h"
#include "os/xdmcp.h"

// libXfont2's glyph-caching mode parser ("none", "all", "16"); its header needs the font
// library's whole type set, which this file does not use.
extern "C" int xfont2_parse_glyph_caching_mode(char *str);

namespace {

char displayFromConfiguration[16] = "0";

constexpr std::int32_t kMillisecondsPerMinute = 60000;
constexpr std::int32_t kMillisecondsPerSecond = 1000;
// An option file may name another; deeper chains than this are refused as runaway.
constexpr std::size_t kMaxOptionFileNesting = 16;

} // namespace

const char *display = "0";
int ServerArgc = 0;
char **ServerArgv = nullptr;

bool defeatAccessControl = false;
bool bugCompatibility = false;
bool disableBackingStore = false;
bool disableSaveUnders = false;
int DefaultBackingStore = 0;
int defaultColorVisualClass = -1;
// The colour database Debian installs (x11-common).
const char *rgbPath = "/usr/share/X11/rgb.txt";
int monitorResolution = 0;
const char *defaultCursorFont = "cursor";
const char *defaultTextFont = "fixed";
// The X font directories Debian installs (xfonts-base, xfonts-scalable, xfonts-75dpi,
// xfonts-100dpi).
const char *defaultFontPath = "/usr/share/fonts/X11/misc/,/usr/share/fonts/X11/Type1/,"
                              "/usr/share/fonts/X11/75dpi/,/usr/share/fonts/X11/100dpi/";
bool defaultFontPathGiven = false;
bool logoScreenSaver = true;
int defaultScreenSaverBlanking = 1;
std::int32_t defaultScreenSaverTime = 10 * kMillisecondsPerMinute;
std::int32_t defaultScreenSaverInterval = 10 * kMillisecondsPerMinute;
bool TerminateAtReset = false;
bool noTestExtensions = false;
const char *serverTerminalName = nullptr;

namespace {

// Plain decimal without error checking: a non-number reads as 0; out of range is clamped.
int ReadNumber(const char *text) {
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// A count of minutes or seconds as milliseconds, clamped to the 32-bit range.
std::int32_t ReadDuration(const char *text, std::int32_t unit) {
    long long value = static_cast<long long>(ReadNumber(text)) * unit;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

bool IsDisplayNumber(const char *text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// The identity of an option file, to notice a file that names itself: its full path name.
// (Another name of the same file, through a link, still ends at the nesting limit.)
using OptionFileId = std::string;
using OptionFileChain = std::vector<OptionFileId>;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the file into one block of its words, each ended by a zero byte. Returns the block
// (null when the file has no words) and the words' offsets in it.
char *ReadOptionFile(const char *name, OptionFileId &id, std::vector<std::size_t> &words) {
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr) {
        ReportFatalServerError("Can't open option file %s\n", name);
    }
    WIN32_FILE_ATTRIBUTE_DATA status;
    char fullName[MAX_PATH];
    DWORD fullLength = GetFullPathNameA(name, sizeof fullName, fullName, nullptr);
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &status) ||
        (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || status.nFileSizeHigh != 0 ||
        status.nFileSizeLow > 0x7FFFFFFE || fullLength == 0 || fullLength >= sizeof fullName) {
        std::fclose(file);
        ReportFatalServerError("Error reading option file %s\n", name);
    }
    id.assign(fullName, fullLength);
    long size = static_cast<long>(status.nFileSizeLow);
    auto *buffer = static_cast<char *>(ServerAlloc(size + 1));
    if (buffer == nullptr) {
        std::fclose(file);
        ReportFatalServerError("Out of Memory\n");
    }
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    if (got != static_cast<std::size_t>(size)) {
        ServerFree(buffer);
        ReportFatalServerError("Error reading option file %s\n", name);
    }
    buffer[size] = '\0';

    // Words are copied down in place; the copy never overtakes the reading position.
    std::size_t out = 0;
    for (long in = 0; in < size;) {
        if (IsSpace(buffer[in])) {
            ++in;
            continue;
        }
        if (buffer[in] == '#') {
            while (in < size && buffer[in] != '\n') {
                ++in;
            }
            continue;
        }
        words.push_back(out);
        while (in < size && !IsSpace(buffer[in])) {
            buffer[out++] = buffer[in++];
        }
        // Step over the separator first: the terminator may land where it was.
        if (in < size) {
            ++in;
        }
        buffer[out++] = '\0';
    }
    if (words.empty()) {
        ServerFree(buffer);
        return nullptr;
    }
    auto *shrunk = static_cast<char *>(ServerRealloc(buffer, static_cast<long>(out)));
    if (shrunk == nullptr) {
        ServerFree(buffer);
        ReportFatalServerError("Out of memory reallocing option buf\n");
    }
    return shrunk;
}

} // namespace

void ExpandConfigArguments(int &argc, char **&argv) {
    // For every word of the vector, the option files it came from (outermost first).
    std::vector<OptionFileChain> origin(static_cast<std::size_t>(argc));
    bool ownVector = false;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-config") != 0 || i + 1 >= argc) {
            continue;
        }
        const char *name = argv[i + 1];
        OptionFileId id;
        std::vector<std::size_t> offsets;
        char *block = ReadOptionFile(name, id, offsets);
        const OptionFileChain &chain = origin[static_cast<std::size_t>(i)];
        for (const OptionFileId &outer : chain) {
            if (outer == id) {
                ServerFree(block);
                ReportFatalServerError("Option file %s names itself through -config\n", name);
            }
        }
        if (chain.size() >= kMaxOptionFileNesting) {
            ServerFree(block);
            ReportFatalServerError("Option files nested more than %d deep at %s\n",
                                   static_cast<int>(kMaxOptionFileNesting), name);
        }
        OptionFileChain inner = chain;
        inner.push_back(id);

        int words = static_cast<int>(offsets.size());
        int count = argc + words - 2;
        auto *vector = static_cast<char **>(
            ServerAlloc(static_cast<long>(sizeof(char *)) * (static_cast<long>(count) + 1)));
        if (vector == nullptr) {
            ServerFree(block);
            ReportFatalServerError("Out of Memory\n");
        }
        std::vector<OptionFileChain> newOrigin;
        newOrigin.reserve(static_cast<std::size_t>(count));
        int n = 0;
        for (int k = 0; k < i; ++k) {
            vector[n++] = argv[k];
            newOrigin.push_back(origin[static_cast<std::size_t>(k)]);
        }
        for (std::size_t offset : offsets) {
            vector[n++] = block + offset;
            newOrigin.push_back(inner);
        }
        for (int k = i + 2; k < argc; ++k) {
            vector[n++] = argv[k];
            newOrigin.push_back(origin[static_cast<std::size_t>(k)]);
        }
        vector[n] = nullptr;

        if (ownVector) {
            ServerFree(argv);
        }
        // The blocks of words stay for the process's life: the vector points into them. Each
        // is also kept here, as a file whose words are all further "-config" pairs ends up
        // with no word left in the vector.
        static auto *blocks = new std::vector<char *>;
        if (block != nullptr) {
            blocks->push_back(block);
        }
        argv = vector;
        argc = count;
        ownVector = true;
        origin = std::move(newOrigin);
        --i; // look at the first word of the file next
    }
}

void ParseArgumentsWithConfig(int argc, char **argv) {
    std::snprintf(displayFromConfiguration, sizeof displayFromConfiguration, "%d",
                  GetPondInt(CFG_DISPLAY_NUMBER));
    display = displayFromConfiguration;
    ServerArgc = argc;
    ServerArgv = argv;
    ParseServerArguments(argc, argv);
}

namespace {

// The value word of the option at i, or null (after the usage text) when there is none.
const char *OptionValue(int argc, char **argv, int &i) {
    if (i + 1 < argc) {
        return argv[++i];
    }
    PrintUsage();
    return nullptr;
}

// The options matched before the keyboard extension's parser, in table order. True when
// the word at i was one of them (i then indexes the last word it used).
bool ParseFirstOptions(int argc, char **argv, int &i) {
    const char *word = argv[i];
    const char *value = nullptr;
    if (std::strcmp(word, "-a") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultPointerControl.num = ReadNumber(value);
            defaultPointerControl.den = 1;
        }
    } else if (std::strcmp(word, "-ac") == 0) {
        defeatAccessControl = true;
    } else if (std::strcmp(word, "-audit") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            AuditTrailLevel = ReadNumber(value);
        }
    } else if (std::strcmp(word, "-auth") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            SetAuthorizationFile(value);
        }
    } else if (std::strcmp(word, "bc") == 0) {
        bugCompatibility = true;
    } else if (std::strcmp(word, "-bs") == 0) {
        disableBackingStore = true;
    } else if (std::strcmp(word, "c") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultKeyboardControl.click = ReadNumber(value);
        }
    } else if (std::strcmp(word, "-c") == 0) {
        defaultKeyboardControl.click = 0;
    } else if (std::strcmp(word, "-cc") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultColorVisualClass = ReadNumber(value);
        }
    } else if (std::strcmp(word, "-co") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            rgbPath = value;
        }
    } else if (std::strcmp(word, "-core") == 0) {
        CoreDump = true;
    } else if (std::strcmp(word, "-dpi") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            monitorResolution = ReadNumber(value);
        }
    } else if (std::strcmp(word, "-deferglyphs") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr &&
            !xfont2_parse_glyph_caching_mode(const_cast<char *>(value))) {
            PrintUsage();
        }
    } else if (std::strcmp(word, "-f") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultKeyboardControl.bell = ReadNumber(value);
        }
    } else if (std::strcmp(word, "-fc") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultCursorFont = value;
        }
    } else if (std::strcmp(word, "-fn") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultTextFont = value;
        }
    } else if (std::strcmp(word, "-fp") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultFontPath = value;
            defaultFontPathGiven = true;
        }
    } else if (std::strcmp(word, "-help") == 0) {
        PrintUsage();
        std::exit(0);
    } else {
        return false;
    }
    return true;
}

// The options matched after the keyboard extension's parser. Sets stop for "-I".
bool ParseLaterOptions(int argc, char **argv, int &i, bool &stop) {
    const char *word = argv[i];
    const char *value = nullptr;
    if (std::strcmp(word, "-logo") == 0) {
        logoScreenSaver = true;
    } else if (std::strcmp(word, "nologo") == 0) {
        logoScreenSaver = false;
    } else if (std::strcmp(word, "-p") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultScreenSaverInterval = ReadDuration(value, kMillisecondsPerMinute);
        }
    } else if (std::strcmp(word, "-pn") == 0) {
        PartialNetwork = true;
    } else if (std::strcmp(word, "r") == 0) {
        defaultKeyboardControl.autoRepeat = true;
    } else if (std::strcmp(word, "-r") == 0) {
        defaultKeyboardControl.autoRepeat = false;
    } else if (std::strcmp(word, "-s") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultScreenSaverTime = ReadDuration(value, kMillisecondsPerMinute);
        }
    } else if (std::strcmp(word, "-su") == 0) {
        disableSaveUnders = true;
    } else if (std::strcmp(word, "-t") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            defaultPointerControl.threshold = ReadNumber(value);
        }
    } else if (std::strcmp(word, "-terminate") == 0) {
        TerminateAtReset = true;
    } else if (std::strcmp(word, "-to") == 0) {
        if ((value = OptionValue(argc, argv, i)) != nullptr) {
            ConnectionTimeOut = static_cast<std::uint32_t>(
                std::max(0, ReadDuration(value, kMillisecondsPerSecond)));
        }
    } else if (std::strcmp(word, "-tst") == 0) {
        noTestExtensions = true;
    } else if (std::strcmp(word, "v") == 0) {
        defaultScreenSaverBlanking = 1;
    } else if (std::strcmp(word, "-v") == 0) {
        defaultScreenSaverBlanking = 0;
    } else if (std::strcmp(word, "-wm") == 0) {
        DefaultBackingStore = 1; // WhenMapped
    } else if (std::strcmp(word, "-x") == 0) {
        // Extensions are built in; the name is skipped.
        (void)OptionValue(argc, argv, i);
    } else if (std::strcmp(word, "-I") == 0) {
        stop = true;
    } else if (std::strncmp(word, "tty", 3) == 0) {
        serverTerminalName = word;
    } else {
        return false;
    }
    return true;
}

int NoArgument(int, char **, int) {
    return 0;
}

void NoUsage() {
}

} // namespace

constinit ArgumentHooks argumentHooks = {NoArgument, NoUsage, NoArgument, NoUsage};

void ParseServerArguments(int argc, char **argv) {
    defaultKeyboardControl.autoRepeat = true;
    for (int i = 1; i < argc; ++i) {
        int used = argumentHooks.processDeviceArgument(argc, argv, i);
        if (used > 0) {
            i += used - 1;
            continue;
        }
        // The display number becomes part of file names: digits only.
        if (argv[i][0] == ':' && IsDisplayNumber(argv[i] + 1)) {
            display = argv[i] + 1;
            continue;
        }
        if (ParseFirstOptions(argc, argv, i)) {
            continue;
        }
        used = argumentHooks.parseXkbArgument(argc, argv, i);
        if (used > 0) {
            i += used - 1;
            continue;
        }
        if (used < 0) {
            PrintUsage();
            continue;
        }
        bool stop = false;
        if (ParseLaterOptions(argc, argv, i, stop)) {
            if (stop) {
                return;
            }
            continue;
        }
        int next = ParseXdmcpArgument(argc, argv, i);
        if (next == i) {
            // Name the word first: the usage text alone leaves the user to find it.
            bool mirrored = SetLogMirror(true);
            LogPrintf("unrecognised option: %s\n", argv[i]);
            SetLogMirror(mirrored);
            PrintUsage();
            std::exit(1);
        }
        i = next - 1;
    }
}

void PrintUsage() {
    static const char *const kLines[] = {
        "use: X [:<display>] [option]\n",
        "-a #                   mouse acceleration (pixels)\n",
        "-ac                    disable access control restrictions\n",
        "-audit int             set audit trail level\n",
        "-auth file             select authorization file\n",
        "bc                     enable bug compatibility\n",
        "-bs                    disable any backing store support\n",
        "-c                     turns off key-click\n",
        "c #                    key-click volume (0-100)\n",
        "-cc int                default color visual class\n",
        "-co file               color database file\n",
        "-config file           read options from file\n",
        "-core                  generate core dump on fatal error\n",
        "-dpi int               screen resolution in dots per inch\n",
        "-deferglyphs [none|all|16] defer loading of [no|all|16-bit] glyphs\n",
        "-f #                   bell base (0-100)\n",
        "-fc string             cursor font\n",
        "-fn string             default font name\n",
        "-fp string             default font path\n",
        "-help                  prints message with these options\n",
        "-I                     ignore all remaining arguments\n",
        "-logo                  enable logo in screen saver\n",
        "nologo                 disable logo in screen saver\n",
        "-p #                   screen-saver pattern duration (minutes)\n",
        "-pn                    accept failure to listen on all ports\n",
        "-r                     turns off auto-repeat\n",
        "r                      turns on auto-repeat \n",
        "-s #                   screen-saver timeout (minutes)\n",
        "-su                    disable any save under support\n",
        "-t #                   mouse threshold (pixels)\n",
        "-terminate             terminate at server reset\n",
        "-to #                  connection time out\n",
        "-tst                   disable testing extensions\n",
        "ttyxx                  server started from init on /dev/ttyxx\n",
        "v                      video blanking for screen-saver\n",
        "-v                     screen-saver without video blanking\n",
        "-wm                    WhenMapped default backing-store\n",
        "-x string              loads named extension at init time \n",
    };
    // Whoever ran the server with a bad option must see the text on the terminal too.
    bool mirrored = SetLogMirror(true);
    for (const char *line : kLines) {
        LogPrintf("%s", line);
    }
    PrintXdmcpUsage();
    argumentHooks.printXkbUsage();
    argumentHooks.printDeviceUsage();
    SetLogMirror(mirrored);
}

int BuildFontServerHostAuth(char **authorizations, int *authlen, void *client) {
    static char record[1024];
    static int recordSize = 0;
    if (recordSize == 0) {
        static const char kProtocol[] = "hp-hostname-1";
        constexpr std::size_t kHeader = 4 + sizeof kProtocol;

        char host[1024];
        if (gethostname(host, sizeof host) != 0) {
            host[0] = '\0';
        }
        host[sizeof host - 1] = '\0';
        const char *name = host;
        if (hostent *resolved = gethostbyname(host);
            resolved != nullptr && resolved->h_name != nullptr) {
            name = resolved->h_name;
        }
        // The resolver's answer is outside input: cut it to what the block holds.
        std::size_t length = std::strlen(name);
        if (kHeader + length + 1 > sizeof record) {
            length = sizeof record - kHeader - 1;
        }
        std::size_t hostSize = length + 1;
        record[0] = static_cast<char>((sizeof kProtocol >> 8) & 0xFF);
        record[1] = static_cast<char>(sizeof kProtocol & 0xFF);
        record[2] = static_cast<char>((hostSize >> 8) & 0xFF);
        record[3] = static_cast<char>(hostSize & 0xFF);
        std::memcpy(record + 4, kProtocol, sizeof kProtocol);
        std::memcpy(record + kHeader, name, length);
        record[kHeader + length] = '\0';
        recordSize = static_cast<int>(kHeader + hostSize);
    }
    *authorizations = record;
    *authlen = recordSize;
    return 1;
}
