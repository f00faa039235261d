#include "platform/gdi/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "platform/gdi/dc.h"
#include "platform/testing/printer.h"
#include "platform/testing/verb_words.h"

namespace platform {

namespace {

constexpr int kPageWidth = 2400;
constexpr int kPageHeight = 3000;
constexpr int kDotsPerInch = 300;
constexpr int kFontHeight = 50;
constexpr int kFontWidth = 30;

struct PrinterJob {
    bool inDocument = false;
    bool inPage = false;
    int document = 0;
    std::string documentName;
    std::vector<std::string> page; // the records of the page being printed
    int pageNumber = 0;
};

struct PrinterState {
    std::map<HDC, PrinterJob> jobs;
    std::vector<testing::PrintedPage> printed;
    int documents = 0;
};

PrinterState &State() {
    static PrinterState state;
    return state;
}

PrinterJob *JobOf(HDC hdc) {
    auto found = State().jobs.find(hdc);
    return found != State().jobs.end() ? &found->second : nullptr;
}

std::string Folder() {
    const char *folder = std::getenv("TESSELLAN_PRINTER_DIR");
    return folder != nullptr ? folder : "";
}

// Writes the page's records to a new file of the folder (never over an existing file).
bool WritePage(const PrinterJob &job) {
    char name[64];
    std::snprintf(name, sizeof name, "/job-%d-page-%d.txt", job.document, job.pageNumber);
    const std::string path = Folder() + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::string text;
    for (const std::string &record : job.page) {
        text += record + "\n";
    }
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = close(fd) == 0 && written;
    return written;
}

} // namespace

HDC CreatePrinterDC(LPCSTR driver, LPCSTR device, LPCSTR) {
    if (Folder().empty() || driver == nullptr || device == nullptr ||
        strcasecmp(driver, "tessellan") != 0 || strcasecmp(device, "Tessellan Printer") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DCRecord *record = NewDC(DCKind::Memory);
    if (record == nullptr) {
        return nullptr;
    }
    State().jobs[record->hdc] = PrinterJob{};
    return record->hdc;
}

bool IsPrinterDC(HDC hdc) {
    return JobOf(hdc) != nullptr;
}

int PrinterCaps(int index) {
    switch (index) {
    case TECHNOLOGY:
        return DT_RASPRINTER;
    case HORZRES:
        return kPageWidth;
    case VERTRES:
        return kPageHeight;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kDotsPerInch;
    case BITSPIXEL:
        return 24;
    case PLANES:
        return 1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_STRETCHBLT | RC_STRETCHDIB | RC_DI_BITMAP;
    default:
        return 0;
    }
}

void PrinterTextMetrics(TEXTMETRICA *metrics) {
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = kFontHeight;
    metrics->tmAscent = kFontHeight * 4 / 5;
    metrics->tmDescent = kFontHeight - metrics->tmAscent;
    metrics->tmAveCharWidth = kFontWidth;
    metrics->tmMaxCharWidth = kFontWidth;
    metrics->tmWeight = FW_NORMAL;
    metrics->tmDigitizedAspectX = kDotsPerInch;
    metrics->tmDigitizedAspectY = kDotsPerInch;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFF;
    metrics->tmDefaultChar = '?';
    metrics->tmBreakChar = ' ';
}

void NotePrinterText(HDC hdc, int x, int y, LPCSTR text, UINT length) {
    PrinterJob *job = JobOf(hdc);
    if (job != nullptr && job->inPage) {
        job->page.push_back(
            "text " + std::to_string(x) + " " + std::to_string(y) + " " +
            testing::verbs::Quoted(text != nullptr ? std::string(text, length) : std::string()));
    }
}

void NotePrinterBitmap(HDC hdc, int x, int y, int width, int height, int sourceWidth,
                       int sourceHeight) {
    PrinterJob *job = JobOf(hdc);
    if (job != nullptr && job->inPage) {
        job->page.push_back("bitmap " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(width) + " " + std::to_string(height) + " from " +
                            std::to_string(sourceWidth) + " " + std::to_string(sourceHeight));
    }
}

void ForgetPrinterDC(HDC hdc) {
    State().jobs.erase(hdc);
}

namespace testing {

std::vector<PrintedPage> PrintedPages() {
    return State().printed;
}

void ForgetPrintedPages() {
    State().printed.clear();
}

} // namespace testing

} // namespace platform

int WINAPI StartDocA(HDC hdc, const DOCINFOA *lpdi) {
    platform::PrinterJob *job = platform::JobOf(hdc);
    if (job == nullptr || job->inDocument) {
        SetLastError(ERROR_INVALID_HANDLE);
        return SP_ERROR;
    }
    job->inDocument = true;
    job->document = ++platform::State().documents;
    job->documentName = lpdi != nullptr && lpdi->lpszDocName != nullptr ? lpdi->lpszDocName : "";
    job->pageNumber = 0;
    return job->document;
}

int WINAPI StartPage(HDC hdc) {
    platform::PrinterJob *job = platform::JobOf(hdc);
    if (job == nullptr || !job->inDocument || job->inPage) {
        return SP_ERROR;
    }
    job->inPage = true;
    job->page.clear();
    ++job->pageNumber;
    return 1;
}

int WINAPI EndPage(HDC hdc) {
    platform::PrinterJob *job = platform::JobOf(hdc);
    if (job == nullptr || !job->inPage) {
        return SP_ERROR;
    }
    job->inPage = false;
    if (!platform::WritePage(*job)) {
        return SP_ERROR;
    }
    platform::State().printed.push_back(
        {job->document, job->documentName, job->pageNumber, job->page});
    return 1;
}

int WINAPI EndDoc(HDC hdc) {
    platform::PrinterJob *job = platform::JobOf(hdc);
    if (job == nullptr || !job->inDocument || job->inPage) {
        return SP_ERROR;
    }
    job->inDocument = false;
    return 1;
}

int WINAPI AbortDoc(HDC hdc) {
    platform::PrinterJob *job = platform::JobOf(hdc);
    if (job == nullptr || !job->inDocument) {
        return SP_ERROR;
    }
    job->inDocument = false;
    job->inPage = false;
    return 1;
}
