// The control socket's clipboard verbs: another program that sets and reads the clipboard.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/testing/clipboard.h"
#include "platform/testing/control_socket.h"
#include "platform/testing/verb_words.h"

namespace platform::testing {

namespace {

using namespace verbs;

// A format by number (decimal or 0x hex), by predefined name or by registered name.
UINT FormatOf(const std::string &word) {
    static const struct {
        const char *name;
        UINT format;
    } kNames[] = {{"text", CF_TEXT},   {"bitmap", CF_BITMAP}, {"sylk", CF_SYLK},
                  {"dif", CF_DIF},     {"tiff", CF_TIFF},     {"oemtext", CF_OEMTEXT},
                  {"dib", CF_DIB}};
    for (const auto &entry : kNames) {
        if (strcasecmp(word.c_str(), entry.name) == 0) {
            return entry.format;
        }
    }
    char *end = nullptr;
    unsigned long number = std::strtoul(word.c_str(), &end, 0);
    if (!word.empty() && end != nullptr && *end == '\0' && number > 0 && number <= 0xFFFF) {
        return static_cast<UINT>(number);
    }
    return RegisterClipboardFormatA(word.c_str());
}

std::string ToHex(const unsigned char *bytes, std::size_t count) {
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

// clipboard-set format hex [format hex...]: empties the clipboard and puts each block on it.
void Set(const Args &args, ControlReply &reply) {
    if (args.empty() || args.size() % 2 != 0) {
        reply.error = "wrong number of arguments";
        return;
    }
    std::vector<std::pair<UINT, std::string>> blocks;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        UINT format = FormatOf(args[i]);
        std::optional<std::string> bytes = FromHex(args[i + 1]);
        if (format == 0 || format == CF_BITMAP || !bytes) {
            reply.error = "bad format or data";
            return;
        }
        blocks.emplace_back(format, *bytes);
    }
    if (!OpenClipboard(nullptr)) {
        reply.error = "the clipboard is open";
        return;
    }
    EmptyClipboard();
    for (const auto &[format, bytes] : blocks) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (memory == nullptr) {
            continue;
        }
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        SetClipboardData(format, memory);
    }
    CloseClipboard();
}

void Empty(const Args &args, ControlReply &reply) {
    if (!args.empty()) {
        reply.error = "wrong number of arguments";
    } else if (!OpenClipboard(nullptr)) {
        reply.error = "the clipboard is open";
    } else {
        EmptyClipboard();
        CloseClipboard();
    }
}

// One line per format: number, name and size in bytes.
void List(const Args &args, ControlReply &reply) {
    if (!args.empty()) {
        reply.error = "wrong number of arguments";
        return;
    }
    if (!OpenClipboard(nullptr)) {
        reply.error = "the clipboard is open";
        return;
    }
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
        char name[256] = "-";
        if (GetClipboardFormatNameA(format, name, sizeof name) == 0) {
            std::strcpy(name, "-");
        }
        HANDLE data = GetClipboardData(format);
        const SIZE_T size = format == CF_BITMAP ? 0 : GlobalSize(data);
        reply.lines.push_back(std::to_string(format) + " " + name + " " + std::to_string(size));
    }
    CloseClipboard();
}

// The bytes of one format, in hex.
void Read(const Args &args, ControlReply &reply) {
    if (args.size() != 1) {
        reply.error = "wrong number of arguments";
        return;
    }
    const UINT format = FormatOf(args[0]);
    if (format == 0 || format == CF_BITMAP) {
        reply.error = "bad format";
        return;
    }
    if (!OpenClipboard(nullptr)) {
        reply.error = "the clipboard is open";
        return;
    }
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) {
        reply.error = "no such format";
    } else {
        const SIZE_T size = GlobalSize(data);
        const auto *bytes = static_cast<const unsigned char *>(GlobalLock(data));
        reply.lines.push_back(ToHex(bytes, size));
        GlobalUnlock(data);
    }
    CloseClipboard();
}

void Count(const Args &args, ControlReply &reply) {
    if (!args.empty()) {
        reply.error = "wrong number of arguments";
        return;
    }
    reply.lines.push_back(std::to_string(GetClipboardSequenceNumber()));
}

} // namespace

void RegisterClipboardVerbs() {
    static const ControlVerb verbs[] = {
        {"clipboard-set",
         "clipboard-set format hex [format hex...]: another program sets the clipboard", Set},
        {"clipboard-empty", "clipboard-empty: another program empties the clipboard", Empty},
        {"clipboard-list", "clipboard-list: format, name and size of each block", List},
        {"clipboard-read", "clipboard-read format: the block's bytes in hex", Read},
        {"clipboard-count", "clipboard-count: the clipboard's change count", Count},
    };
    for (const ControlVerb &verb : verbs) {
        RegisterControlVerb(verb);
    }
}

} // namespace platform::testing
