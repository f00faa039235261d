// The product's configuration library "QLMCFG.DLL": numbered settings, the installation and
// user folders and the store's status. Served on this machine by platform/config/: the
// settings are the lines "item=value" of the text file "qlmcfg.ini" in the user folder.
#pragma once

#include "windef.h"

// Item numbers. Each item's type, default and meaning stand with the code that reads it;
// 0 (or an unset string) always means "not set" and the reader applies its own default.
constexpr int CFG_SINGLE_WINDOW = 1;
constexpr int CFG_VIRTUAL_WIDTH = 2;
constexpr int CFG_VIRTUAL_HEIGHT = 3;
constexpr int CFG_DEFAULT_VISUAL = 4;
constexpr int CFG_ALT_KEYS = 5;
constexpr int CFG_MOTIF_WM_INFO = 6;
constexpr int CFG_CLIPBOARD_SELECTION = 7;
constexpr int CFG_LOG_FILE = 8;
constexpr int CFG_LANGUAGE_DLL = 9;
constexpr int CFG_EMULATE_3_BUTTONS = 10;
constexpr int CFG_EMULATE_3_TIMEOUT = 11;
constexpr int CFG_HELP_FILE = 13;
constexpr int CFG_KEEP_STATIC_COLORS = 14;
constexpr int CFG_BUG_COMPAT = 15;
constexpr int CFG_FONT_PATH = 16;
constexpr int CFG_DEFAULT_FONT = 17;
constexpr int CFG_RGB_DATABASE = 18;
constexpr int CFG_CONFIRM_CLIENT_CLOSE = 19;
constexpr int CFG_GDI_RESOURCE_LEVEL = 21;
constexpr int CFG_FOCUS_FOLLOWS_ACTIVATION = 22;
constexpr int CFG_BACKING_STORE = 23;
constexpr int CFG_SAVE_UNDERS = 24;
constexpr int CFG_WINDOWS_FONTS = 26;
constexpr int CFG_HIDE_TUTORIAL = 28;
constexpr int CFG_TUTORIAL = 29;
constexpr int CFG_CONFIRM_EXIT = 31;
constexpr int CFG_TERMINATE_AT_RESET = 32;
constexpr int CFG_NO_RESET = 33;
constexpr int CFG_CLIPBOARD_MANAGER = 34;
constexpr int CFG_EXTRA_CLIPBOARD_FORMAT = 35;
constexpr int CFG_EXTRA_CLIPBOARD_TARGET = 36;
constexpr int CFG_EXTRA_CLIPBOARD_X_FORMAT = 37;
constexpr int CFG_SCREEN_WIDTH_MM = 38;
constexpr int CFG_SCREEN_HEIGHT_MM = 39;
constexpr int CFG_GRAB_FOLLOWS_POINTER = 40;
constexpr int CFG_DISPLAY_NUMBER = 41;
constexpr int CFG_WINDOWS_PLACEMENT = 42;
constexpr int CFG_FONT_TEMP_DIR = 43;
constexpr int CFG_PAINT_DESKTOP_ROOT = 44;
constexpr int CFG_XDMCP_MODE = 45;
constexpr int CFG_XDMCP_HOST = 46;
constexpr int CFG_XDMCP_FIRST_WILLING = 47;
constexpr int CFG_FRAME_PLACEMENT = 51;
constexpr int CFG_HONOUR_PLANE_MASK = 53;
constexpr int CFG_IPX_NAME = 55;
constexpr int CFG_EXACT_DRAWING = 56;
constexpr int CFG_RESERVE_STATIC_COLORS = 57;
constexpr int CFG_WHITE_PIXEL_ONE = 58;
constexpr int CFG_F10_TO_X = 59;
constexpr int CFG_NO_TITLE = 65;
constexpr int CFG_SCROLL_BARS = 70;
constexpr int CFG_X_WINDOW_MANAGER = 71;
constexpr int CFG_LIMIT_MAXIMIZE = 72;
constexpr int CFG_CURSOR_OUTLINE = 74;
constexpr int CFG_KEEP_ON_SCREEN = 78;
constexpr int CFG_TRACE_FILE = 80;
constexpr int CFG_TRACE_ALL_CLIENTS = 82;
constexpr int CFG_TRACE_REPLY_DATA = 83;
constexpr int CFG_EDGE_SCROLL = 85;
constexpr int CFG_ALT_FONT_PATH = 89;
constexpr int CFG_NUMLOCK = 90;
// Unset keeps access control: "-ac" is put on the command line only when this item is
// configured, and configured 0.
constexpr int CFG_KEEP_ACCESS_CONTROL = 91;
constexpr int CFG_PERF_THIN_LINES = 93;
constexpr int CFG_PERF_DASHED_LINES = 94;
constexpr int CFG_PERF_WIDE_LINES = 95;
constexpr int CFG_PERF_FILLED_ARCS = 96;
constexpr int CFG_PERF_RECTANGLES = 97;
constexpr int CFG_PERF_POINTS = 98;
constexpr int CFG_PERF_SPANS = 99;
constexpr int CFG_PERF_POLYGONS = 100;
constexpr int CFG_PERF_THIN_ARCS = 101;
constexpr int CFG_PERF_WIDE_ARCS = 102;
constexpr int CFG_PERF_LINE_BATCH = 103;
constexpr int CFG_IDLE_POLLS = 104;
constexpr int CFG_NO_INSTANCE_CHECK = 105;
// Bits: 0 TCP/IP, 1 IPX/SPX, 2 kept. Unset means TCP/IP on.
constexpr int CFG_NETWORK = 106;
constexpr int CFG_WINDOW_TITLE = 108;
constexpr int CFG_XDMCP_CLASS_BROADCAST = 109;
constexpr int CFG_NO_FONT_SCALING = 110;
constexpr int CFG_MAX_CLIENTS = 111;
constexpr int CFG_NO_LOOKAHEAD = 112;
constexpr int CFG_NO_SCROLL_MERGE = 113;
constexpr int CFG_LOCAL_RESOURCES_FILE = 115;
constexpr int CFG_LOAD_LOCAL_RESOURCES = 116;
constexpr int CFG_DEPTH24_32BPP = 121;

// The outcome of opening the store. reason: 0 no error, 1 registry unusable under Win32s,
// 2 SETSTORE.DLL missing, 3 GetCfgKeyPath() missing, 4 registry key missing, 5 no
// InstalledPath value.
struct CfgStatus {
    DWORD usingRegistry;   // nonzero: registry; zero: a configuration file
    DWORD reason;          // 0 to 5
    CHAR userName[64];     // NUL-terminated
    CHAR registryKey[256]; // NUL-terminated base key (here: the store file)
};

// The item's integer value (decimal, or hexadecimal with "0x"); 0 when not set or not a
// number. Values up to 0xFFFFFFFF are accepted for bit items and come back as their 32 bits.
int WINAPI GetPondInt(int item);
// Copies the item's text with its NUL into buffer and returns its length (nonzero). An
// unset or empty item, or a text that does not fit size bytes, returns 0 and leaves an
// empty string in the buffer (when size > 0): a caller keeping a default reads into a
// buffer of its own.
int WINAPI GetPondString(int item, LPSTR buffer, int size);
// Store the value in the file at once; FALSE when it cannot be written (or when the text
// holds a line end).
BOOL WINAPI SetPondInt(int item, int value);
BOOL WINAPI SetPondString(int item, LPCSTR text);
// The status record, valid for the process's life.
CfgStatus *WINAPI GetCfgStatus();
// The oldest message about the store not yet taken (a line or a value that cannot be read, a
// value outside its range, the user folder that cannot be made), without its line end, into
// buffer (cut to size - 1 characters). Its length, or 0 when none is left. Each message has
// also been written to standard error.
int WINAPI TakeCfgNote(LPSTR buffer, int size);
// The installation folder, ending in '/': TESSELLAN_INSTALL_DIR, else the folder of the
// executable. Returns its length, or 0 (and an empty buffer) when it does not fit.
int WINAPI GetInstalledPath(LPSTR buffer, int size);
// The user folder, ending in '/': TESSELLAN_USER_DIR, else ~/.tessellan/, made (mode 0700)
// when missing. Returns its length, or 0 (and an empty buffer) when it cannot be made or
// does not fit.
int WINAPI GetUserPath(LPSTR buffer, int size);
// The library's system-wide mouse hook does not exist headless: null.
HHOOK WINAPI SetMouseHook();
// The about box: the owner's module's dialog template QLM_ABOUT_DIALOG (the program's own
// texts), shown modal over the owner with the icon on its static control QLM_ABOUT_ICON;
// returns when it closes (OK or Cancel). Nothing is shown when the module has no such
// template. Headless it is answered like every other dialog.
constexpr WORD QLM_ABOUT_DIALOG = 300;
constexpr int QLM_ABOUT_ICON = 200;
void WINAPI QLMAbout(HWND owner, HICON icon, LPARAM reserved);
