// Process entry: joins the arguments into one command line and calls WinMain, as Windows
// does for a GUI program.
#include <string>

#include <windows.h>

#include "platform/kernel/process.h"
#include "platform/testing/control_socket.h"

int main(int argc, char **argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    platform::SetProgramPath(argc > 0 ? argv[0] : "tessellanx");
    platform::testing::StartControlSocket();
    int result = WinMain(platform::ProgramInstance(), nullptr, commandLine.data(), 1);
    platform::testing::StopControlSocket();
    return result;
}
