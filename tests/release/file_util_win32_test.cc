/*
 * Checks how the release file operations meet junctions and files that are held open on Windows.
 * Creating a directory must refuse a junction by name and make nothing behind it. RetryWhileHeld
 * is driven with invented outcomes to count its attempts. The rename, removal and atomic write
 * operations then run against a file kept open by a FileHolder, in one test expecting the system's
 * refusal and in another expecting success once the hold ends.
 */
#include "release/file_util.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/file_holder.h"
#include "support/links.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The category matters as much as the number: error codes are equal only when both match, so
// ERROR_ACCESS_DENIED built here never equals the errc permission_denied, which belongs to the
// generic category.
std::error_code WindowsError(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

class EnsureDirectoryWin32Test : public TempDirTest {};

// The junction leads to a directory that exists, so a check that followed it would be satisfied.
// The refusal has to come from looking at the entry itself.
TEST_F(EnsureDirectoryWin32Test, RefusesAJunction) {
  fs::create_directory(Dir() / "real");
  if (!MakeJunction(Dir() / "real", Dir() / "game")) GTEST_SKIP() << "no junctions here";
  EXPECT_EQ(MessageOf([&] { EnsureDirectory(Dir() / "game"); }), "Launcher directory is obstructed: game.");
}

// The junction is the first part of the chain, so the message names "data" and not the whole
// relative path. Had the chain gone on through it, "launcher-reports" would have appeared in
// "elsewhere".
TEST_F(EnsureDirectoryWin32Test, ChainStopsAtAJunctionAndCreatesNothing) {
  fs::create_directory(Dir() / "elsewhere");
  if (!MakeJunction(Dir() / "elsewhere", Dir() / "data")) GTEST_SKIP() << "no junctions here";
  EXPECT_EQ(MessageOf([&] { EnsureDirectoryChain(Dir(), "data/launcher-reports"); }),
            "Launcher directory is obstructed: data.");
  EXPECT_TRUE(fs::is_empty(Dir() / "elsewhere"));
}

// Attempts that fail with the given Windows codes: each code is tried as the first attempts'
// outcome, the attempts after them succeed.
TEST(RetryWhileHeldWin32, WaitsOnTheLockScheduleForAHeldFileOnly) {
  const struct {
    std::error_code refusal;
    // With 2 refusals of a held file's code, attempts 1 and 2 fail and attempt 3 succeeds, so 3
    // are counted. With any other code the first failure is final and the count stays 1. The 1000
    // only has to exceed the attempts that are made.
    int refusals;  // attempts that fail with it before one succeeds
    int attempts;  // attempts made
    bool succeeds;
  } cases[] = {
      {WindowsError(ERROR_SHARING_VIOLATION), 2, 3, true},
      {WindowsError(ERROR_LOCK_VIOLATION), 2, 3, true},
      {WindowsError(ERROR_ACCESS_DENIED), 2, 3, true},
      // Still held after the last retry: 61 attempts, about 3 seconds, then the refusal stays.
      {WindowsError(ERROR_SHARING_VIOLATION), 1000, 61, false},
      {WindowsError(ERROR_FILE_NOT_FOUND), 2, 1, false},
      {WindowsError(ERROR_PATH_NOT_FOUND), 2, 1, false},
      {WindowsError(ERROR_DIR_NOT_EMPTY), 2, 1, false},
      {WindowsError(ERROR_ALREADY_EXISTS), 2, 1, false},
      {WindowsError(ERROR_DISK_FULL), 2, 1, false},
      // Not the system's codes: what the standard library reports in its own words.
      {std::make_error_code(std::errc::permission_denied), 2, 1, false},
      {std::make_error_code(std::errc::is_a_directory), 2, 1, false},
  };
  for (const auto& row : cases) {
    int attempts = 0;
    std::error_code error;
    RetryWhileHeld(
        [&](std::error_code& outcome) {
          ++attempts;
          outcome = attempts <= row.refusals ? row.refusal : std::error_code();
        },
        error);
    EXPECT_EQ(attempts, row.attempts) << row.refusal.message();
    EXPECT_EQ(!error, row.succeeds) << row.refusal.message();
    if (!row.succeeds) {
      // Giving up must hand back the refusal itself, not a timeout or a translated code.
      EXPECT_EQ(error, row.refusal);
    }
  }
}

class FileChangeMessageWin32Test : public TempDirTest {};

// The file-system error names the operation, its paths and the system's reason, which used to
// be the "Input/output error" of a failing disk for nearly every refused rename.
TEST_F(FileChangeMessageWin32Test, NamesTheSystemsReason) {
  WriteFile("source", "x");
  // The held rows pass no WhenHeld and expect the sharing violation itself, so the hold must still
  // be in effect when the last of them runs.
  const FileHolder holder(WriteFile("held", "x"), 300ms);
  ASSERT_TRUE(holder.Held());
  const fs::path dir = Dir();
  const struct {
    const char* name;
    std::function<void()> action;
    DWORD code;
    std::string what;  // before the system's text: the operation; after it: the paths
    std::string paths;
  } cases[] = {
      {"rename of a missing file", [&] { RenameEntry(dir / "missing", dir / "target"); },
       ERROR_FILE_NOT_FOUND, "rename",
       "[" + (dir / "missing").string() + "] [" + (dir / "target").string() + "]"},
      {"rename into a missing directory",
       [&] { RenameEntry(dir / "source", dir / "no" / "target"); }, ERROR_PATH_NOT_FOUND, "rename",
       "[" + (dir / "source").string() + "] [" + (dir / "no" / "target").string() + "]"},
      {"rename of a held file", [&] { RenameEntry(dir / "held", dir / "target"); },
       ERROR_SHARING_VIOLATION, "rename",
       "[" + (dir / "held").string() + "] [" + (dir / "target").string() + "]"},
      {"removal of a held file", [&] { RemoveEntry(dir / "held"); }, ERROR_SHARING_VIOLATION,
       "remove", "[" + (dir / "held").string() + "]"},
      {"tree removal at a held file", [&] { RemoveTree(dir / "held"); }, ERROR_SHARING_VIOLATION,
       "remove_all", "[" + (dir / "held").string() + "]"},
  };
  for (const auto& row : cases) {
    try {
      row.action();
      ADD_FAILURE() << row.name << ": no failure";
    } catch (const fs::filesystem_error& failure) {
      EXPECT_EQ(failure.code(), WindowsError(row.code)) << row.name;
      // The whole text is compared, as in "filesystem error: remove: <system's text> [<path>]".
      // The middle part is asked of system_category at run time, so the test does not depend on
      // the wording.
      EXPECT_EQ(failure.what(), "filesystem error: " + row.what + ": " +
                                    std::system_category().message(row.code) + " " + row.paths)
          << row.name;
    }
  }
}

// What a scanner holds for a moment is waited for; the operation then succeeds.
class HeldFileWin32Test : public TempDirTest {};

TEST_F(HeldFileWin32Test, RenamesAndRemovalsWaitForTheHolder) {
  const struct {
    const char* name;
    const char* held;
    std::function<void(const fs::path& dir)> action;
    // Tells the finished state from the starting one. For current.json a size of 3 means that
    // "new" has replaced the four bytes of "held".
    std::function<bool(const fs::path& dir)> done;
  } cases[] = {
      {"rename of a held file", "staged.bin.part",
       [](const fs::path& dir) {
         RenameEntry(dir / "staged.bin.part", dir / "staged.bin", WhenHeld::Wait);
       },
       [](const fs::path& dir) {
         return fs::exists(dir / "staged.bin") && !fs::exists(dir / "staged.bin.part");
       }},
      {"rename onto a held file", "current.json",
       [](const fs::path& dir) { WriteFileAtomically(dir / "current.json", "new"); },
       [](const fs::path& dir) { return fs::file_size(dir / "current.json") == 3; }},
      {"removal of a held file", "launcher.exe.previous",
       [](const fs::path& dir) { RemoveEntry(dir / "launcher.exe.previous", WhenHeld::Wait); },
       [](const fs::path& dir) { return !fs::exists(dir / "launcher.exe.previous"); }},
      {"tree removal at a held file", "build/Data/deep/held.pak",
       [](const fs::path& dir) { RemoveTree(dir / "build", WhenHeld::Wait); },
       [](const fs::path& dir) { return !fs::exists(dir / "build"); }},
  };
  for (const auto& row : cases) {
    // Each row works in a directory of its own, named after it, so nothing left by one row can
    // satisfy another. That is why the actions take the directory as a parameter.
    const fs::path dir = Dir() / row.name;
    const fs::path held = WriteFile(fs::path(row.name) / row.held, "held");
    // Gives the tree removal a second file beside the held one; the other rows leave it alone.
    WriteFile(fs::path(row.name) / "build" / "Game.exe", "game");
    const FileHolder holder(held, 200ms);
    ASSERT_TRUE(holder.Held()) << row.name;
    // Without a hold that really blocks deletion the action would succeed at its first attempt,
    // and the row would show nothing about waiting.
    ASSERT_TRUE(IsHeldAgainstDeletion(held)) << row.name;
    EXPECT_NO_THROW(row.action(dir)) << row.name;
    // The hold has to be over by the time the action returns; otherwise it got through without
    // waiting for the holder.
    EXPECT_TRUE(holder.Released()) << row.name;
    EXPECT_TRUE(row.done(dir)) << row.name;
  }
}

}  // namespace
}  // namespace KestovaLauncher
