#include "platform/platform.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/file_holder.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::error_code WindowsError(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

std::string Contents(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

bool IsReadOnly(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool MakeReadOnly(const fs::path& path) {
  return ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE) != 0;
}

// Wine lets a running program's file go at once and holds no file for a scanner, so the
// refusals that renames and removals wait out are shown by their codes as well.
TEST(IsFileHeldElsewhereWin32, WaitsOnlyForTheSystemsHeldFileRefusals) {
  const struct {
    std::error_code error;
    bool held;
  } cases[] = {
      {WindowsError(ERROR_ACCESS_DENIED), true},
      {WindowsError(ERROR_SHARING_VIOLATION), true},
      {WindowsError(ERROR_LOCK_VIOLATION), true},
      {WindowsError(ERROR_FILE_NOT_FOUND), false},
      {WindowsError(ERROR_DIR_NOT_EMPTY), false},
      // The standard library's own words are never a held file: the renames and removals that
      // wait report the system's codes.
      {std::make_error_code(std::errc::permission_denied), false},
      {std::make_error_code(std::errc::io_error), false},
      {std::make_error_code(std::errc::is_a_directory), false},
  };
  for (const auto& row : cases)
    EXPECT_EQ(IsFileHeldElsewhere(row.error), row.held) << row.error.message();
}

class FileChangeWin32Test : public TempDirTest {};

// Every refusal comes back as the system's own error, so that the retry and the message both
// see what happened; the standard rename of this build said "Input/output error" to nearly all.
TEST_F(FileChangeWin32Test, ARefusedRenameCarriesTheSystemsError) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
    const char* held;  // held open without delete sharing during the rename
    std::error_code error;
    bool waitedFor;
  } cases[] = {
      {"missing source", "missing", "target", nullptr, WindowsError(ERROR_FILE_NOT_FOUND), false},
      {"missing target directory", "source", "nowhere/target", nullptr,
       WindowsError(ERROR_PATH_NOT_FOUND), false},
      {"held source", "source", "target", "source", WindowsError(ERROR_SHARING_VIOLATION), true},
      {"held target", "source", "occupied", "occupied", WindowsError(ERROR_ACCESS_DENIED), true},
      // Refused whatever holds it, so never waited for; the standard rename's words.
      {"a directory as target", "source", "dir", nullptr,
       std::make_error_code(std::errc::is_a_directory), false},
  };
  WriteFile("source", "source");
  WriteFile("occupied", "occupied");
  WriteFile("dir/inside", "inside");
  for (const auto& row : cases) {
    std::optional<FileHolder> holder;
    if (row.held) {
      holder.emplace(Dir() / row.held, 100ms);
      ASSERT_TRUE(holder->Held()) << row.name;
    }
    std::error_code error;
    RenamePath(Dir() / row.from, Dir() / row.to, error);
    EXPECT_EQ(error, row.error) << row.name << ": " << error.message();
    EXPECT_EQ(IsFileHeldElsewhere(error), row.waitedFor) << row.name;
    EXPECT_EQ(Contents(Dir() / "source"), "source") << row.name;
  }
  EXPECT_EQ(Contents(Dir() / "occupied"), "occupied");
}

TEST_F(FileChangeWin32Test, RenameReplacesAFile) {
  WriteFile("source", "new");
  WriteFile("target", "old");
  std::error_code error;
  RenamePath(Dir() / "source", Dir() / "target", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(Contents(Dir() / "target"), "new");
  EXPECT_FALSE(fs::exists(Dir() / "source"));
}

TEST_F(FileChangeWin32Test, RemovesAReadOnlyFileAndKeepsOneThatStays) {
  const fs::path readOnly = WriteFile("read-only", "x");
  ASSERT_TRUE(MakeReadOnly(readOnly));
  std::error_code error;
  RemovePath(readOnly, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(fs::exists(readOnly));

  // Held as well: the removal fails as a held file's, and the file stays as it was.
  const fs::path held = WriteFile("held", "x");
  ASSERT_TRUE(MakeReadOnly(held));
  {
    const FileHolder holder(held, 50ms);
    ASSERT_TRUE(holder.Held());
    RemovePath(held, error);
    EXPECT_EQ(error, WindowsError(ERROR_SHARING_VIOLATION)) << error.message();
    EXPECT_TRUE(IsFileHeldElsewhere(error));
  }
  EXPECT_TRUE(IsReadOnly(held));
  ::SetFileAttributesW(held.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace KestovaLauncher
