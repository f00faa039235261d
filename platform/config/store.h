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
// The item's number (decimal, or hexadecimal with "0x"); nullopt when not set, not a number,
// or outside the item's documented range (logged once per reading of the file).
std::optional<long long> ItemNumber(int item);
// Rewrites the file with the item set to text, or removed (nullopt); other lines, comments
// included, are kept. False when the file cannot be written or the text holds a line end,
// or when a part of the file was left out at reading (an over-long line, or past 1 MB).
bool WriteItem(int item, const std::optional<std::string> &text);

// Says what reading the store found wrong on standard error (printf format, one line), and
// keeps it for the server's log, which takes it with TakeCfgNote. A note said before (the
// same text) is not said again.
void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The oldest note not yet taken, without its line end.
std::optional<std::string> TakeNote();

// Test seams (platform/testing/config.h).
void SetUserFolderOverride(const std::string &folder);
bool UserFolderOverridden();
void SetInstalledFolderOverride(const std::string &folder);
void ForgetCachedItems();
// Forgets the notes kept and said.
void ForgetNotes();

} // namespace platform::config
