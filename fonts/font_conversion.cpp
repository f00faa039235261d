// Converting X fonts into temporary Windows font files.
//
// The files go into a folder this server makes for itself (mode 0700, under the configured
// font folder, $TMPDIR or /tmp) and each is created exclusively, so no other user can place,
// swap or read a file the server then registers; the folder and what is left in it go away when
// the process ends.
#include "fonts/font_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
std::vector<std::string> createdFiles; // still on disk
std::uint16_t conversionCounter = 0;

void RemoveFolder() {
    for (const std::string &path : createdFiles) {
        OFSTRUCT of{};
        (void)OpenFile(path.c_str(), &of, OF_DELETE);
    }
    createdFiles.clear();
    if (!folder.empty()) {
        RemoveDirectoryA(folder.c_str());
        folder.clear();
    }
}

// The folder setting with "\\" as "/" and no trailing separator; empty when unset.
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

constexpr char kFolderPrefix[] = "tessellanx-fonts-";

// Whether the process still runs (a process of another user counts as running: its folder is
// not ours to clear).
bool ProcessRuns(DWORD id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    bool runs = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

// Removes the server's own kind of files ("x<number>.fon") from a folder, then the folder.
// Links are passed over: only what the folder itself holds goes.
void ClearFolder(const std::string &path) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((path + "/x*.fon").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes &
                 (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
                OFSTRUCT of{};
                (void)OpenFile((path + "/" + found.cFileName).c_str(), &of, OF_DELETE);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    (void)RemoveDirectoryA(path.c_str());
}

// The folders "tessellanx-fonts-<process>-<n>" that servers which no longer run (killed, or
// ended by a crash) left in base are cleared.
void SweepFoldersOfEndedServers(const std::string &base) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((base + "/" + kFolderPrefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    std::vector<std::string> ended;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue;
        }
        const char *number = found.cFileName + sizeof kFolderPrefix - 1;
        char *end = nullptr;
        unsigned long id = std::strtoul(number, &end, 10);
        if (end == number || *end != '-' || id == 0 || id > 0xFFFFFFFFul ||
            id == GetCurrentProcessId() || ProcessRuns(static_cast<DWORD>(id))) {
            continue;
        }
        ended.push_back(base + "/" + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string &path : ended) {
        LogPrintf("Removing the font folder %s of a server that has ended\n", path.c_str());
        ClearFolder(path);
    }
}

// The server's own folder, made inside the configured folder or the user's temporary folder
// under a name no other server uses; CreateDirectoryA fails for a name that exists, so a
// folder someone else made is never taken.
bool MakeFolder() {
    if (!folder.empty()) {
        return true;
    }
    std::string base = ConfiguredFolder();
    if (base.empty()) {
        char temp[1024] = {};
        DWORD length = GetTempPathA(sizeof temp, temp);
        base = length > 0 && length < sizeof temp ? temp : ".";
        while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) {
            base.pop_back();
        }
    }
    SweepFoldersOfEndedServers(base);
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = base + "/" + kFolderPrefix + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            folder = candidate;
            static bool cleanupRegistered = false;
            if (!cleanupRegistered) {
                cleanupRegistered = std::atexit(RemoveFolder) == 0;
            }
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    LogPrintf("Cannot create font temporary directory %s\n", base.c_str());
    return false;
}

// Creates the next font file; HFILE_ERROR (logged) when none can be made. Names in use are
// passed over: the folder is the server's own, so nothing else creates files in it.
HFILE CreateFontFile(std::string &path) {
    for (int attempt = 0; attempt < 65536; ++attempt) {
        path = folder + "/x" + std::to_string(conversionCounter++) + ".fon";
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        HFILE file = _lcreat(path.c_str(), 0);
        if (file != HFILE_ERROR) {
            createdFiles.push_back(path);
        }
        if (file == HFILE_ERROR) {
            break;
        }
        return file;
    }
    LogPrintf("Cannot create temporary font file %s\n", path.c_str());
    return HFILE_ERROR;
}

bool WriteAll(HFILE file, const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto chunk = static_cast<UINT>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (_lwrite(file, reinterpret_cast<LPCSTR>(bytes.data() + done), chunk) != chunk) {
            return false;
        }
        done += chunk;
    }
    return true;
}

const char *AtomName(long atom) {
    // Atoms are 32 bits; long is wider on some systems and not on others.
    if (atom < 0 || static_cast<unsigned long long>(atom) > 0xFFFFFFFFULL) {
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

void DeleteTemporaryFontFile(const char *path) {
    auto found = std::find(createdFiles.begin(), createdFiles.end(), path);
    if (found == createdFiles.end()) {
        return; // not one of the server's files
    }
    OFSTRUCT of{};
    (void)OpenFile(path, &of, OF_DELETE);
    createdFiles.erase(found);
}

int ConvertToWindowsFont(FontRec *font) {
    if (GetWindowsFontData(reinterpret_cast<LibraryFont *>(font)) != nullptr) {
        return Successful;
    }
    // What the conversion works in (the file's image, the glyph tables) is freed by the time
    // the server next waits, succeeded or not.
    ReleaseConversionMemory();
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
                if (font->get_metrics(font, 1, code, TwoD16Bit, &count, &metrics) == Successful &&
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
    HFILE file = CreateFontFile(path);
    if (file == HFILE_ERROR) {
        return BadFontFormat;
    }
    const std::string module = TemporaryFontModuleName(path.c_str());
    std::vector<std::uint8_t> bytes;
    // The writer takes the module name from the file name with its suffix, as the reader does:
    // from "x100" alone it would cut four characters and name every row "_<row>", which no
    // lookup of "x100_<row>" finds.
    int status = WriteTemporaryFontFile(path.c_str(), source, bytes);
    if (status == Successful && !WriteAll(file, bytes)) {
        status = FontStatusTempFileFailed;
    }
    if (_lclose(file) == HFILE_ERROR && status == Successful) {
        status = FontStatusTempFileFailed;
    }
    if (status != Successful) {
        DeleteTemporaryFontFile(path.c_str());
        return status;
    }

    auto *data = new (std::nothrow) WindowsFontData{};
    auto *fileName = static_cast<char *>(std::malloc(path.size() + 1));
    if (fileName != nullptr) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
    }
    if (data == nullptr || fileName == nullptr) {
        delete data;
        std::free(fileName);
        DeleteTemporaryFontFile(path.c_str());
        return AllocError;
    }
    if (AddFontResourceA(path.c_str()) == 0) {
        delete data;
        std::free(fileName);
        DeleteTemporaryFontFile(path.c_str());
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
    } else if (!PrepareWindowsRowFonts(*data, info.firstRow, rows)) {
        FreeWindowsFontData(data);
        return AllocError;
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
