// Font status codes as X errors, and the count of character infos QueryFont reports.
#include "core/fonts/font_management.h"

#include <gtest/gtest.h>

#include "core/fonts/font_path.h"
#include "core/protocol/x_errors.h"

namespace {

TEST(FontStatusToXError, LibraryCodesNeverReachClientsAsNumbers) {
    const struct {
        int status;
        int error;
    } cases[] = {
        {FontStatusSuccessful,     Success          },
        {FontStatusAllocError,     BadAlloc         },
        {FontStatusTempFileFailed, BadAlloc         },
        {FontStatusBadFontName,    BadName          },
        {FontStatusBadFontPath,    BadName          },
        {FontStatusNameAlias,      BadName          }, // an alias loop
        {FontStatusBadCharRange,   BadValue         },
        {FontStatusBadFontFormat,  BadValue         },
        {FontStatusStillWorking,   BadImplementation},
        {FontStatusSuspended,      BadImplementation},
        {FontStatusResetFailed,    BadImplementation},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(FontStatusToXError(c.status), c.error);
    }
}

TEST(QueryFontCharacterCount, NoneWhenEveryCharacterHasTheSameMetrics) {
    FontRecord font{};
    font.info.firstCol = 0x20;
    font.info.lastCol = 0x7e;
    font.info.firstRow = 1;
    font.info.lastRow = 3;
    font.info.inkMinBounds = {0, 5, 6, 9, 2, 0};
    font.info.inkMaxBounds = font.info.inkMinBounds;
    EXPECT_EQ(QueryFontCharacterCount(&font), 0u);
    font.info.inkMaxBounds.rightSideBearing = 6;
    EXPECT_EQ(QueryFontCharacterCount(&font), 95u * 3u);
    font.info.firstRow = 0;
    font.info.lastRow = 255;
    font.info.firstCol = 0;
    font.info.lastCol = 255;
    EXPECT_EQ(QueryFontCharacterCount(&font), 65536u);
}

} // namespace
