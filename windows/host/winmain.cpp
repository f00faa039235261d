// FIXME: the application entry with the single-instance check comes with the foundation.
#include <windows.h>

int ServerMain(int argc, char **argv);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    static char name[] = "X";
    char *argv[] = {name, nullptr};
    ServerMain(1, argv);
    return 0;
}
