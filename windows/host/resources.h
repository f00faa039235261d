// The program's own resources: its string table and the fixed texts that the language
// library may translate.
#pragma once

#include <span>

// Gives the program's module instance its string table and its dialog templates; only the
// first call does work.
void RegisterProgramStrings();

// The fatal-error texts (string 20000 + index) and log formats (string 20100 + index) that
// a language library may translate; a text is translated only when it equals an entry.
std::span<const char *const> FatalTextTable();
std::span<const char *const> ErrorFormatTable();

// Gives the program's module its about box (the template QLMAbout shows): name, vendor,
// version, vendor release and display, as they are now. Called again, it replaces the texts.
void RegisterAboutBox();

// String numbers of the program's table.
constexpr unsigned IDS_PRODUCT_NAME = 250;
constexpr unsigned IDS_EMPTY_CAPTION = 252;
constexpr unsigned IDS_BANNER_STARTED = 253;
constexpr unsigned IDS_BANNER_OS = 254;
constexpr unsigned IDS_BANNER_CONFIGURATION = 255;
constexpr unsigned IDS_BANNER_VIDEO = 256;
constexpr unsigned IDS_BANNER_COLOURS = 257;
constexpr unsigned IDS_BANNER_CPU = 258;
constexpr unsigned IDS_BANNER_CFG_FILE = 259;
constexpr unsigned IDS_BANNER_REGISTRY = 260;
constexpr unsigned IDS_BANNER_SYSTEM = 261;
constexpr unsigned IDS_BANNER_COMMAND_LINE = 262;
constexpr unsigned IDS_VENDOR = 290;
constexpr unsigned IDS_XDMCP_CLASS = 291;
constexpr unsigned IDS_NOTEPAD = 1556;
constexpr unsigned IDS_CANNOT_EXECUTE = 1557;
constexpr unsigned IDS_CLOSING_SERVER = 1601;
constexpr unsigned IDS_NEED_WINDOWS_3 = 1602;
constexpr unsigned IDS_NO_RESOURCES = 1603;
constexpr unsigned IDS_CANNOT_CREATE_SHARED_MEMORY = 1604;
constexpr unsigned IDS_CANNOT_MAP_SHARED_MEMORY = 1605;
constexpr unsigned IDS_CANNOT_CREATE_MUTEX = 1606;
constexpr unsigned IDS_MUTEX_WAIT_FAILED = 1607;
constexpr unsigned IDS_INSTANCE_TIMED_OUT = 1608;
// The display calibration's question, warning and tuning program.
constexpr unsigned IDS_PERF_QUESTION = 463;
constexpr unsigned IDS_PERF_CAPTION = 464;
constexpr unsigned IDS_PERF_START_FAILED = 466;
constexpr unsigned IDS_PERF_PROGRAM = 1554;
constexpr unsigned IDS_PERF_PARAMETERS = 1555;
constexpr unsigned IDS_OK = 1;
constexpr unsigned IDS_ABOUT = 301;
constexpr unsigned IDS_HELP = 302;
constexpr unsigned IDS_TUTORIAL = 305;
constexpr unsigned IDS_CONTROL_PANEL = 306;
constexpr unsigned IDS_SERVER_INFO = 308;
constexpr unsigned IDS_COPY_AREA = 410;
constexpr unsigned IDS_COPY_X_AREA = 411;
constexpr unsigned IDS_EDIT = 415;
constexpr unsigned IDS_ENABLE_ROOT_WINDOW = 416;
constexpr unsigned IDS_DISABLE_ROOT_WINDOW = 417;
constexpr unsigned IDS_LOCAL_RESOURCES = 435;
constexpr unsigned IDS_ACTIVE_CLIENTS = 442;
constexpr unsigned IDS_PIXEL_DEPTH = 443;
constexpr unsigned IDS_END_ALL_CLIENTS = 451;
constexpr unsigned IDS_END_SESSION = 452;
constexpr unsigned IDS_CLOSE_CLIENT = 461;
constexpr unsigned IDS_NOTIFY_CLIENT = 462;
constexpr unsigned IDS_VIRTUAL_SCREEN = 564;
constexpr unsigned IDS_SCREEN_VISUAL = 571;
constexpr unsigned IDS_VISUAL_CLASS_BASE = 591; // + the visual class (StaticGray 0 ...)
constexpr unsigned IDS_CONTROL_PANEL_PROGRAM = 1552;
constexpr unsigned IDS_CHOOSER_CAPTION = 1700;
constexpr unsigned IDS_CHOOSER_LABEL = 1701;
constexpr unsigned IDS_FATAL_TEXT_BASE = 20000;
constexpr unsigned IDS_ERROR_FORMAT_BASE = 20100;

// Dialog templates and their controls (the labels carry their string's number).
constexpr unsigned IDD_SERVER_INFO = 430;
constexpr unsigned IDD_HOST_CHOOSER = 1700;
constexpr int IDC_ABOUT_VENDOR = 202;
constexpr int IDC_ABOUT_VERSION = 203;
constexpr int IDC_ABOUT_RELEASE = 204;
constexpr int IDC_ABOUT_DISPLAY = 205;
constexpr int IDC_INFO_CLIENTS = 445;
constexpr int IDC_INFO_DEPTH = 446;
constexpr int IDC_INFO_SCREEN = 447;
constexpr int IDC_INFO_VISUAL = 572;
constexpr int IDC_PRODUCT_ICON = 200;
constexpr int IDC_PRODUCT_NAME = 201;
constexpr int IDC_CHOOSER_LIST = 1702;
constexpr int IDC_CHOOSER_HELP = 302;
// The program's icon.
constexpr unsigned IDI_PROGRAM = 200;
