// Test helpers around Debian's libjpeg tools (cjpeg, djpeg): a private temporary folder, the
// tools run by argument vector, PGM/PPM files, and generated test images.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/xie/codecs/jpeg_test_support.h"

extern char **environ;

namespace jpegtest {

// A folder of its own (mode 0700) under TMPDIR, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/jpegtest.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) {
            path_ = buffer.data();
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    bool Ok() const { return !path_.empty(); }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::vector<std::uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool WriteFile(const std::string &path, const std::vector<std::uint8_t> &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

// Runs a program found on PATH with argv (never through a shell); its standard error goes to
// errorFile. Returns the exit status, or -1 when it could not run.
inline int RunTool(const std::vector<std::string> &argv, const std::string &errorFile) {
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Writes a PGM (one plane) or PPM (three planes, interleaved).
inline bool WritePnm(const std::string &path, const Image &image) {
    bool colour = image.Components() == 3;
    std::string header = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(image.width) +
                         " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> data(header.begin(), header.end());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < image.Components(); ++c) {
                data.push_back(image.At(c, x, y));
            }
        }
    }
    return WriteFile(path, data);
}

// Reads a binary PGM or PPM with maxval 255; an empty image when it is not one.
inline Image ReadPnm(const std::string &path) {
    std::vector<std::uint8_t> data = ReadFile(path);
    std::size_t pos = 0;
    auto token = [&]() {
        std::string word;
        while (pos < data.size()) {
            char ch = static_cast<char>(data[pos]);
            if (ch == '#') {
                while (pos < data.size() && data[pos] != '\n') {
                    ++pos;
                }
            } else if (std::isspace(static_cast<unsigned char>(ch))) {
                if (!word.empty()) {
                    break;
                }
                ++pos;
            } else {
                word += ch;
                ++pos;
            }
        }
        return word;
    };
    std::string magic = token();
    if (magic != "P5" && magic != "P6") {
        return {};
    }
    int components = magic == "P6" ? 3 : 1;
    auto width = static_cast<std::uint32_t>(std::stoul(token()));
    auto height = static_cast<std::uint32_t>(std::stoul(token()));
    if (token() != "255") {
        return {};
    }
    ++pos; // the single whitespace byte before the samples
    Image image = Image::Make(width, height, components);
    if (data.size() - pos < std::size_t(width) * height * std::size_t(components)) {
        return {};
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                image.At(c, x, y) = data[pos++];
            }
        }
    }
    return image;
}

// An image whose sample of component c at (x, y) is sample(c, x, y).
template <typename Sample>
Image MakeImage(std::uint32_t width, std::uint32_t height, int components, Sample sample) {
    Image image = Image::Make(width, height, components);
    for (int c = 0; c < components; ++c) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                image.At(c, x, y) = sample(c, x, y);
            }
        }
    }
    return image;
}

// A smooth image with detail at several scales: what the codec is made for.
inline Image MakeScene(std::uint32_t width, std::uint32_t height, int components) {
    return MakeImage(width, height, components, [](int c, std::uint32_t x, std::uint32_t y) {
        double value = 128 + 60 * std::sin(0.11 * x + 0.7 * c) +
                       40 * std::cos(0.07 * y * (c + 1)) + 20 * std::sin(0.5 * (x + y) + c);
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    });
}

inline Image MakeGradient(std::uint32_t width, std::uint32_t height, int components) {
    return MakeImage(width, height, components, [&](int c, std::uint32_t x, std::uint32_t y) {
        std::uint32_t value = (x * 255 / std::max(1u, width - 1) * (c + 1) +
                               y * 255 / std::max(1u, height - 1)) /
                              std::uint32_t(c + 2);
        return static_cast<std::uint8_t>(value);
    });
}

// The seed of the noise images of this run: JPEG_TEST_SEED when set, else a fresh one. It is
// printed once so that a failing run can be repeated.
inline std::uint32_t TestSeed() {
    static const std::uint32_t seed = [] {
        const char *given = std::getenv("JPEG_TEST_SEED");
        std::uint32_t value = given != nullptr
                                  ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 0))
                                  : std::random_device{}();
        std::printf("JPEG noise images use seed %u (JPEG_TEST_SEED=%u repeats it)\n", value, value);
        return value;
    }();
    return seed;
}

inline Image MakeNoise(std::uint32_t width, std::uint32_t height, int components,
                       std::uint32_t seed) {
    Image image = Image::Make(width, height, components);
    std::mt19937 random(seed);
    for (auto &plane : image.planes) {
        for (std::uint8_t &sample : plane) {
            sample = static_cast<std::uint8_t>(random() & 0xFF);
        }
    }
    return image;
}

// The largest difference between two planes of equal size (256 when the sizes differ).
inline int MaxDifference(const Image &a, int planeA, const Image &b, int planeB) {
    const auto &pa = a.planes[std::size_t(planeA)];
    const auto &pb = b.planes[std::size_t(planeB)];
    if (pa.size() != pb.size()) {
        return 256;
    }
    int worst = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    }
    return worst;
}

inline double Psnr(const Image &a, int planeA, const Image &b, int planeB) {
    const auto &pa = a.planes[std::size_t(planeA)];
    const auto &pb = b.planes[std::size_t(planeB)];
    double sum = 0;
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        double d = double(pa[i]) - double(pb[i]);
        sum += d * d;
    }
    double mse = sum / double(std::max<std::size_t>(1, pa.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// YCbCr to RGB as JFIF defines it, rounded.
inline Image YccToRgb(const Image &ycc) {
    Image rgb = Image::Make(ycc.width, ycc.height, 3);
    for (std::uint32_t y = 0; y < ycc.height; ++y) {
        for (std::uint32_t x = 0; x < ycc.width; ++x) {
            double lum = ycc.At(0, x, y);
            double cb = ycc.At(1, x, y) - 128.0;
            double cr = ycc.At(2, x, y) - 128.0;
            double out[3] = {lum + 1.402 * cr, lum - 0.344136 * cb - 0.714136 * cr,
                             lum + 1.772 * cb};
            for (int c = 0; c < 3; ++c) {
                rgb.At(c, x, y) =
                    static_cast<std::uint8_t>(std::clamp(std::lround(out[c]), 0L, 255L));
            }
        }
    }
    return rgb;
}

} // namespace jpegtest
