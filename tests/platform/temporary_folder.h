// A folder of the test's own under /tmp, made fresh for each test and removed with all it holds
// when the test ends; and the same folder as the user folder the configuration store reads and
// writes, with the store forgotten afterwards.
//
// A fixture derives from one of them, names its folder's prefix, and calls the base's SetUp first
// (through ASSERT_NO_FATAL_FAILURE) and its TearDown last. A fixture with another base calls the
// functions they use.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "platform/testing/config.h"

// Makes "/tmp/<prefix>" and six random characters; its path without a trailing '/', or an empty
// string when it cannot.
inline std::string MakeTemporaryFolder(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Removes the folder with all it holds.
inline void RemoveTemporaryFolder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The whole of a file as bytes; empty when it cannot be read.
inline std::string FileContents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary folder made the configuration store's user folder; empty when it cannot be made.
inline std::string MakeUserFolder(const std::string &prefix) {
    std::string folder = MakeTemporaryFolder(prefix);
    if (!folder.empty()) {
        platform::testing::SetUserFolder(folder + "/");
    }
    return folder;
}

// Forgets the configuration store and removes the user folder with all it holds.
inline void RemoveUserFolder(const std::string &folder) {
    platform::testing::ResetConfigStore();
    RemoveTemporaryFolder(folder);
}

class TemporaryFolderTest : public ::testing::Test {
  protected:
    // The folder is named "/tmp/<prefix>" and six random characters.
    explicit TemporaryFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        folder_ = MakeTemporaryFolder(prefix_);
        ASSERT_FALSE(folder_.empty()) << "no folder /tmp/" << prefix_ << "XXXXXX";
    }
    void TearDown() override { RemoveTemporaryFolder(folder_); }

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
