#include "windows/host/resources.h"

#include <cstdio>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>

#include "core/protocol/connection_setup.h"
#include "os/connection.h"
#include "platform/loader/dialog_template.h"
#include "platform/loader/string_table.h"
#include "windows/host/color_table.h"
#include "windows/host/log_file.h"

namespace {

// Index i is string 20000 + i. A text that spans lines is one literal in parentheses.
const char *const kFatalTexts[] = {
    "Cannot alloc black & white pixels in ScreenInit",
    "bufPostValidateTree: subtractRgn overlaps",
    "bufPostValidateTree: unionRgn overlaps",
    "alarm client not on event list",
    "XTestExtension1Init: CreateNewResourceType failed\n",
    "XTestExtension1Init: AddExtensions failed\n",
    "Bad valuators reported for device %s\n",
    "client not on device event list",
    "IExtensionInit: AddExtensions failed\n",
    "XINPUT confused sending swapped reply",
    "XInputExtension: Impossible event!\n",
    "GetNextExtEventMask: no more events are available.",
    "MaskForExtensionEvent: bogus event number",
    "initializing atoms",
    "SetMaskForEvent: bogus event number",
    "SetCriticalEvent: bogus event number",
    "Impossible keyboard event",
    "bogus pointer event from ddx",
    "client not on event list",
    "failed to allocate spriteTrace",
    "Not implemented",
    "server restarted. Jumped through uninitialized pointer?\n",
    "couldn't create client array",
    "couldn't create server client",
    "couldn't init server resources",
    "couldn't create root window table",
    "no screens found",
    "failed to allocate serverClient devprivates",
    "failed to create scratch pixmaps",
    "failed to create screen resources",
    "failed to create scratch GCs",
    "failed to create default stipple",
    "failed to create root window",
    "failed to initialize core devices",
    "could not open default font '%s'",
    "could not open default cursor font '%s'",
    "could not create connection block info",
    "FakeClientID: server internal ids exhausted\n",
    "client not in use\n",
    "Freeing resource id=%X which isn't there",
    "cound not create root tile",
    "miBSLineHelper called\n",
    "Assertion failed file %s, line %d: expr\n",
    "miSpriteLineHelper called\n",
    "Cannot establish any listening sockets - Make sure an X server isn't already running",
    "Cannot establish any listening sockets",
    "No hostname, no screen\n",
    "Cannot find IOP server for %s: %s\n",
    "iop_enable failed (%s)\n",
    "Cannot start IOP reader thread\n",
    "Can't open option file %s\n",
    "Out of Memory\n",
    "Error reading option file %s\n",
    "Out of memory reallocing option buf\n",
    "Assertion failed file %s, line %d: expr\n",
    "No enough Pixmap DC table entry",
    "Network startup failed",
    ("failed to initialize the default font path.  Please\ncheck the font path configuration in "
     "the Control Panel\nand ensure that all paths exist and have valid font\ndirectory files "
     "present."),
    "Cannot allocate font path\n",
    "Cannot allocate default font path\n",
    "Xserver: missing host name in command line\n",
    "Xserver: unknown host: %s\n",
    "Xserver: host on strange network %s\n",
    "Out of memory",
    ("Unexpected network error received, terminating server.  Make sure all network connections "
     "are working and restart the server."),
    "Warning: '-SingleWindow' overrides '-MultiWindow' on the command line.\n",
    "Warning: '-notitle' overrides '-title' on the command line.\n",
    "Warning: '-notitle' and '-title' ignored in MultiWindow mode.\n",
};
static_assert(sizeof kFatalTexts / sizeof kFatalTexts[0] == 68);

// Index i is string 20100 + i.
const char *const kErrorFormats[] = {
    "Sync Extension %d.%d failed to Initialise\n",
    "FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n",
    "failed to set default font path '%s'",
    "Internal error in ConfigureWindow, smode == %d\n",
    "backing store clip list nil",
    "WaitForSomething(): select: errno=%d\n",
    "GOT TO END OF SOCKETS %d\n",
    "K5Add: krb5_cc_resolve of \"%s\" failed: %s\n",
    "K5Add: getting principal from cache \"%s\" failed: %s\n",
    "K5Add: credentials cache name \"%.*s\" in auth file: unknown type\n",
    "Couldn't open RGB_DB '%s'\n",
    "Value for \"%s\" out of range: %s:%d\n",
    "Syntax Error: %s:%d\n",
    "\nFatal server error:\n",
    "XDM: %s, declaring session dead\n",
    "XDM: too many retransmissions\n",
    "XDMCP fatal error: %s %*.*s\n",
    "XDMCP warning: %s\n",
    "Xdm addhost error\n",
    "Write to the Trace data file failed.",
    "Cannot open the procotol trace file '%s'",
    "cfg %s not found\n",
    ": already in active grab!\n",
    "No grab in effect!\n",
    "Try to passive release of active grab!\n",
    "Try to active release of passive grab!\n",
    "Msg %x LButtonDown lost\n",
    "Concurrent RButtonDown lost\n",
    "Msg %x LButtonUp lost\n",
    "Concurrent RButtonUp lost\n",
    "MButtonDown lost\n",
    "MButtonUp lost\n",
    "msg %x RButtonDown lost\n",
    "Concurrent LButtonDown lost\n",
    "msg %x RButtonUP lost\n",
    "Concurrent LButtonUp lost\n",
    "WCreatePixmap: GetDC returns Null\n",
    "Select warning: previous inputs\n",
    "Second select error\n",
    "Select message %x\n",
    "MakeAtom(%s) FAILED\n",
    "UpdateConfiguration: invalid parameter %x\n",
    "Cannot create font temporary directory %s\nUnable to add font file %s\n",
    "Unable to allocate huge pointer alias\n",
    "Unable to load NWIPXSPX.DLL\n",
    "Unable to load NWCALLS.DLL\n",
    "Unable to load TLIWIN.DLL\n",
    "Unable to load ZUZEVU.DLL\n",
    "IPX initialization failure\n",
    "NetWare Client initialization failure\n",
    "IPX name already in use on network\n",
    "ZUZEVU initialization failure\n",
    "No IPX name configured in database\n",
    "Unable to advertise IPX services\n",
    "Unable to obtain IPX network address\n",
    "Unknown VEDARE error\n",
    "Unable to load KERNEL32.DLL\n",
    "Unable to find UTRegister in KERNEL32.DLL\n",
    "Unable to find UTUnRegister in KERNEL32.DLL\n",
    "Unable to load VEDARE.DLL32\n",
    "Failed to start control panel\n",
    "Failed to open logfile: %s\n",
    "Cannot read keymap file '%s'.\n",
    "The keymap file '%s' was not found.\n",
    "Using the internal keymap.\n",
    "Please verify system setting that non True-type fonts are allowed.\n",
    "WINSOCK Started: %s\n",
    "Unable to load ZEREZO32.DLL\n",
    "Unable to get procedure addresses from ZEREZO32.DLL\n",
    "Using WINSOCK for local socket connections\n",
    "ZUZEVU32 Started: %s\n",
    "Using ZUZEVU32 for local socket connections\n",
};
static_assert(sizeof kErrorFormats / sizeof kErrorFormats[0] == 72);

// clang-format off
const platform::StringResource kProgramStrings[] = {
    {IDS_PRODUCT_NAME, "Tessellan/X"},
    {IDS_EMPTY_CAPTION, ""},
    {IDS_BANNER_STARTED, "X Server Started on %s"},
    {IDS_BANNER_OS, "   Operating System: %s %ld.%ld (build %ld)"},
    {IDS_BANNER_CONFIGURATION, "   Configuration   : %s"},
    {IDS_BANNER_VIDEO, "   Video Resolution: %dx%d"},
    // The count is 64-bit: 32 bits per pixel give 4294967296 colours.
    {IDS_BANNER_COLOURS, "   Color Resolution: %llu colors"},
    {IDS_BANNER_CPU, "   CPU Type        : %s"},
    {IDS_BANNER_CFG_FILE, "Using .CFG file"},
    {IDS_BANNER_REGISTRY, "Using registry, base key = \"%s\""},
    {IDS_BANNER_SYSTEM, "System Information:"},
    {IDS_BANNER_COMMAND_LINE, "Command Line: \"%s\""},
    {IDS_VENDOR, "KVT Tessellan/X"},
    {IDS_XDMCP_CLASS, "KVT-Tessellan/X"},
    {IDS_NOTEPAD, "notepad.exe"},
    {IDS_CANNOT_EXECUTE, "Tessellan/X could not execute the following command : '%s'"},
    {IDS_CLOSING_SERVER, "Closing Server"},
    {IDS_NEED_WINDOWS_3, "Windows 3.0 or greater required"},
    {IDS_NO_RESOURCES, "Not enough system resources"},
    {IDS_CANNOT_CREATE_SHARED_MEMORY,
     "Unable to create shared memory object for CheckInstance (errno = %ld)."},
    {IDS_CANNOT_MAP_SHARED_MEMORY,
     "Unable to access shared memory object for CheckInstance (errno = %ld)."},
    {IDS_CANNOT_CREATE_MUTEX,
     "Unable to create server mutex object for CheckInstance     (errno = %ld)."},
    {IDS_MUTEX_WAIT_FAILED,
     "Wait on server mutex failed for CheckInstance (errorno = %ld)."},
    {IDS_INSTANCE_TIMED_OUT,
     "New server instance timed out waiting for old instance to terminate. Try again?"},
    {IDS_PERF_QUESTION,
     "Do you want Tessellan/X to run several tests to optimize graphics performance?\n\n"
     "Note:\nIf you select \"No\", you can optimize graphics performance of Tessellan/X\n"
     "later by running the Performance Tuning application from Tessellan/X Control Panel."},
    {IDS_PERF_CAPTION, "X Server Performance Tuning"},
    {IDS_PERF_START_FAILED, "Performance GUI Application could not be started.\nUsing system "
                            "defaults for graphics configuration."},
    {IDS_PERF_PROGRAM, "speedlab.exe"},
    {IDS_PERF_PARAMETERS, "-i"},
    {IDS_OK, "OK"},
    {IDS_ABOUT, "&About"},
    {IDS_HELP, "&Help"},
    {IDS_TUTORIAL, "&Tutorial"},
    {IDS_CONTROL_PANEL, "Control &Panel"},
    {IDS_SERVER_INFO, "&XServer Info"},
    {IDS_COPY_AREA, "C&opy Area"},
    {IDS_COPY_X_AREA, "C&opy X Area"},
    {IDS_EDIT, "Edit"},
    {IDS_ENABLE_ROOT_WINDOW, "Enable Root Window"},
    {IDS_DISABLE_ROOT_WINDOW, "Disable Root Window"},
    {IDS_LOCAL_RESOURCES, "Local Re&sources"},
    {IDS_ACTIVE_CLIENTS, "Active Clients:"},
    {IDS_PIXEL_DEPTH, "Pixel Depth:"},
    {IDS_END_ALL_CLIENTS, "This will end all X clients.\nAre you sure you want to close?"},
    {IDS_END_SESSION, "End X Windows Session?"},
    {IDS_CLOSE_CLIENT, "Close X Client?"},
    {IDS_NOTIFY_CLIENT, "Notify X Client to close?"},
    {IDS_VIRTUAL_SCREEN, "Virtual Screen:"},
    {IDS_SCREEN_VISUAL, "Screen Visual:"},
    {IDS_VISUAL_CLASS_BASE + 0, "StaticGray"},
    {IDS_VISUAL_CLASS_BASE + 1, "GrayScale"},
    {IDS_VISUAL_CLASS_BASE + 2, "StaticColor"},
    {IDS_VISUAL_CLASS_BASE + 3, "PseudoColor"},
    {IDS_VISUAL_CLASS_BASE + 4, "TrueColor"},
    {IDS_VISUAL_CLASS_BASE + 5, "DirectColor"},
    {IDS_CONTROL_PANEL_PROGRAM, "cfgdesk.exe"},
    {IDS_CHOOSER_CAPTION, "Select XDMCP Host"},
    {IDS_CHOOSER_LABEL, "Hosts Responding to Broadcast:"},
};
// clang-format on

// The information dialog: labels on the left, their values beside them, OK below.
const platform::DialogControlTemplate kServerInfoControls[] = {
    {"STATIC", "", IDC_PRODUCT_ICON, 0, 8, 8, 32, 32},
    {"STATIC", "Tessellan/X", IDC_PRODUCT_NAME, 0, 48, 16, 200, 16},
    {"STATIC", "Active Clients:", IDS_ACTIVE_CLIENTS, 0, 8, 52, 120, 16},
    {"STATIC", "", IDC_INFO_CLIENTS, 0, 132, 52, 140, 16},
    {"STATIC", "Screen Visual:", IDS_SCREEN_VISUAL, 0, 8, 72, 120, 16},
    {"STATIC", "", IDC_INFO_VISUAL, 0, 132, 72, 140, 16},
    {"STATIC", "Pixel Depth:", IDS_PIXEL_DEPTH, 0, 8, 92, 120, 16},
    {"STATIC", "", IDC_INFO_DEPTH, 0, 132, 92, 140, 16},
    {"STATIC", "Virtual Screen:", IDS_VIRTUAL_SCREEN, 0, 8, 112, 120, 16},
    {"STATIC", "", IDC_INFO_SCREEN, 0, 132, 112, 140, 16},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 140, 80, 24},
};

// The host chooser: the list of managers that answered, OK and Help.
const platform::DialogControlTemplate kChooserControls[] = {
    {"STATIC", "Hosts Responding to Broadcast:", IDS_CHOOSER_LABEL, 0, 8, 8, 240, 16},
    {"LISTBOX", "", IDC_CHOOSER_LIST, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 8, 28,
     240, 120},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 8, 156, 80, 24},
    {"BUTTON", "&Help", IDC_CHOOSER_HELP, WS_TABSTOP, 168, 156, 80, 24},
};

// The program's version, shown by the about box.
constexpr const char *kProductVersion = "1.0";

} // namespace

void RegisterAboutBox() {
    char version[64];
    std::snprintf(version, sizeof version, "Version %s", kProductVersion);
    char release[64];
    std::snprintf(release, sizeof release, "Vendor release %u",
                  static_cast<unsigned>(ReleaseNumber));
    char display[64];
    std::snprintf(display, sizeof display, "Display :%s", DisplayNumberText);
    const char *name = ProductCaption[0] != '\0' ? ProductCaption : "Tessellan/X";
    const char *vendor = VendorString[0] != '\0' ? VendorString : "KVT Tessellan/X";
    const platform::DialogControlTemplate controls[] = {
        {"STATIC", "", QLM_ABOUT_ICON, 0, 8, 8, 32, 32},
        {"STATIC", name, IDC_PRODUCT_NAME, 0, 48, 8, 200, 16},
        {"STATIC", vendor, IDC_ABOUT_VENDOR, 0, 48, 28, 200, 16},
        {"STATIC", version, IDC_ABOUT_VERSION, 0, 48, 48, 200, 16},
        {"STATIC", release, IDC_ABOUT_RELEASE, 0, 48, 68, 200, 16},
        {"STATIC", display, IDC_ABOUT_DISPLAY, 0, 48, 88, 200, 16},
        {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 116, 80, 24},
    };
    char caption[300];
    std::snprintf(caption, sizeof caption, "About %s", name);
    platform::RegisterDialogTemplate(
        GetModuleHandleA(nullptr), QLM_ABOUT_DIALOG,
        {caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 256, 148, controls});
}

std::span<const char *const> FatalTextTable() {
    return kFatalTexts;
}

std::span<const char *const> ErrorFormatTable() {
    return kErrorFormats;
}

void RegisterProgramStrings() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    std::vector<platform::StringResource> table(std::begin(kProgramStrings),
                                                std::end(kProgramStrings));
    for (int i = 0; i < COLOUR_DATABASE_STRING_COUNT; ++i) {
        table.push_back({static_cast<UINT>(COLOUR_DATABASE_FIRST_STRING + i),
                         ColourDatabaseStrings[i]});
    }
    for (std::size_t i = 0; i < std::size(kFatalTexts); ++i) {
        table.push_back({static_cast<UINT>(IDS_FATAL_TEXT_BASE + i), kFatalTexts[i]});
    }
    for (std::size_t i = 0; i < std::size(kErrorFormats); ++i) {
        table.push_back({static_cast<UINT>(IDS_ERROR_FORMAT_BASE + i), kErrorFormats[i]});
    }
    platform::RegisterStringTable(GetModuleHandleA(nullptr), table);
    platform::RegisterDialogTemplate(
        GetModuleHandleA(nullptr), IDD_SERVER_INFO,
        {"X Server Info", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 280, 172,
         kServerInfoControls});
    platform::RegisterDialogTemplate(
        GetModuleHandleA(nullptr), IDD_HOST_CHOOSER,
        {"Select XDMCP Host", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 256, 188,
         kChooserControls});
}
