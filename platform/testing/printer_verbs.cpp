// The control socket's printer verb: the pages the virtual printer printed.
#include <string>
#include <vector>

#include "platform/testing/control_socket.h"
#include "platform/testing/printer.h"

namespace platform::testing {

namespace {

// printer-pages: per page a line "page DOCUMENT PAGE RECORDS", then its records indented.
void Pages(const std::vector<std::string> &args, ControlReply &reply) {
    if (!args.empty()) {
        reply.error = "wrong number of arguments";
        return;
    }
    for (const PrintedPage &page : PrintedPages()) {
        reply.lines.push_back("page " + std::to_string(page.document) + " " +
                              std::to_string(page.page) + " " +
                              std::to_string(page.records.size()));
        for (const std::string &record : page.records) {
            reply.lines.push_back("  " + record);
        }
    }
}

} // namespace

void RegisterPrinterVerbs() {
    RegisterControlVerb({"printer-pages", "printer-pages: the pages printed and what is on them",
                         Pages});
}

} // namespace platform::testing
