// Entries of initialisation files: sections and keys without regard to case, values trimmed,
// the default for what is missing, and the copy cut to the buffer.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <winprofile.h>

#include <windows.h>

#include "tests/platform/config_fixture.h"

namespace {

class PrivateProfileTest : public ConfigFixture {};

TEST_F(PrivateProfileTest, EntriesComeFromTheNamedSectionOfTheFile) {
    FILE *f = std::fopen((folder + "system.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[boot]\r\ndisplay.drv=vga.drv\r\n; a remark\r\n[Boot.Description]\r\n"
               "  Display.drv =  VGA with 16 colours  \r\nempty=\r\n",
               f);
    std::fclose(f);
    struct Case {
        const char *section;
        const char *key;
        const char *file;
        DWORD size;
        const char *value;
    };
    const std::string path = folder + "system.ini";
    const Case cases[] = {
        {"boot.description", "display.drv", "system.ini", 256, "VGA with 16 colours"},
        {"BOOT",             "DISPLAY.DRV", "system.ini", 256, "vga.drv"            },
        {"boot.description", "display.drv", path.c_str(), 256, "VGA with 16 colours"},
        {"boot.description", "display.drv", "system.ini", 4,   "VGA"                },
        {"boot.description", "empty",       "system.ini", 256, ""                   },
        {"boot.description", "missing",     "system.ini", 256, "fallback"           },
        {"386enh",           "display.drv", "system.ini", 256, "fallback"           },
        {"boot",             "display.drv", "win.ini",    256, "fallback"           },
        {nullptr,            "display.drv", "system.ini", 256, "fallback"           },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + " " + c.key + " " + c.file);
        char buffer[256] = "untouched";
        DWORD length =
            GetPrivateProfileStringA(c.section, c.key, "fallback", buffer, c.size, c.file);
        EXPECT_STREQ(buffer, c.value);
        EXPECT_EQ(length, std::string(c.value).size());
    }
}

} // namespace
