// The program's own resources: its string table and the fixed texts that the language
// library may translate.
#pragma once

#include <span>

// Gives the program's module instance its string table; only the first call does work.
void RegisterProgramStrings();

// The fatal-error texts (string 20000 + index) and log formats (string 20100 + index) that
// a language library may translate; a text is translated only when it equals an entry.
std::span<const char *const> FatalTextTable();
std::span<const char *const> ErrorFormatTable();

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
constexpr unsigned IDS_FATAL_TEXT_BASE = 20000;
constexpr unsigned IDS_ERROR_FORMAT_BASE = 20100;
