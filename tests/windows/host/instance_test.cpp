#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/message_boxes.h"
#include "tests/platform/child_process.h"
#include "tests/platform/config_fixture.h"
#include "windows/host/instance.h"
#include "windows/host/resources.h"
#include "windows/host/winmain.h"

namespace {

// The other side of the check, as another process sees it.
struct OtherSide {
    HANDLE mapping;
    InstanceRecord *record;
    HANDLE mutex;
};

OtherSide OpenOtherSide(int display) {
    std::string map = "QLMMap_" + std::to_string(display);
    std::string mutex = "QLMMutex_" + std::to_string(display);
    OtherSide side{};
    side.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(InstanceRecord), map.c_str());
    if (side.mapping != nullptr) {
        side.record = static_cast<InstanceRecord *>(
            MapViewOfFile(side.mapping, FILE_MAP_WRITE, 0, 0, sizeof(InstanceRecord)));
    }
    side.mutex = CreateMutexA(nullptr, FALSE, mutex.c_str());
    return side;
}

bool MappingExists(int display) {
    std::string name = "QLMMap_" + std::to_string(display);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr) {
        return false;
    }
    CloseHandle(mapping);
    return true;
}

// The checks log (a take-over, a wait) to the log file, which without configuration item 8 is
// "logfile.txt" in the current folder: each test runs in its own folder, and the folder it was
// started from is the current one again afterwards.
class CheckInstanceTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ConfigFixture::SetUp());
        std::error_code error;
        startFolder = std::filesystem::current_path(error);
        ASSERT_FALSE(error) << error.message();
        hadLog = std::filesystem::exists(startFolder / "logfile.txt");
        std::filesystem::current_path(folder, error);
        ASSERT_FALSE(error) << error.message();
        serverInstance = GetModuleHandleA(nullptr);
        RegisterProgramStrings();
        platform::testing::ClearMessageBoxes();
    }

    void TearDown() override {
        ReleaseInstance();
        platform::testing::ClearMessageBoxes();
        if (!startFolder.empty()) {
            std::error_code error;
            std::filesystem::current_path(startFolder, error);
            EXPECT_FALSE(error) << error.message();
            const std::filesystem::path log = startFolder / "logfile.txt";
            if (!hadLog && std::filesystem::exists(log)) {
                ADD_FAILURE() << "the test wrote " << log << " into the folder it ran from";
                std::filesystem::remove(log, error);
            }
        }
        ConfigFixture::TearDown();
    }

    std::filesystem::path startFolder;
    bool hadLog = false; // a log file was in the start folder before the test
};

TEST_F(CheckInstanceTest, RunningOwnerStopsANewServerAtOnceWithoutABox) {
    ChildProcess owner([](ChildProcess &self) {
        OtherSide side = OpenOtherSide(4);
        side.record->inUse = 1;
        side.record->processId = GetCurrentProcessId();
        side.record->mainWindow = 0x1234;
        self.Signal();
        self.Await();
        return 0;
    });
    ASSERT_TRUE(owner.Await());

    EXPECT_TRUE(CheckInstance("-query host :4"));
    EXPECT_EQ(instanceRecord, nullptr);
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
    OtherSide side = OpenOtherSide(4);
    EXPECT_EQ(side.record->processId, static_cast<DWORD>(owner.Pid()));
    EXPECT_EQ(side.record->mainWindow, 0x1234u);
    EXPECT_EQ(side.record->inUse, 1u);
    owner.Signal();
    EXPECT_EQ(owner.Join(), 0);
}

TEST_F(CheckInstanceTest, TerminatingOwnerIsWaitedForThenTakenOver) {
    ChildProcess owner([](ChildProcess &self) {
        OtherSide side = OpenOtherSide(4);
        if (WaitForSingleObject(side.mutex, INFINITE) != WAIT_OBJECT_0) {
            return 1;
        }
        side.record->inUse = 1;
        side.record->processId = GetCurrentProcessId();
        side.record->terminating = 1;
        self.Signal();
        Sleep(200);
        // The end of the old server: clear the record, then let the mutex go.
        side.record->inUse = 0;
        side.record->terminating = 0;
        return ReleaseMutex(side.mutex) ? 0 : 2;
    });
    ASSERT_TRUE(owner.Await());

    EXPECT_FALSE(CheckInstance(":4"));
    ASSERT_NE(instanceRecord, nullptr);
    EXPECT_EQ(instanceRecord->processId, GetCurrentProcessId());
    EXPECT_EQ(instanceRecord->inUse, 1u);
    EXPECT_EQ(instanceRecord->terminating, 0);
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
    EXPECT_EQ(owner.Join(), 0);
}

TEST_F(CheckInstanceTest, RecordOfAProcessThatNoLongerExistsIsTakenOver) {
    struct Case {
        const char *what;
        BYTE terminating;
        bool diesHoldingTheMutex;
    };
    const Case cases[] = {
        {"killed while running",                      0, false},
        {"died while terminating, holding the mutex", 1, true },
        {"died while terminating, mutex free",        1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess owner([&c](ChildProcess &) {
            OtherSide side = OpenOtherSide(4);
            if (c.diesHoldingTheMutex &&
                WaitForSingleObject(side.mutex, INFINITE) != WAIT_OBJECT_0) {
                return 1;
            }
            side.record->inUse = 1;
            side.record->terminating = c.terminating;
            side.record->processId = GetCurrentProcessId();
            return 0;
        });
        ASSERT_EQ(owner.Join(), 0);

        EXPECT_FALSE(CheckInstance(":4"));
        ASSERT_NE(instanceRecord, nullptr);
        EXPECT_EQ(instanceRecord->processId, GetCurrentProcessId());
        EXPECT_EQ(instanceRecord->terminating, 0);
        EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
        ReleaseInstance();
    }
}

TEST_F(CheckInstanceTest, SwitchedOffLetsTwoServersShareADisplay) {
    platform::testing::SetConfigItem(CFG_NO_INSTANCE_CHECK, 1);
    ChildProcess owner([](ChildProcess &self) {
        OtherSide side = OpenOtherSide(4);
        side.record->inUse = 1;
        side.record->processId = GetCurrentProcessId();
        self.Signal();
        self.Await();
        return 0;
    });
    ASSERT_TRUE(owner.Await());
    EXPECT_FALSE(CheckInstance(":4"));
    EXPECT_EQ(instanceRecord, nullptr); // readers see no record, so no host window
    MarkInstanceTerminating();
    ReleaseInstance();
    owner.Signal();
    EXPECT_EQ(owner.Join(), 0);
}

TEST_F(CheckInstanceTest, DisplayNumberComesFromTheCommandLineElseItem41) {
    platform::testing::SetConfigItem(CFG_DISPLAY_NUMBER, 7);
    struct Case {
        const char *commandLine;
        int display;
    };
    const Case cases[] = {
        {"-query host :3", 3 },
        {"",               7 },
        {"-fp a:5 :6",     6 },
        {":",              0 },
        {"\t:12x :13",     12},
        {":+9",            9 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_FALSE(CheckInstance(c.commandLine));
        EXPECT_TRUE(MappingExists(c.display));
        EXPECT_EQ(MappingExists(7), c.display == 7);
        ReleaseInstance();
        platform::testing::RemoveNamedObjects();
    }
}

TEST_F(CheckInstanceTest, TimedOutWaitAsksRetryThenCancel) {
    ChildProcess owner([](ChildProcess &self) {
        OtherSide side = OpenOtherSide(4);
        if (WaitForSingleObject(side.mutex, INFINITE) != WAIT_OBJECT_0) {
            return 1;
        }
        side.record->inUse = 1;
        side.record->terminating = 1;
        side.record->processId = GetCurrentProcessId();
        self.Signal();
        self.Await();
        return 0;
    });
    ASSERT_TRUE(owner.Await());
    platform::testing::LimitWaitTimeouts(30);
    platform::testing::QueueMessageBoxAnswer(IDRETRY);
    platform::testing::QueueMessageBoxAnswer(IDCANCEL);

    EXPECT_TRUE(CheckInstance(":4"));
    EXPECT_EQ(instanceRecord, nullptr);
    const auto &boxes = platform::testing::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto &box : boxes) {
        EXPECT_EQ(box.caption, "");
        EXPECT_EQ(box.text, "New server instance timed out waiting for old instance to "
                            "terminate. Try again?");
        EXPECT_EQ(box.type & MB_TYPEMASK, MB_RETRYCANCEL);
    }
    owner.Signal();
    EXPECT_EQ(owner.Join(), 0);
}

TEST_F(CheckInstanceTest, TerminatingServerHoldsTheDisplayUntilItsEnd) {
    ASSERT_FALSE(CheckInstance(":4"));
    // A second server started now ends at once.
    ChildProcess second([](ChildProcess &) { return CheckInstance(":4") ? 0 : 1; });
    EXPECT_EQ(second.Join(), 0);

    MarkInstanceTerminating();
    EXPECT_EQ(instanceRecord->terminating, 1);
    ChildProcess waiter([](ChildProcess &self) {
        OtherSide side = OpenOtherSide(4);
        if (WaitForSingleObject(side.mutex, 0) != WAIT_TIMEOUT) {
            return 1;
        }
        self.Signal();
        // Released once, cleanly: neither abandoned nor still held.
        if (WaitForSingleObject(side.mutex, 10000) != WAIT_OBJECT_0) {
            return 2;
        }
        return side.record->inUse == 0 && side.record->terminating == 0 ? 0 : 3;
    });
    ASSERT_TRUE(waiter.Await());
    ReleaseInstance();
    ReleaseInstance();
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_EQ(instanceRecord, nullptr);
    EXPECT_EQ(instanceMutex, nullptr);
}

} // namespace
