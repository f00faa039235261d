// Converting X fonts into temporary Windows font files.
//
// The files go into a folder this server makes for itself (mode 0700, under the configured
// font folder, $TMPDIR or /tmp) and each is created exclusively, so no other user can place,
// swap or read a file the server then registers; the folder and what is left in it go away when
// the process ends.
#include "fonts/font_conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

#include "core/fonts/font_path.h"
#include "core/fonts/font_services.h"
#include "fonts/temporary_font_file.h"
#include "fonts/windows_font_data.h"
#include "fonts/windows_system_fonts.h"
#include "os/log.h"

namespace {

std::string folder;
std::uint16_t conversionCounter = 0;

void RemoveFolder() {
    if (folder.empty()) {
        return;
    }
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
    folder.clear();
}

// The folder setting with "\" as "/" and no trailing separator; empty when unset.
std::string ConfiguredFolder() {
    char setting[257] = {};
    if (GetPondString(CFG_FONT_TEMP_DIR, setting, sizeof setting) <= 0) {
        return {};
    }
    std::string path = setting;
    for (char &c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool MakeFolder() {
    if (!folder.empty()) {
        return true;
    }
    std::string base = ConfiguredFolder();
    if (base.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
    }
    std::string pattern = base + "/tessellanx-fonts-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        LogPrintf("Cannot create font temporary directory %s\n", base.c_str());
        return false;
    }
    folder = pattern;
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        cleanupRegistered = std::atexit(RemoveFolder) == 0;
    }
    return true;
}

// Creates the next font file exclusively; -1 (logged) when none can be made.
int CreateFontFile(std::string &path, std::string &source) {
    for (int attempt = 0; attempt < 65536; ++attempt) {
        source = "x" + std::to_string(conversionCounter++);
        path = folder + "/" + source + ".fon";
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    LogPrintf("Cannot create temporary font file %s\n", path.c_str());
    return -1;
}

bool WriteAll(int fd, const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const char *AtomName(long atom) {
    if (atom < 0 || atom > 0xFFFFFFFFL) {
        return nullptr;
    }
    return FontNameForAtom(static_cast<std::uint32_t>(atom));
}

// The glyph of a code: the one the font has, or (for a code without one) the default glyph the
// font library hands out in its place, or null.
const CharInfoRec *GlyphAt(FontRec *font, int row, int column) {
    unsigned char code[2] = {static_cast<unsigned char>(row), static_cast<unsigned char>(column)};
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    if (font->get_glyphs(font, 1, code, TwoD16Bit, &count, &glyph) != Successful || count != 1) {
        return nullptr;
    }
    return glyph;
}

HFONT CreateRowFont(const std::string &module, int row) {
    std::string face = module + "_" + std::to_string(row);
    LOGFONTA lf{};
    if (!FindWindowsFontByFace(face.c_str(), lf)) {
        return nullptr;
    }
    return CreateFontIndirectA(&lf);
}

} // namespace

const char *TemporaryFontFolder() {
    return folder.c_str();
}

int ConvertToWindowsFont(FontRec *font) {
    if (GetWindowsFontData(reinterpret_cast<LibraryFont *>(font)) != nullptr) {
        return Successful;
    }
    FontInfoRec info = font->info;
    if (info.firstRow > info.lastRow || info.firstCol > info.lastCol || info.lastRow > 255 ||
        info.lastCol > 255) {
        return BadFontFormat;
    }
    int rows = info.lastRow - info.firstRow + 1;
    int columns = info.lastCol - info.firstCol + 1;
    std::vector<const CharInfoRec *> glyphs(static_cast<std::size_t>(rows * columns), nullptr);
    std::vector<xCharInfo> ink;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            glyphs[static_cast<std::size_t>(r * columns + c)] =
                GlyphAt(font, info.firstRow + r, info.firstCol + c);
        }
    }
    if (info.inkMetrics) {
        ink.resize(glyphs.size());
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                unsigned char code[2] = {static_cast<unsigned char>(info.firstRow + r),
                                         static_cast<unsigned char>(info.firstCol + c)};
                unsigned long count = 0;
                xCharInfo *metrics = nullptr;
                if (font->get_metrics(font, 1, code, TwoD16Bit, &count, &metrics) ==
                        Successful &&
                    count == 1 && metrics != nullptr) {
                    ink[static_cast<std::size_t>(r * columns + c)] = *metrics;
                }
            }
        }
    }
    TemporaryFontSource source;
    source.info = &info;
    source.glyphs = glyphs;
    source.inkMetrics = ink;
    bool oneByte = info.firstRow == 0 && info.lastRow == 0;
    source.defaultGlyph = oneByte ? GlyphAt(font, 0, info.defaultCh & 0xFF)
                                  : GlyphAt(font, info.defaultCh >> 8, info.defaultCh & 0xFF);
    if (oneByte && info.defaultCh > 0xFF) {
        source.defaultGlyph = nullptr;
    }
    source.atomName = AtomName;

    if (!MakeFolder()) {
        return BadFontFormat;
    }
    std::string path;
    std::string module;
    int fd = CreateFontFile(path, module);
    if (fd < 0) {
        return BadFontFormat;
    }
    std::vector<std::uint8_t> bytes;
    int status = WriteTemporaryFontFile(module.c_str(), source, bytes);
    if (status == Successful && !WriteAll(fd, bytes)) {
        status = FontStatusTempFileFailed;
    }
    if (close(fd) != 0 && status == Successful) {
        status = FontStatusTempFileFailed;
    }
    if (status != Successful) {
        unlink(path.c_str());
        return status;
    }

    auto *data = new (std::nothrow) WindowsFontData{};
    char *fileName = strdup(path.c_str());
    if (data == nullptr || fileName == nullptr) {
        delete data;
        std::free(fileName);
        unlink(path.c_str());
        return AllocError;
    }
    if (AddFontResourceA(path.c_str()) == 0) {
        delete data;
        std::free(fileName);
        unlink(path.c_str());
        return BadFontName;
    }
    SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    data->fileName = fileName;
    data->temporaryFile = true;
    if (rows == 1) {
        data->singleFont = 1;
        data->font = CreateRowFont(module, info.firstRow);
        if (data->font == nullptr) {
            FreeWindowsFontData(data);
            return BadFontFormat;
        }
    } else {
        data->rowFonts = static_cast<HFONT *>(std::calloc(static_cast<std::size_t>(rows),
                                                          sizeof(HFONT)));
        if (data->rowFonts == nullptr) {
            FreeWindowsFontData(data);
            return AllocError;
        }
        data->rowCount = rows;
        for (int r = 0; r < rows; ++r) {
            data->rowFonts[r] = CreateRowFont(module, info.firstRow + r);
        }
    }
    if (!SetWindowsFontData(reinterpret_cast<LibraryFont *>(font), data)) {
        FreeWindowsFontData(data);
        return AllocError;
    }
    // The X font keeps the no-overlap flag the file was written with: the text code places
    // glyphs by it.
    font->info.noOverlap = info.noOverlap;
    return Successful;
}
