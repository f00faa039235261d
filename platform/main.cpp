// Process entry: joins the arguments into one command line and calls WinMain, as Windows
// does for a GUI program.
#include <string>

#include <windows.h>

#include "platform/kernel/process.h"

int main(int argc, char **argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    platform::SetProgramPath(argc > 0 ? argv[0] : "tessellanx");
    return WinMain(platform::ProgramInstance(), nullptr, commandLine.data(), 1);
}
