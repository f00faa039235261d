// The control socket's verbs of the optional libraries' doubles: input method compositions and
// the calls the libraries received.
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <imm.h>
#include <windows.h>

#include "platform/testing/control_socket.h"
#include "platform/testing/kernel.h"
#include "platform/testing/libraries.h"
#include "platform/testing/verb_words.h"

namespace platform::testing {

namespace {

using namespace verbs;

std::optional<unsigned long long> Number(const std::string &text, unsigned long long high) {
    if (text.empty() || text[0] == '-') {
        return std::nullopt;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value > high) {
        return std::nullopt;
    }
    return value;
}

// ime window hex [flags]: the input method composes the bytes (hex, "-" for none) on the
// window: WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION with the flags (default GCS_RESULTSTR)
// and WM_IME_ENDCOMPOSITION are posted to it.
void Ime(const Args &args, ControlReply &reply) {
    if (args.size() < 2 || args.size() > 3) {
        reply.error = "use: ime window hex [flags]";
        return;
    }
    auto window = Number(args[0], 0xFFFFFFFFull);
    auto text = FromHex(args[1]);
    auto flags = args.size() == 3 ? Number(args[2], 0xFFFFFFFFull)
                                  : std::optional<unsigned long long>(GCS_RESULTSTR);
    HWND hwnd = window ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*window)) : nullptr;
    if (!window || !text || !flags || !IsWindow(hwnd)) {
        reply.error = "use: ime window hex [flags]";
        return;
    }
    SetImeResult(*text);
    PostMessageA(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
    PostMessageA(hwnd, WM_IME_COMPOSITION, 0, static_cast<LPARAM>(*flags));
    PostMessageA(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
}

void Calls(const Args &args, ControlReply &reply) {
    if (args.size() != 1) {
        reply.error = "use: library-calls name";
        return;
    }
    reply.lines = LibraryCalls(args[0]);
}

// The programs asked to start (WinExec, ShellExecuteA), whether or not they existed: one line
// each, its words separated by tabs.
void Programs(const Args &args, ControlReply &reply) {
    if (!args.empty()) {
        reply.error = "use: programs";
        return;
    }
    for (const StartedProgram &program : StartedPrograms()) {
        std::string line;
        for (const std::string &word : program.words) {
            line += (line.empty() ? "" : "\t") + word;
        }
        reply.lines.push_back(line);
    }
}

} // namespace

void RegisterLibraryVerbs() {
    static const ControlVerb verbs[] = {
        {"ime", "ime window hex [flags]: the input method composes the bytes on the window",
         Ime},
        {"library-calls", "library-calls name: the calls an optional library's double got",
         Calls},
        {"programs", "programs: the programs asked to start, their words separated by tabs", Programs},
    };
    for (const ControlVerb &verb : verbs) {
        RegisterControlVerb(verb);
    }
}

} // namespace platform::testing
