#include "xkb/init.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/input/xkb_hooks.h"
#include "os/log.h"
#include "os/options.h"
#include "xkb/input/actions.h"
#include "xkb/input/events.h"
#include "xkb/input/indicators.h"
#include "xkb/keymap/device.h"
#include "xkb/utils.h"

#ifndef TX_XKB_DATA_DIR
#define TX_XKB_DATA_DIR "xkb/data"
#endif

const char *XkbBaseDirectoryOption = nullptr;
const char *XkbInitialMapName = nullptr;
const char *XkbDatabaseName = nullptr;
bool XkbLoadInitialMap = true;
bool XkbWantAccessXKeys = false;
std::uint16_t XkbAccessXTimeout = 120;
std::uint32_t XkbAccessXTimeoutMask = 0x1e; // SlowKeys, BounceKeys, StickyKeys, MouseKeys
bool XkbAccessXFeedback = true;
std::uint16_t XkbAccessXOptions = 0x0cef;
int XkbDefaultRepeatDelay = 660;
int XkbDefaultRepeatInterval = 40;

namespace {

bool StartsWithDigit(const char *word) {
    return word[0] >= '0' && word[0] <= '9';
}

// The value word of the option at index: its count of words used (2), or -1 without one.
int TakeValue(int argc, char **argv, int index, const char *&value) {
    if (index + 1 >= argc) {
        return -1;
    }
    value = argv[index + 1];
    return 2;
}

// "+accessx" [timeout [timeout_mask [feedback [options_mask]]]]: each value is taken only
// while the next word begins with a decimal digit.
int ParseAccessX(int argc, char **argv, int index) {
    XkbWantAccessXKeys = true;
    int used = 1;
    for (int value = 0; value < 4; ++value) {
        int at = index + used;
        if (at >= argc || !StartsWithDigit(argv[at])) {
            break;
        }
        const char *word = argv[at];
        switch (value) {
        case 0:
            XkbAccessXTimeout = static_cast<std::uint16_t>(std::strtoul(word, nullptr, 10));
            break;
        case 1:
            XkbAccessXTimeoutMask = static_cast<std::uint32_t>(std::strtoul(word, nullptr, 16));
            break;
        case 2:
            XkbAccessXFeedback = word[0] == '1';
            break;
        default:
            XkbAccessXOptions =
                static_cast<std::uint16_t>(0x0c00 | (std::strtoul(word, nullptr, 16) & 0xff));
            break;
        }
        ++used;
    }
    return used;
}

} // namespace

int ParseXkbArgument(int argc, char **argv, int index) {
    const char *word = argv[index];
    const char *value = nullptr;
    if (std::strcmp(word, "-kb") == 0) {
        XkbEnabled = false;
        return 1;
    }
    if (std::strcmp(word, "+kb") == 0) {
        XkbEnabled = true;
        return 1;
    }
    if (std::strncmp(word, "-xkbdir", 7) == 0) {
        int used = TakeValue(argc, argv, index, value);
        if (used > 0) {
            XkbBaseDirectoryOption = value;
        }
        return used;
    }
    if (std::strncmp(word, "-xkbmap", 7) == 0) {
        int used = TakeValue(argc, argv, index, value);
        if (used > 0) {
            XkbInitialMapName = value;
        }
        return used;
    }
    if (std::strcmp(word, "-xkbdb") == 0) {
        int used = TakeValue(argc, argv, index, value);
        if (used > 0) {
            XkbDatabaseName = value;
        }
        return used;
    }
    if (std::strncmp(word, "-noload", 7) == 0) {
        XkbLoadInitialMap = false;
        return 1;
    }
    if (std::strncmp(word, "-accessx", 8) == 0) {
        XkbWantAccessXKeys = false;
        return 1;
    }
    if (std::strncmp(word, "+accessx", 8) == 0) {
        return ParseAccessX(argc, argv, index);
    }
    if (std::strcmp(word, "-ar1") == 0 || std::strcmp(word, "-ar2") == 0) {
        int used = TakeValue(argc, argv, index, value);
        if (used > 0) {
            int &setting = word[3] == '1' ? XkbDefaultRepeatDelay : XkbDefaultRepeatInterval;
            setting = static_cast<int>(std::strtol(value, nullptr, 10));
        }
        return used;
    }
    return 0;
}

void PrintXkbUsage() {
    static const char *const kLines[] = {
        "The X Keyboard Extension adds the following arguments:\n",
        "-kb                    disable the X Keyboard Extension\n",
        "+kb                    enable the X Keyboard Extension\n",
        "[+-]accessx [ timeout [ timeout_mask [ feedback [ options_mask] ] ] ]\n",
        "                       enable/disable accessx key sequences\n",
        "-ar1                   set XKB autorepeat delay\n",
        "-ar2                   set XKB autorepeat interval\n",
        "-noloadxkb             don't load XKB keymap description\n",
        "-xkbcomp               default keymap compiler\n",
        "-xkbdb                 file that contains default XKB keymaps\n",
        "-xkbdir                base directory for XKB layout files\n",
        "-xkbmap                XKB keyboard description to load on startup\n",
    };
    for (const char *line : kLines) {
        LogPrintf("%s", line);
    }
}

unsigned XkbDebugFlags = 0;
unsigned XkbDebugControls = 0;

const char *XkbBaseDirectory() {
    if (XkbBaseDirectoryOption != nullptr) {
        return XkbBaseDirectoryOption;
    }
    // The setting serves paths the command line cannot carry (its words end at blanks).
    const char *setting = std::getenv("TESSELLAN_XKBDIR");
    return setting != nullptr && *setting != '\0' ? setting : "/usr/share/X11/xkb";
}

const char *XkbOwnDataDirectory() {
    static std::string folder;
    static bool looked = false;
    if (!looked) {
        looked = true;
        const char *setting = std::getenv("TESSELLAN_XKBDATA");
        folder = setting != nullptr && *setting != '\0' ? setting : TX_XKB_DATA_DIR;
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder + "/keycodes/qlm", error)) {
            LogPrintf("The server's XKB data is missing from %s\n", folder.c_str());
            folder.clear();
        }
    }
    return folder.c_str();
}

void XkbRegisterCoreHooks() {
    xkbCoreHooks.processKeyboardEvent = XkbProcessKeyboardEvent;
    xkbCoreHooks.processPointerEvent = XkbProcessPointerEvent;
    xkbCoreHooks.initDevice = XkbInitDevice;
    xkbCoreHooks.finishKeyboardInit = XkbFinishKeyboardInit;
    xkbCoreHooks.freeDeviceInfo = XkbFreeDeviceInfo;
    xkbCoreHooks.freeLedInfo = XkbFreeLedInfo;
    xkbCoreHooks.removeDeviceInterests = XkbRemoveDeviceInterests;
    xkbCoreHooks.applyCoreMappingChange = XkbApplyCoreMappingChange;
    xkbCoreHooks.markExplicitAutoRepeat = XkbMarkExplicitAutoRepeat;
    xkbCoreHooks.applyCoreLedChange = XkbApplyCoreLedChange;
    xkbCoreHooks.applyCoreAutoRepeat = XkbApplyCoreAutoRepeat;
    xkbCoreHooks.ringBellAndNotify = XkbRingBellAndNotify;
    xkbCoreHooks.adjustEventsForClient = XkbAdjustEventsForClient;
    argumentHooks.parseXkbArgument = ParseXkbArgument;
    argumentHooks.printXkbUsage = PrintXkbUsage;
}

namespace {

// "+kb" is read before any start-up: the options must be in place before main.
[[maybe_unused]] const bool registeredBeforeMain = (XkbRegisterCoreHooks(), true);

} // namespace
