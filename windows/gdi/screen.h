// The device layer's start-up and shut-down contract with the server core.
#pragma once

// The device options, set only while the command line is parsed: "-singlewindow" or
// "-sw", "-multiwindow" or "-mw", "-notitle", "-title", "-noperf".
extern bool SingleWindowOption;
extern bool MultiWindowOption;
extern bool NoTitleOption;
extern bool TitleOption;
extern bool NoPerfOption;

// Offered every command-line word before the OS layer's options: 1 when argv[index] is a
// device option (compared exactly), else 0.
int ProcessDeviceArgument(int argc, char **argv, int index);
// The device options are not in the usage text: prints nothing.
void PrintDeviceUsage();
// The normal end of the device layer when the server terminates.
void CloseDeviceLayer();
// The last clean-up before the process ends on a fatal error; returns.
void CleanUpAfterFatalError();
