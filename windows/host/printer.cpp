#include "windows/host/printer.h"

#include <cstring>
#include <string>
#include <vector>

#include "os/log.h"

namespace {

// The next word of the profile entry: delimiters are skipped first, then the word runs to
// the next delimiter.
std::string NextWord(const char *&cursor, const char *delimiters) {
    cursor += std::strspn(cursor, delimiters);
    const std::size_t length = std::strcspn(cursor, delimiters);
    std::string word(cursor, length);
    cursor += length;
    return word;
}

// The text cut into printed lines.
std::vector<std::string> PrintedLines(const char *text, std::size_t length,
                                      std::size_t charactersPerLine) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line += text[i];
        if (line.size() == charactersPerLine) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

HDC OpenDefaultPrinter() {
    char entry[256] = "";
    GetProfileStringA("windows", "device", ",,,", entry, sizeof entry);
    const char *cursor = entry;
    const std::string device = NextWord(cursor, ",");
    const std::string driver = NextWord(cursor, ", ");
    const std::string port = NextWord(cursor, ", ");
    if (device.empty() || driver.empty() || port.empty()) {
        return nullptr;
    }
    return CreateDCA(driver.c_str(), device.c_str(), port.c_str(), nullptr);
}

void PrintText(const char *text, std::size_t length) {
    HDC printer = OpenDefaultPrinter();
    if (printer == nullptr) {
        LogPrintf("Could not create device context for default printer. (FromXToWindows)\n");
        return;
    }
    TEXTMETRICA metrics{};
    const bool measured = GetTextMetricsA(printer, &metrics) != FALSE;
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    const int linesPerPage = lineHeight > 0 ? GetDeviceCaps(printer, VERTRES) / lineHeight : 0;
    const int charactersPerLine =
        metrics.tmAveCharWidth > 0 ? GetDeviceCaps(printer, HORZRES) / metrics.tmAveCharWidth : 0;
    bool failed = !measured || linesPerPage <= 0 || charactersPerLine <= 0;
    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = "";
    if (!failed && StartDocA(printer, &document) <= 0) {
        failed = true;
    }
    if (!failed) {
        const std::vector<std::string> lines =
            PrintedLines(text, length, static_cast<std::size_t>(charactersPerLine));
        const auto perPage = static_cast<std::size_t>(linesPerPage);
        for (std::size_t first = 0; first < lines.size() && !failed; first += perPage) {
            failed = StartPage(printer) <= 0;
            for (std::size_t i = first; i < lines.size() && i < first + perPage && !failed; ++i) {
                const int y = static_cast<int>(i - first) * lineHeight;
                failed = TextOutA(printer, 0, y, lines[i].c_str(),
                                  static_cast<int>(lines[i].size())) == FALSE;
            }
            if (EndPage(printer) <= 0) {
                failed = true;
            }
        }
        if (failed) {
            AbortDoc(printer);
        } else if (EndDoc(printer) <= 0) {
            failed = true;
        }
    }
    if (failed) {
        LogPrintf("Error during printing. (FromXToWindows)\n");
    }
    DeleteDC(printer);
}
