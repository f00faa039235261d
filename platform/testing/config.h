// Test driver: the configuration store, its folders and its status record.
#pragma once

#include <optional>
#include <string>

#include <qlmcfg.h>

namespace platform::testing {

// The user folder (holding "qlmcfg.ini") and the installation folder, in place of the
// settings TESSELLAN_USER_DIR and TESSELLAN_INSTALL_DIR; "" returns to the setting.
void SetUserFolder(const std::string &folder);
void SetInstalledFolder(const std::string &folder);

// Writes an item into the store file, or removes it.
void SetConfigItem(int item, int value);
void SetConfigItem(int item, const std::string &value);
void ClearConfigItem(int item);
// The item's text as the store file holds it now (for example after SetPondInt).
std::optional<std::string> ConfigItem(int item);

// GetCfgStatus answers this record until the store is reset.
void SetCfgStatus(const CfgStatus &status);

// Removes the store file and forgets the folders and the status record given by a test.
void ResetConfigStore();

} // namespace platform::testing
