// The control socket's pixel verb: the colours of a rectangle of the virtual screen, for tests
// that check what was drawn.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/testing/control_socket.h"
#include "platform/testing/display.h"
#include "platform/testing/screen_picture.h"

namespace platform::testing {

namespace {

// At most this many pixels per command.
constexpr long kMaxPixels = 1 << 16;

bool ParseInt(const std::string &text, long *value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    char *end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

void Pixels(const std::vector<std::string> &args, ControlReply &reply) {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    if (args.size() != 4 || !ParseInt(args[0], &x) || !ParseInt(args[1], &y) ||
        !ParseInt(args[2], &width) || !ParseInt(args[3], &height) || width <= 0 ||
        height <= 0 || width * height > kMaxPixels) {
        reply.error = "usage: pixels x y width height (at most 65536 pixels)";
        return;
    }
    for (long row = 0; row < height; ++row) {
        std::string line;
        for (long column = 0; column < width; ++column) {
            COLORREF c = ScreenPixel(static_cast<int>(x + column), static_cast<int>(y + row));
            char text[8];
            if (c == CLR_INVALID) {
                std::snprintf(text, sizeof text, "------");
            } else {
                std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(c), GetGValue(c),
                              GetBValue(c));
            }
            if (!line.empty()) {
                line += ' ';
            }
            line += text;
        }
        reply.lines.push_back(line);
    }
}

// dib-transfers [forget]: the DIB transfers made, one a line; "forget" clears the list.
void Transfers(const std::vector<std::string> &args, ControlReply &reply) {
    if (args.size() > 1 || (args.size() == 1 && args[0] != "forget")) {
        reply.error = "usage: dib-transfers [forget]";
        return;
    }
    if (args.empty()) {
        reply.lines = DibTransfers();
    } else {
        ForgetDibTransfers();
    }
}

} // namespace

void RegisterPixelVerbs() {
    RegisterControlVerb({"dib-transfers",
                         "dib-transfers [forget]: the DIB transfers made (call, first scan line, "
                         "lines, bytes), or forget them",
                         Transfers});
    RegisterControlVerb({"pixels",
                         "pixels x y width height: screen colours as rrggbb, one row a line",
                         Pixels});
}

} // namespace platform::testing
