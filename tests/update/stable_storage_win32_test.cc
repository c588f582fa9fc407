// The Windows side of making an update last through a power loss: every file that
// "current.json" will name goes through FlushFileBuffers before the MoveFileExW that relies on
// it, a read-only file included, which Windows opens for a flush only once its attribute is
// lifted.

// curl's headers, through the fixture, want winsock2.h before windows.h.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_calls_win32.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t Missing = static_cast<std::size_t>(-1);

std::size_t FindFlush(const std::vector<FileCall>& calls, const fs::path& file) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == FileCall::Flush && calls[i].from == CallPath(file)) return i;
  return Missing;
}

std::size_t FindRename(const std::vector<FileCall>& calls, const fs::path& from, const fs::path& to) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == FileCall::Rename && calls[i].from == CallPath(from) && calls[i].to == CallPath(to))
      return i;
  return Missing;
}

void SetReadOnly(const fs::path& file, bool readOnly) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << file;
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                                          : attributes & ~FILE_ATTRIBUTE_READONLY));
}

bool IsReadOnly(const fs::path& file) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

class StableStorageWin32Test : public UpdateJobFixture {
 protected:
  StableStorageWin32Test() : server_(Dir() / "served") {
    // The next build's files come in the three ways: the readme was staged by an interrupted
    // run and is kept, the unchanged files are copied from the installed build, the others
    // are downloaded.
    InstallBuild(exeDir_, OldBuild());
    next_ = PublishRelease(server_.Root(), NewBuild());
    WriteBytes(StagingDir(NewBuild().commit) / "readme.txt", "new readme");
  }
  ~StableStorageWin32Test() override {
    // A read-only file would stay behind the fixture's clean-up.
    for (const auto& entry : fs::recursive_directory_iterator(Dir()))
      if (entry.is_regular_file() && IsReadOnly(entry.path())) SetReadOnly(entry.path(), false);
  }

  const FileTestServer server_;
  PublishedRelease next_;
};

TEST_F(StableStorageWin32Test, EveryFileIsFlushedBeforeTheRenamesThatRelyOnIt) {
  const FileCallRecorder recorder;
  const Result result = Run();
  ASSERT_EQ(result.error, "");
  const std::vector<FileCall> calls = recorder.Calls();

  const fs::path staging = StagingDir(NewBuild().commit);
  const std::size_t install = FindRename(calls, staging, BuildDir(NewBuild().commit));
  ASSERT_NE(install, Missing);
  for (const ReleaseFile& file : NewBuild().files)
    EXPECT_LT(FindFlush(calls, staging / fs::path(file.path).make_preferred()), install) << file.path;
  fs::path temporary = CurrentJson();
  temporary += ".tmp";
  const std::size_t state = FindRename(calls, temporary, CurrentJson());
  ASSERT_NE(state, Missing);
  EXPECT_LT(install, state);
  const std::size_t flushed = FindFlush(calls, temporary);
  EXPECT_LT(install, flushed);
  EXPECT_LT(flushed, state);
  EXPECT_EQ(ReadBytes(CurrentJson()), next_.signedText);
}

// Windows refuses write access to a read-only file, also for a flush; Wine grants it to root,
// so the recorder refuses it as Windows would.
TEST_F(StableStorageWin32Test, AReadOnlyFileIsFlushedAndStaysReadOnly) {
  const fs::path staging = StagingDir(NewBuild().commit);
  SetReadOnly(staging / "readme.txt", true);
  SetReadOnly(BuildDir(OldBuild().commit) / "Data" / "b.txt", true);
  const FileCallRecorder recorder(true);
  const Result result = Run();
  ASSERT_EQ(result.error, "");
  const std::vector<FileCall> calls = recorder.Calls();

  const std::size_t install = FindRename(calls, staging, BuildDir(NewBuild().commit));
  ASSERT_NE(install, Missing);
  for (const char* path : {"readme.txt", "Data\\b.txt"}) {
    EXPECT_LT(FindFlush(calls, staging / path), install) << path;
    EXPECT_TRUE(IsReadOnly(BuildDir(NewBuild().commit) / path)) << path;
  }
}

}  // namespace
}  // namespace KestovaLauncher
