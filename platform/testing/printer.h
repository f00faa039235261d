// Test driver: the pages the virtual default printer printed.
#pragma once

#include <string>
#include <vector>

namespace platform::testing {

// One finished page: its document's number and name, its number in the document, and what was
// printed on it, one record a line ("text X Y \"...\"", "bitmap X Y W H from SW SH").
struct PrintedPage {
    int document;
    std::string documentName;
    int page;
    std::vector<std::string> records;
};

// Every page printed since the last forget, oldest first.
std::vector<PrintedPage> PrintedPages();
void ForgetPrintedPages();

// The control socket's verb printer-pages.
void RegisterPrinterVerbs();

} // namespace platform::testing
