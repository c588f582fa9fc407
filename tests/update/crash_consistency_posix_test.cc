// Kills a real update job at random moments and checks what any kill must leave: a local
// release state that names a complete, verified build, no half-downloaded file inside a build,
// and a launcher directory from which the next job completes the update.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "release/file_util.h"
#include "release/path_rule.h"
#include "support/release_publisher.h"
#include "update/steps.h"
#include "update/update_fixture.h"

extern char** environ;

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t FileBytes = 48 * 1024;
#else
constexpr std::size_t FileBytes = 128 * 1024;
#endif
constexpr int FileCount = 64;
constexpr int Trials = 100;

// An installed build of 64 files and the next one, in which every other file changes, a
// quarter are shared and one is new: the job copies, downloads, installs and cleans up.
ReleaseDraft BuildOf(unsigned commit, std::uint64_t revision) {
  ReleaseDraft draft;
  draft.revision = revision;
  draft.commit = TestCommit(commit);
  draft.source = "viriru/alpha/builds/" + std::to_string(commit);
  draft.files.clear();
  for (int i = 0; i < FileCount; ++i) {
    const bool changes = i % 2 == 1;
    const unsigned seed = changes ? commit * 1000 + static_cast<unsigned>(i) : static_cast<unsigned>(i);
    std::string content(FileBytes, '\0');
    std::mt19937 bytes(seed);
    for (char& c : content) c = static_cast<char>(bytes());
    draft.files.push_back({"Data/" + std::to_string(i / 16) + "/file" + std::to_string(i) + ".pak",
                          std::move(content), i % 4 == 0});
  }
  draft.files.push_back({"Game.exe", "executable of " + draft.commit});
  if (commit == 2) draft.files.push_back({"Data/new.pak", std::string(FileBytes, 'n')});
  return draft;
}

bool IsBuildName(const std::string& name) { return IsLowercaseHex(name, 40); }

class CrashConsistencyTest : public UpdateJobFixture {
 protected:
  CrashConsistencyTest() : served_(Dir() / "served") {}

  // Starts the helper on the launcher directory; returns its process id.
  pid_t Start() const {
    const std::string helper =
        (GetLauncherExecutablePath().parent_path() / KESTOVA_UPDATE_JOB_HELPER).string();
    const std::string dir = exeDir_.string();
    const std::string url = FileBaseUrl(served_);
    char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(dir.c_str()),
                    const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
  }

  // What every kill must leave. Returns the commit that the local state names.
  std::string ExpectConsistent() const {
    std::string commit;
    EXPECT_EQ(GetEntryKind(CurrentJson()), EntryKind::RegularFile);
    try {
      const Release installed = ParseRelease(ReadFileLimited(CurrentJson(), MaxManifestBytes));
      commit = installed.commit;
      EXPECT_TRUE(IsInstalledBuildComplete(BuildDir(commit), installed)) << commit;
      EXPECT_TRUE(BuildVerifies(BuildDir(commit), installed)) << commit;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the local state does not parse: " << error.what();
    }
    for (const std::string& name : Names(GameDir())) {
      if (!IsBuildName(name)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(GameDir() / name))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    }
    return commit;
  }

  const fs::path served_;
};

TEST_F(CrashConsistencyTest, AJobKilledAtAnyMomentLeavesARunnableBuildAndCanBeFinished) {
  const ReleaseDraft old = BuildOf(1, 1);
  const ReleaseDraft next = BuildOf(2, 2);
  const FileTestServer server(served_);
  const PublishedRelease offered = PublishRelease(served_, next);

  // Every other trial also finds the offered build's directory left over, as a run killed
  // between its install and its state write leaves it; replacing it takes a while.
  auto reset = [&](bool leftOver = false) {
    fs::remove_all(exeDir_);
    if (leftOver) {
      InstallBuild(exeDir_, next);
      fs::remove(CurrentJson());
    }
    InstallBuild(exeDir_, old);
  };
  // The length of a whole job from the start of its process, the longest of three.
  Clock::duration whole = Clock::duration::zero();
  for (int i = 0; i < 3; ++i) {
    reset();
    const Clock::time_point begin = Clock::now();
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    whole = std::max(whole, Clock::now() - begin);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper failed on its own";
  }
  std::cout << "one job takes " << std::chrono::duration<double, std::milli>(whole).count() << " ms\n";

  const char* fixedSeed = std::getenv("KESTOVA_CRASH_SEED");
  const unsigned seed = fixedSeed ? static_cast<unsigned>(std::strtoul(fixedSeed, nullptr, 10)) : std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set KESTOVA_CRASH_SEED to repeat)");
  std::mt19937 random(seed);
  // Past the job's end too, where the kill finds it done: a loaded machine runs it slower.
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 13 / 10);

  int oldNamed = 0, newNamed = 0;
  for (int trial = 0; trial < Trials; ++trial) {
    reset(trial % 2 == 1);
    const auto delay = std::chrono::microseconds(moment(random));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " + std::to_string(delay.count()) + " us");
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the helper failed on its own";
    }

    const std::string named = ExpectConsistent();
    if (named == old.commit) ++oldNamed;
    if (named == next.commit) ++newNamed;
    if (HasFailure()) break;

    const Result finished = Run();
    ASSERT_EQ(finished.error, "");
    EXPECT_EQ(finished.gameExecutable, Executable(next));
    EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
    EXPECT_TRUE(BuildVerifies(BuildDir(next.commit), offered.release));
    EXPECT_FALSE(fs::exists(BuildDir(old.commit)));
    if (HasFailure()) break;
  }
  std::cout << "after the kills the state named the old build " << oldNamed << " times, the new one "
            << newNamed << " times\n";
  // The kills must have fallen on both sides of the install, or they proved little.
  EXPECT_GT(oldNamed, Trials / 10);
  EXPECT_GT(newNamed, 0);
}

}  // namespace
}  // namespace KestovaLauncher
