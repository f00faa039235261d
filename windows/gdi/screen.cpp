#include "windows/gdi/screen.h"

#include <cstring>

#include "windows/host/log_file.h"

bool SingleWindowOption = false;
bool MultiWindowOption = false;
bool NoTitleOption = false;
bool TitleOption = false;
bool NoPerfOption = false;

int ProcessDeviceArgument(int argc, char **argv, int index) {
    struct DeviceOption {
        const char *word;
        bool *flag;
    };
    static const DeviceOption kOptions[] = {
        {"-singlewindow", &SingleWindowOption},
        {"-sw",           &SingleWindowOption},
        {"-multiwindow",  &MultiWindowOption },
        {"-mw",           &MultiWindowOption },
        {"-notitle",      &NoTitleOption     },
        {"-title",        &TitleOption       },
        {"-noperf",       &NoPerfOption      },
    };
    for (const DeviceOption &option : kOptions) {
        if (std::strcmp(argv[index], option.word) == 0) {
            *option.flag = true;
            return 1;
        }
    }
    return 0;
}

void PrintDeviceUsage() {
}

// FIXME: close the trace file, stop the network and unregister the dialog controls once
// those exist.
void CloseDeviceLayer() {
    CloseLogFile();
}

// FIXME: close the extensions, resources, devices, screens and the font path once those
// exist.
void CleanUpAfterFatalError() {
    CloseDeviceLayer();
}
