// The GDI device layer's screen: output and input initialisation, the device options of the
// command line, the screen's close procedure, and the device layer's ends (normal and fatal).
//
// There is always exactly one screen. Everything here runs on the server's one thread.
#pragma once

#include <cstdint>

struct ScreenInfoRec;
struct ScreenRec;
struct WindowRecord;

// Process-wide values of the GDI layer (plain globals, written only on the server thread).
struct GdiScreenState {
    int windowPrivateIndex; // window private index of WindowsPrivate
    int gcPrivateIndex;     // GC private index of GdiGCPrivate
    // Server generation in which the two indexes were taken; they are taken again only when
    // the generation changes. 0: never.
    unsigned long privateGeneration;
    // X visual class of the default visual: CFG_DEFAULT_VISUAL as read at start-up, corrected
    // by ScreenInit to an offered class.
    int defaultVisualClass;
    int whitePixelAtOne;                  // CFG_WHITE_PIXEL_ONE as read at start-up
    std::uint16_t backingStoreConfigured; // CFG_BACKING_STORE as read at start-up
    std::uint16_t saveUndersConfigured;   // CFG_SAVE_UNDERS as read at start-up
    // A 24-bit display keeps 32 bits per pixel in pixmaps and images (CFG_DEPTH24_32BPP);
    // set by InitOutput for each generation.
    bool depth24As32;
    // 16-colour VGA display driven through the Win32s palette commands (never on NT).
    bool vgaPaletteMode;
    std::uint8_t vgaPaletteIndexes[16];    // hardware palette index of each of the 16 colours
    std::uint8_t vgaPaletteSaved[16][3];   // the 16 entries (RGB) as read at start-up
    std::uint8_t vgaPaletteWorking[16][3]; // the copy the colormap code changes
};

extern GdiScreenState gdiScreen;

// The start-up's readers of the four configuration values above (items 4, 58, 23 and 24),
// each one GetPondInt call.
void ReadDefaultVisualConfig();
void ReadWhitePixelConfig();
void ReadBackingStoreConfig();
void ReadSaveUnderConfig();

// The device options, set only while the command line is parsed: "-singlewindow" or
// "-sw", "-multiwindow" or "-mw", "-notitle", "-title", "-noperf". The window-mode code reads
// the first four; "-noperf" stops the calibration request at start-up.
extern bool SingleWindowOption;
extern bool MultiWindowOption;
extern bool NoTitleOption;
extern bool TitleOption;
extern bool NoPerfOption;

// Offered every command-line word before the OS layer's own options: 1 when argv[index] is a
// device option (compared exactly, case-sensitive), which it records; 0 otherwise.
[[nodiscard]] int ProcessDeviceArgument(int argc, char **argv, int index);
// Prints nothing: the device options do not appear in the usage text.
void PrintDeviceUsage();

// Once per generation, from ServerMain: fills the image layout and pixmap formats of
// screenInfo for the display's depth and adds the one screen through AddScreen with
// ScreenInit. Returns AddScreen's result (the screen index, or -1).
int InitOutput(ScreenInfoRec *screenInfo, int argc, char **argv);
// AddScreen's screen-init procedure: reads the display's capabilities, chooses the depth and
// the visuals, sizes the screen, creates the default colormap with its black and white pixels
// and fills every procedure slot. False when the display cannot be used.
[[nodiscard]] bool ScreenInit(int index, ScreenRec *screen, int argc, char **argv);
// Once per generation, after the root windows exist: adds the pointer and the keyboard and
// makes them the core devices.
void InitInput(int argc, char **argv);

// The screen's CloseScreen procedure: frees the device layer's screen state. Returns true.
bool WCloseScreen(int index, ScreenRec *screen);
// The screen's QueryBestSize procedure. Class 0 (cursor): lowered to the system cursor size;
// 1 (tile) and 2 (stipple): 8 x 8; other classes unchanged.
void WQueryBestSize(int sizeClass, std::uint16_t *width, std::uint16_t *height, ScreenRec *screen);

// The normal end of the device layer, when ServerMain terminates (and on the end of the
// Windows session): closes the trace file and the log, stops the network.
void CloseDeviceLayer();
// The last clean-up before the process ends on a fatal error: closes the extensions, frees
// every resource, device and screen, then does what CloseDeviceLayer does. Returns; the caller
// ends the process. Safe to call at any stage of the start-up, and more than once.
void CleanUpAfterFatalError();

// TraverseTree visitor of the confirmation dialogs: enables or disables (low byte of enable)
// the Windows window of a top-level X window. Always returns 1 (descend).
int EnableTopLevelWindow(WindowRecord *window, void *enable);

// Fills the hooks through which the core and the OS layer call the device layer: the
// generation's start-up and end (InitOutput, InitInput, CloseDeviceLayer), the fatal clean-up,
// the device options, the sprite's colormap and cursor position, and a GC's release. Runs
// before main (ServerMain calls InitOutput through them) and again from InitOutput; calling it
// again changes nothing.
void RegisterDeviceLayerHooks();
