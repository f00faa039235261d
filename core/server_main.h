// The server's main function.
#pragma once

struct CursorRecord;
struct ScreenInfoRec;

// The device layer's start-up and end, which it registers before ServerMain runs: InitOutput
// (adds the screens of a generation; returns AddScreen's result), InitInput (adds the core
// devices) and CloseDeviceLayer (the normal end). The defaults add nothing and close nothing.
struct DeviceLayerHooks {
    int (*initOutput)(ScreenInfoRec *screenInfo, int argc, char **argv);
    void (*initInput)(int argc, char **argv);
    void (*closeDeviceLayer)();
};
extern DeviceLayerHooks deviceLayerHooks;

// Runs the server one generation after another with the argument vector WinMain built;
// returns only when the server terminates. WinMain calls it exactly once.
int ServerMain(int argc, char **argv);

// Closes and frees the generation's screens, the last first, with their scratch pixmaps, GCs
// and default stipples, then the root window table. Used by the normal end of a generation
// and by the clean-up after a fatal error.
void CloseAllScreens();

// The root cursor of the generation (glyph 0 of the cursor font), and the arrow cursor the
// Windows side shows (glyph 132, or the root cursor when that glyph cannot be made).
extern CursorRecord *rootCursor;
extern CursorRecord *ArrowRootCursor;
