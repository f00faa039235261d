// AddFontResourceA, RemoveFontResourceA, CreateFontIndirectA, EnumFontsA and the stock fonts.
#include "platform/gdi/font_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/gdi/fon_file.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/truetype_faces.h"

namespace platform {

namespace {

// A .fon file is small; anything larger than this is not one the server wrote or uses.
constexpr off_t kLargestFontFile = 64 << 20;

struct Registration {
    std::string path;
    int count = 0; // AddFontResourceA calls not yet undone
    std::vector<RasterFontRef> fonts;
};

std::vector<Registration> &Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}

bool ReadWholeFile(const char *path, std::vector<std::uint8_t> &bytes) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestFontFile;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok;
}

LOGFONTA LogFontOf(const RasterFont &font) {
    LOGFONTA lf{};
    const TEXTMETRICA &tm = font.metrics;
    lf.lfHeight = tm.tmHeight;
    lf.lfWidth = tm.tmAveCharWidth;
    lf.lfWeight = tm.tmWeight;
    lf.lfItalic = tm.tmItalic;
    lf.lfUnderline = tm.tmUnderlined;
    lf.lfStrikeOut = tm.tmStruckOut;
    lf.lfCharSet = tm.tmCharSet;
    lf.lfPitchAndFamily = static_cast<BYTE>(
        (tm.tmPitchAndFamily & 0xF0) |
        ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0 ? VARIABLE_PITCH : FIXED_PITCH));
    std::strncpy(lf.lfFaceName, font.face.c_str(), LF_FACESIZE - 1);
    return lf;
}

// How far a raster font is from the request; smaller is nearer.
long Distance(const RasterFont &font, const LOGFONTA &request) {
    const TEXTMETRICA &tm = font.metrics;
    long distance = 0;
    if (request.lfHeight > 0) {
        distance += 100L * std::labs(tm.tmHeight - request.lfHeight);
    } else if (request.lfHeight < 0) {
        distance += 100L * std::labs(tm.tmHeight - tm.tmInternalLeading + request.lfHeight);
    }
    if (request.lfWidth > 0) {
        distance += 10L * std::labs(tm.tmAveCharWidth - request.lfWidth);
    }
    if (request.lfWeight > 0) {
        distance += std::labs(tm.tmWeight - request.lfWeight) / 10;
    }
    distance += (tm.tmItalic != 0) != (request.lfItalic != 0) ? 50 : 0;
    return distance;
}

const TrueTypeFamily *SubstituteFamily(const LOGFONTA &request) {
    const std::vector<TrueTypeFamily> &families = TrueTypeFamilies();
    if (families.empty()) {
        return nullptr;
    }
    BYTE pitch = request.lfPitchAndFamily & 0x03;
    BYTE family = request.lfPitchAndFamily & 0xF0;
    if (pitch == FIXED_PITCH) {
        family = FF_MODERN;
    } else if (family == FF_MODERN && pitch == VARIABLE_PITCH) {
        family = FF_SWISS;
    }
    for (const TrueTypeFamily &candidate : families) {
        if (candidate.family == family) {
            return &candidate;
        }
    }
    for (const TrueTypeFamily &candidate : families) {
        if (candidate.family == FF_SWISS) {
            return &candidate;
        }
    }
    return &families.front();
}

RasterFontRef NearestRaster(const LOGFONTA &request, bool sameFace) {
    RasterFontRef best;
    long bestDistance = 0;
    for (const Registration &registration : Registrations()) {
        for (const RasterFontRef &font : registration.fonts) {
            if (sameFace && strcasecmp(font->face.c_str(), request.lfFaceName) != 0) {
                continue;
            }
            long distance = Distance(*font, request);
            if (best == nullptr || distance < bestDistance) {
                best = font;
                bestDistance = distance;
            }
        }
    }
    return best;
}

} // namespace

RasterFontRef MatchFont(const LOGFONTA &given) {
    LOGFONTA request = given;
    request.lfFaceName[LF_FACESIZE - 1] = '\0';
    if (request.lfFaceName[0] != '\0') {
        if (RasterFontRef font = NearestRaster(request, true)) {
            return font;
        }
        if (const TrueTypeFamily *family = FindTrueTypeFamily(request.lfFaceName)) {
            if (RasterFontRef font = RealizeTrueType(*family, request)) {
                return font;
            }
        }
    }
    if (const TrueTypeFamily *family = SubstituteFamily(request)) {
        if (RasterFontRef font = RealizeTrueType(*family, request)) {
            return font;
        }
    }
    return NearestRaster(request, false);
}

HGDIOBJ StockFont(int index) {
    static HGDIOBJ fonts[SYSTEM_FONT - OEM_FIXED_FONT + 1] = {};
    HGDIOBJ &slot = fonts[index - OEM_FIXED_FONT];
    if (slot == nullptr) {
        FontObject font;
        font.logFont.lfHeight = 16;
        font.logFont.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        font.logFont.lfCharSet = index == OEM_FIXED_FONT ? OEM_CHARSET : ANSI_CHARSET;
        font.logFont.lfPitchAndFamily =
            index == ANSI_VAR_FONT || index == SYSTEM_FONT ? VARIABLE_PITCH | FF_SWISS
                                                            : FIXED_PITCH | FF_MODERN;
        font.font = MatchFont(font.logFont);
        GdiObject *object = NewObject(std::move(font));
        if (object == nullptr) {
            return nullptr;
        }
        object->stock = true;
        slot = object->handle;
    }
    return slot;
}

RasterFontRef SelectedFont(HFONT handle) {
    if (auto *font = LookupObjectOf<FontObject>(handle)) {
        return font->font;
    }
    if (auto *font = LookupObjectOf<FontObject>(StockFont(SYSTEM_FONT))) {
        return font->font;
    }
    return nullptr;
}

} // namespace platform

int WINAPI AddFontResourceA(LPCSTR path) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (platform::Registration &registration : platform::Registrations()) {
        if (registration.path == path) {
            ++registration.count;
            return static_cast<int>(registration.fonts.size());
        }
    }
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // The fonts keep their metrics; their images stay in the file until they draw.
    std::vector<platform::RasterFontRef> fonts =
        platform::ReadFonFile(bytes, std::make_shared<const std::string>(path));
    if (fonts.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    platform::Registrations().push_back({path, 1, std::move(fonts)});
    return static_cast<int>(platform::Registrations().back().fonts.size());
}

BOOL WINAPI RemoveFontResourceA(LPCSTR path) {
    if (path == nullptr) {
        return FALSE;
    }
    auto &registrations = platform::Registrations();
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        if (it->path == path) {
            if (--it->count == 0) {
                registrations.erase(it);
            }
            return TRUE;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA *lplf) {
    if (lplf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::FontObject font;
    font.logFont = *lplf;
    font.logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    font.font = platform::MatchFont(font.logFont);
    platform::GdiObject *object = platform::NewObject(std::move(font));
    return object == nullptr ? nullptr : static_cast<HFONT>(object->handle);
}

int WINAPI EnumFontsA(HDC, LPCSTR face, FONTENUMPROCA proc, LPARAM lParam) {
    if (proc == nullptr) {
        return 0;
    }
    int answer = 1;
    // Raster faces: with no face the first font of each, else every font of the face. The
    // list is copied first: a callback may register or remove fonts.
    std::vector<platform::RasterFontRef> raster;
    for (const platform::Registration &registration : platform::Registrations()) {
        for (const platform::RasterFontRef &font : registration.fonts) {
            bool wanted = face != nullptr ? strcasecmp(font->face.c_str(), face) == 0
                                          : std::none_of(raster.begin(), raster.end(),
                                                         [&](const platform::RasterFontRef &f) {
                                                             return strcasecmp(f->face.c_str(),
                                                                               font->face.c_str()) ==
                                                                    0;
                                                         });
            if (wanted) {
                raster.push_back(font);
            }
        }
    }
    for (const platform::RasterFontRef &font : raster) {
        LOGFONTA lf = platform::LogFontOf(*font);
        answer = proc(&lf, &font->metrics, RASTER_FONTTYPE, lParam);
        if (answer == 0) {
            return 0;
        }
    }
    std::vector<platform::TrueTypeFamily> families = platform::TrueTypeFamilies();
    for (const platform::TrueTypeFamily &family : families) {
        if (face != nullptr && strcasecmp(family.face.c_str(), face) != 0) {
            continue;
        }
        LOGFONTA request{};
        std::strncpy(request.lfFaceName, family.face.c_str(), LF_FACESIZE - 1);
        platform::RasterFontRef font = platform::RealizeTrueType(family, request);
        if (font == nullptr) {
            continue;
        }
        LOGFONTA lf = platform::LogFontOf(*font);
        answer = proc(&lf, &font->metrics, TRUETYPE_FONTTYPE, lParam);
        if (answer == 0) {
            return 0;
        }
    }
    return answer;
}
