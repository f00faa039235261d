// ListComponents: which keymap components the XKB data directory offers. A kind's listing comes
// from its prepared "<kind>.dir" file when the pattern is "*", else from the keymap compiler in
// listing mode, started directly with the pattern as one argument and its standard output in a
// private file that is removed after reading. Patterns are reduced to the legal characters and
// one beginning with "/" lists nothing, so a listing never leaves the data directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "os/log.h"
#include "xkb/keymap/compiler.h"
#include "xkb/init.h"
#include "xkb/protocol/kbd_by_name.h"
#include "wire/xkb.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"

using namespace xkb_io;

namespace {

constexpr std::size_t kPathLimit = 1024;
constexpr const char *kKindDirectories[XKB_COMPONENT_KINDS] = {"keymap", "keycodes", "types",
                                                               "compat", "symbols",  "geometry"};

bool Letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool LegalPatternCharacter(unsigned char c, bool expression) {
    if (Letter(c) || (c >= '0' && c <= '9')) {
        return true;
    }
    if (std::strchr("()*-/?_", c) != nullptr && c != '\0') {
        return true;
    }
    if (c >= 0xc0 && c != 0xd7 && c != 0xf7) {
        return true;
    }
    // ':' names the group a layout goes to ("pc+us+de:2"), as the rules give it for every
    // keyboard of more than one layout; the keymap compiler reads it.
    return expression && (c == '%' || c == '+' || c == '|' || c == ':');
}

// The name of a listing line's text: up to and including its first ")", else the leading run of
// letters, digits, "_" and "-".
std::size_t NameLength(const char *text) {
    if (const char *close = std::strchr(text, ')'); close != nullptr) {
        return static_cast<std::size_t>(close - text) + 1;
    }
    std::size_t n = 0;
    while (Letter(text[n]) || (text[n] >= '0' && text[n] <= '9') || text[n] == '_' ||
           text[n] == '-') {
        ++n;
    }
    return n;
}

bool Space(char c) {
    return c == ' ' || c == '\t';
}

// Eight flag characters: a letter sets the bit, "-" clears it.
bool ReadFlags(const char *text, unsigned shift, unsigned *flags) {
    for (unsigned i = 0; i < 8; ++i) {
        if (Letter(static_cast<unsigned char>(text[i]))) {
            *flags |= 1u << (shift + i);
        } else if (text[i] != '-') {
            return false;
        }
    }
    return true;
}

int XkbAddListEntry(XkbComponentList *list, int kind, unsigned flags, const char *text,
                    ClientPtr client) {
    if (list->nTotal >= list->maxRtrn) {
        ++list->nTotal;
        return Success;
    }
    const std::size_t length = std::min<std::size_t>(NameLength(text), 0xffff);
    const std::size_t entry = sizeof(wire::xkb::Listing) + ((length + 1) & ~std::size_t{1});
    if (list->szPool - list->nPool < entry) {
        const std::size_t grow = entry > 1024 ? ((entry * 2 + 3) & ~std::size_t{3}) : 1024;
        auto *pool = static_cast<std::uint8_t *>(
            ServerRealloc(list->pool, static_cast<long>(list->szPool + grow)));
        if (pool == nullptr) {
            return BadAlloc;
        }
        list->pool = pool;
        list->szPool += grow;
    }
    wire::xkb::Listing header{static_cast<std::uint16_t>(flags), static_cast<std::uint16_t>(length)};
    if (client->swapped) {
        Swap(&header.flags);
        Swap(&header.length);
    }
    std::uint8_t *at = list->pool + list->nPool;
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + sizeof header, text, length);
    std::memset(at + sizeof header + length, 0, entry - sizeof header - length);
    list->nPool += entry;
    ++list->nFound[kind];
    ++list->nTotal;
    return Success;
}

// Parses the listing lines of an open file.
int ReadListing(std::FILE *file, XkbComponentList *list, int kind, ClientPtr client) {
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (line[0] == '#' || std::strncmp(line, "Warning:", 8) == 0 ||
            std::strncmp(line, "        ", 8) == 0 || line[0] == '\n' || line[0] == '\0') {
            continue;
        }
        line[std::strcspn(line, "\r\n")] = '\0';
        unsigned flags = 0;
        if (std::strlen(line) < 18 || !ReadFlags(line, 0, &flags) || !Space(line[8]) ||
            !ReadFlags(line + 9, 8, &flags) || !Space(line[17])) {
            return BadImplementation;
        }
        const char *name = line + 17;
        while (Space(*name)) {
            ++name;
        }
        if (const int status = XkbAddListEntry(list, kind, flags, name, client);
            status != Success) {
            return status;
        }
    }
    return Success;
}

} // namespace

char *XkbReadComponentPattern(BoundedReader &in, bool expression, bool *tooShort, int *status) {
    const std::uint8_t *length = in.Take(1);
    const std::uint8_t *text = length != nullptr ? in.Take(*length) : nullptr;
    if (text == nullptr) {
        *tooShort = true;
        return nullptr;
    }
    std::string kept;
    for (unsigned i = 0; i < *length; ++i) {
        if (LegalPatternCharacter(text[i], expression)) {
            kept += static_cast<char>(text[i]);
        }
    }
    if (kept.empty()) {
        return nullptr;
    }
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(kept.size()) + 1));
    if (copy == nullptr) {
        *status = BadAlloc;
        return nullptr;
    }
    std::memcpy(copy, kept.c_str(), kept.size() + 1);
    return copy;
}

int XkbListComponentKind(InputDevice *, int kind, XkbComponentList *list, ClientPtr client) {
    const char *pattern = list->pattern[kind];
    if (pattern == nullptr || pattern[0] == '\0' || pattern[0] == '/') {
        return Success;
    }
    const std::string text = pattern;
    if (const std::size_t open = text.rfind('('); open != std::string::npos) {
        const std::size_t close = text.find(')', open);
        if (close == std::string::npos || close + 1 != text.size()) {
            return Success;
        }
    }
    const std::string base = XkbBaseDirectory();
    const char *directory = kKindDirectories[kind];
    if (base.size() + std::strlen(directory) + 6 > kPathLimit) {
        return BadImplementation;
    }
    std::FILE *file = nullptr;
    std::string listingPath;
    if (text == "*") {
        file = std::fopen((base + "/" + directory + ".dir").c_str(), "r");
    }
    if (file == nullptr) {
        if (XkbPrivateDirectory().empty()) {
            return BadImplementation;
        }
        // The pattern is one argument of its own: no command interpreter sees it.
        const std::vector<std::string> arguments = {
            "-R" + base + "/" + directory,
            "-w",
            std::to_string(XkbCompilerWarningLevel(XkbDebugFlags)),
            "-l",
            "-vlfhpR",
            text};
        listingPath = XkbPrivateFileName("listing", ".txt");
        if (XkbRunCompilerTo(arguments, nullptr, listingPath.c_str())) {
            file = std::fopen(listingPath.c_str(), "r");
        }
    }
    if (file == nullptr) {
        if (!listingPath.empty()) {
            std::remove(listingPath.c_str());
        }
        return BadImplementation;
    }
    list->nFound[kind] = 0;
    const int status = ReadListing(file, list, kind, client);
    std::fclose(file);
    if (!listingPath.empty()) {
        std::remove(listingPath.c_str());
    }
    return status;
}

int XkbListComponents(InputDevice *device, XkbComponentList *list, ClientPtr client) {
    for (int kind = 0; kind < XKB_COMPONENT_KINDS; ++kind) {
        if (const int status = XkbListComponentKind(device, kind, list, client);
            status != Success) {
            return status;
        }
    }
    return Success;
}

void XkbFreeComponentList(XkbComponentList *list) {
    ServerFree(list->pool);
    list->pool = nullptr;
    for (char *&pattern : list->pattern) {
        ServerFree(pattern);
        pattern = nullptr;
    }
}

int ReadComponentPatterns(ClientPtr client, BoundedReader &in, bool expression,
                          char *(&patterns)[XKB_COMPONENT_KINDS]) {
    bool tooShort = false;
    int status = Success;
    for (char *&pattern : patterns) {
        pattern = XkbReadComponentPattern(in, expression, &tooShort, &status);
        if (tooShort) {
            return BadLength;
        }
    }
    if (status != Success) {
        return status;
    }
    // What was read, padded to 4, must be the whole request.
    if (in.Left() >= 4) {
        return BadLength;
    }
    (void)client;
    return Success;
}

int ProcXkbListComponents(ClientPtr client) {
    wire::xkb::ListComponentsRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &req, &device);
        status != Success) {
        return status;
    }
    XkbComponentList list{};
    list.maxRtrn = req.maxNames;
    BoundedReader in = VariablePart<wire::xkb::ListComponentsRequest>(client);
    int status = ReadComponentPatterns(client, in, false, list.pattern);
    if (status == Success) {
        status = XkbListComponents(device, &list, client);
    }
    if (status != Success) {
        XkbFreeComponentList(&list);
        return status;
    }
    wire::xkb::ListComponentsReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    const std::size_t padded = (list.nPool + 3) & ~std::size_t{3};
    reply.length = static_cast<std::uint32_t>(padded / 4);
    reply.nKeymaps = static_cast<std::uint16_t>(list.nFound[0]);
    reply.nKeycodes = static_cast<std::uint16_t>(list.nFound[1]);
    reply.nTypes = static_cast<std::uint16_t>(list.nFound[2]);
    reply.nCompatMaps = static_cast<std::uint16_t>(list.nFound[3]);
    reply.nSymbols = static_cast<std::uint16_t>(list.nFound[4]);
    reply.nGeometries = static_cast<std::uint16_t>(list.nFound[5]);
    reply.extra = static_cast<std::uint16_t>(
        list.nTotal > list.maxRtrn ? std::min(list.nTotal - list.maxRtrn, 0xffffu) : 0);
    WriteFixedReply(client, &reply);
    if (padded != 0) {
        // The pool has room for the padding: it grows in steps of multiples of 4.
        std::memset(list.pool + list.nPool, 0, padded - list.nPool);
        WriteReply(client, list.pool, padded);
    }
    XkbFreeComponentList(&list);
    return client->noClientException;
}

int SProcXkbListComponents(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::ListComponentsRequest, ProcXkbListComponents, FixedPart::kAtLeast>(client);
}
