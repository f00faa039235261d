// The configuration store's file and folders.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::config {

// The user folder with its trailing '/', made (0700) when missing; "" when it cannot be.
std::string UserFolder();
// The installation folder with its trailing '/'; "" when unknown.
std::string InstalledFolder();
// The store file in the user folder; "" without a user folder.
std::string StorePath();

// The item's text, read again from the file when the file has changed.
std::optional<std::string> ItemText(int item);
// Rewrites the file with the item set to text, or removed (nullopt); other lines, comments
// included, are kept. False when the file cannot be written or the text holds a line end.
bool WriteItem(int item, const std::optional<std::string> &text);

// Test seams (platform/testing/config.h).
void SetUserFolderOverride(const std::string &folder);
bool UserFolderOverridden();
void SetInstalledFolderOverride(const std::string &folder);
void ForgetCachedItems();

} // namespace platform::config
