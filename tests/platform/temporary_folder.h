// A folder of the test's own under /tmp, made fresh for each test and removed with all it holds
// when the test ends; and the same folder as the user folder the configuration store reads and
// writes, with the store forgotten afterwards.
//
// A fixture derives from one of them, names its folder's prefix, and calls the base's SetUp first
// (through ASSERT_NO_FATAL_FAILURE) and its TearDown last.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "platform/testing/config.h"

class TemporaryFolderTest : public ::testing::Test {
  protected:
    // The folder is named "/tmp/<prefix>" and six random characters.
    explicit TemporaryFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        std::string pattern = "/tmp/" + prefix_ + "XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string folder_; // without a trailing '/'

  private:
    std::string prefix_;
};

class UserFolderTest : public TemporaryFolderTest {
  protected:
    explicit UserFolderTest(std::string prefix) : TemporaryFolderTest(std::move(prefix)) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TemporaryFolderTest::SetUp());
        platform::testing::SetUserFolder(folder_ + "/");
    }
    void TearDown() override {
        platform::testing::ResetConfigStore();
        TemporaryFolderTest::TearDown();
    }
};
