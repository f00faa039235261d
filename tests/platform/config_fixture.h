// A fresh configuration store for each test: a temporary user (and installation) folder,
// named kernel objects of the test's own, and nothing left behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel/handle_table.h"
#include "platform/testing/config.h"
#include "platform/testing/kernel.h"

class ConfigFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessellan-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        platform::testing::SetUserFolder(folder);
        platform::testing::SetInstalledFolder(folder);
        platform::testing::SetObjectNamespace("test" + std::to_string(getpid()));
    }

    void TearDown() override {
        platform::ResetHandles();
        platform::testing::RemoveNamedObjects();
        platform::testing::SetObjectNamespace("");
        platform::testing::LimitWaitTimeouts(0);
        platform::testing::ResetConfigStore();
        std::filesystem::remove_all(folder);
    }

    std::string folder; // ends in '/'
};
