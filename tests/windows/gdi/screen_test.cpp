#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows/gdi/screen.h"

namespace {

TEST(ProcessDeviceArgument, TakesExactlyTheDeviceOptions) {
    struct Case {
        const char *word;
        int used;
        bool *flag;
    };
    const Case cases[] = {
        {"-singlewindow", 1, &SingleWindowOption},
        {"-sw",           1, &SingleWindowOption},
        {"-multiwindow",  1, &MultiWindowOption },
        {"-mw",           1, &MultiWindowOption },
        {"-notitle",      1, &NoTitleOption     },
        {"-title",        1, &TitleOption       },
        {"-noperf",       1, &NoPerfOption      },
        {"-SW",           0, nullptr            },
        {"-SingleWindow", 0, nullptr            },
        {"-s",            0, nullptr            },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        SingleWindowOption = MultiWindowOption = NoTitleOption = TitleOption = NoPerfOption = false;
        std::string word = c.word;
        char *argv[] = {word.data(), nullptr};
        EXPECT_EQ(ProcessDeviceArgument(1, argv, 0), c.used);
        if (c.flag != nullptr) {
            EXPECT_TRUE(*c.flag);
        }
        int set =
            SingleWindowOption + MultiWindowOption + NoTitleOption + TitleOption + NoPerfOption;
        EXPECT_EQ(set, c.used);
    }
    SingleWindowOption = MultiWindowOption = NoTitleOption = TitleOption = NoPerfOption = false;
}

} // namespace
