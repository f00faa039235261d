// Screen pictures: the screen surface, or a window's part of it, encoded by libpng.
#include "platform/testing/screen_picture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/user/window_model.h"
#include "platform/testing/control_socket.h"

namespace platform::testing {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {
}

std::uint32_t PixelAt(const Surface &surface, int x, int y) {
    return platform::SurfacePixel(surface, x, y);
}

} // namespace

std::vector<std::uint8_t> ScreenPicturePng(HWND hwnd) {
    std::vector<std::uint8_t> out;
    Surface &screen = ScreenSurface();
    RECT area = {0, 0, screen.width, screen.height};
    if (hwnd != nullptr && hwnd != GetDesktopWindow()) {
        if (!IsWindow(hwnd)) {
            return out;
        }
        // The window's rectangle as far as it is on the screen.
        RECT box = WindowScreenRect(hwnd);
        if (!IntersectRects(box, area, area)) {
            return out;
        }
    }
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return out;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            COLORREF colour = PixelColour(PixelAt(screen, x, y), screen.format);
            std::size_t i = static_cast<std::size_t>(x - area.left) * 3;
            row[i] = GetRValue(colour);
            row[i + 1] = GetGValue(colour);
            row[i + 2] = GetBValue(colour);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool SaveScreenPicture(HWND hwnd, const char *path) {
    std::vector<std::uint8_t> picture = ScreenPicturePng(hwnd);
    if (picture.empty() || path == nullptr) {
        return false;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("platform: screen picture");
        return false;
    }
    std::size_t done = 0;
    while (done < picture.size()) {
        ssize_t n = write(fd, picture.data() + done, picture.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

COLORREF ScreenPixel(int x, int y) {
    Surface &screen = ScreenSurface();
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) {
        return CLR_INVALID;
    }
    return PixelColour(PixelAt(screen, x, y), screen.format);
}

namespace {

// Standard base64, 76 characters a line.
std::vector<std::string> Base64Lines(const std::vector<std::uint8_t> &bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t{bytes[i]} << 16;
        std::size_t left = bytes.size() - i;
        if (left > 1) {
            chunk |= std::uint32_t{bytes[i + 1]} << 8;
        }
        if (left > 2) {
            chunk |= bytes[i + 2];
        }
        text += kDigits[(chunk >> 18) & 63];
        text += kDigits[(chunk >> 12) & 63];
        text += left > 1 ? kDigits[(chunk >> 6) & 63] : '=';
        text += left > 2 ? kDigits[chunk & 63] : '=';
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size(); i += 76) {
        lines.push_back(text.substr(i, 76));
    }
    return lines;
}

// picture [window]: the screen, or one window's rectangle, as base64 PNG lines.
void Picture(const std::vector<std::string> &args, ControlReply &reply) {
    if (args.size() > 1) {
        reply.error = "wrong number of arguments";
        return;
    }
    HWND hwnd = nullptr;
    if (args.size() == 1) {
        char *end = nullptr;
        unsigned long long value = std::strtoull(args[0].c_str(), &end, 0);
        hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
        if (end == nullptr || *end != '\0' || value == 0 || !IsWindow(hwnd)) {
            reply.error = "no such window";
            return;
        }
    }
    std::vector<std::uint8_t> png = ScreenPicturePng(hwnd);
    if (png.empty()) {
        reply.error = "no picture";
        return;
    }
    reply.lines = Base64Lines(png);
}

} // namespace

void RegisterPictureVerb() {
    RegisterControlVerb({"picture", "picture [window]: the screen or a window as base64 PNG",
                         Picture});
}

} // namespace platform::testing
