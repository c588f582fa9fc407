// A power loss keeps what reached the disk, in whatever order the system wrote it, unless the
// launcher waited for it. The real launcher's system calls during an update, recorded by
// strace, show every file that "current.json" will name flushed before the renames that rely
// on it, each rename that must last followed by a flush of its directory, and nothing of the
// old build removed before the new state lasts. strace's fault injection then fails single
// flushes, which must fail the update instead of passing unnoticed.

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "release/manifest.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One system call as strace -y prints it: the paths of its descriptor arguments and its
// quoted path arguments.
struct Call {
  std::string name;
  std::vector<std::string> descriptors;
  std::vector<std::string> strings;
  bool ok = false;
};

Call ParseCall(const std::string& text) {
  Call call;
  const std::size_t open = text.find('(');
  const std::size_t result = text.rfind(") = ");
  if (open == std::string::npos || result == std::string::npos || result < open) return call;
  call.name = text.substr(0, open);
  call.ok = text.compare(result + 4, 2, "0 ") == 0 || text.substr(result + 4) == "0";
  const std::string args = text.substr(open + 1, result - open - 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == '"') {
      std::string value;
      for (++i; i < args.size() && args[i] != '"'; ++i) value += args[i] == '\\' ? args[++i] : args[i];
      call.strings.push_back(value);
    } else if (args[i] == '<') {
      const std::size_t end = args.find('>', i);
      call.descriptors.push_back(args.substr(i + 1, end - i - 1));
      i = end;
    }
  }
  return call;
}

// Calls in the order they returned; a call that another process interrupted ("<unfinished
// ...>", later "<... name resumed>") counts when it returns.
std::vector<Call> ReadTrace(const fs::path& file) {
  std::vector<Call> calls;
  std::map<std::string, std::string> unfinished;
  for (const std::string& line : Lines(ReadBytes(file))) {
    // strace pads the process id to a width of its own.
    const std::size_t blank = line.find(' ');
    const std::size_t start = line.find_first_not_of(' ', blank);
    if (start == std::string::npos) continue;
    const std::string pid = line.substr(0, blank);
    std::string text = line.substr(start);
    constexpr std::string_view Unfinished = " <unfinished ...>";
    if (text.ends_with(Unfinished)) {
      unfinished[pid] = text.substr(0, text.size() - Unfinished.size());
      continue;
    }
    if (text.starts_with("<... ")) {
      const std::size_t resumed = text.find(" resumed>");
      if (resumed == std::string::npos) continue;
      text = unfinished[pid] + text.substr(resumed + 9);
      unfinished.erase(pid);
    }
    calls.push_back(ParseCall(text));
  }
  return calls;
}

std::string StracePath() {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');)
    if (!dir.empty() && ::access((fs::path(dir) / "strace").c_str(), X_OK) == 0) return dir + "/strace";
  return {};
}

constexpr std::size_t Missing = static_cast<std::size_t>(-1);

class StableStorageTest : public LauncherTest {
 protected:
  StableStorageTest() {
    const fs::path served = Dir() / "served";
    fs::create_directories(served / "logs");
    ServeFrom(FileBaseUrl(served));
    // The launcher runs under ptrace, which LeakSanitizer needs for itself; the other launcher
    // tests look for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    SetVariable("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0");

    // An installed build, and the next one, whose three files are staged in the three ways:
    // the executable is unchanged and copied from the installed build, the level was staged
    // by an interrupted run and is kept, and the extra file is downloaded.
    old_ = InstallBuild(ExeDir(), GameRelease(1));
    ReleaseDraft next = GameRelease(2, "level two");
    next.commit = TestCommit(2);
    next.files.push_back({"content/extra.pak", "downloaded"});
    next_ = PublishRelease(served, next);
    game_ = fs::canonical(ExeDir()) / "game";
    staging_ = game_ / ("download-" + next.commit);
    WriteBytes(staging_ / "content" / "level.pak", "level two");
  }

  // The launcher under strace with `options` before the launcher's own arguments.
  Finished RunUnderStrace(std::vector<std::string> options) {
    const std::string strace = StracePath();
    if (strace.empty()) {
      ADD_FAILURE() << "strace is missing (scripts/setup installs it)";
      return {};
    }
    options.insert(options.begin(), {strace, "-f", "-qq", "-y", "-e", "signal=none"});
    return StartUnder(options, {"--headless"})->Wait();
  }

  fs::path Build(const PublishedRelease& release) const { return game_ / release.release.commit; }
  fs::path StateFile() const { return game_ / "current.json"; }
  // The commit that "current.json" names.
  std::string StateCommit() const { return ParseRelease(ReadBytes(StateFile())).commit; }
  fs::path StateTemporary() const { return game_ / "current.json.tmp"; }

  PublishedRelease old_;
  PublishedRelease next_;
  fs::path game_;
  fs::path staging_;
};

std::size_t Find(const std::vector<Call>& calls, const std::function<bool(const Call&)>& match,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i)
    if (match(calls[i])) return i;
  return Missing;
}

std::function<bool(const Call&)> FlushOf(const fs::path& path) {
  return [path](const Call& call) {
    return (call.name == "fdatasync" || call.name == "fsync") && call.ok &&
           call.descriptors == std::vector<std::string>{path.string()};
  };
}

std::function<bool(const Call&)> RenameOf(const fs::path& from, const fs::path& to) {
  return [from, to](const Call& call) {
    return call.name.starts_with("rename") && call.ok &&
           call.strings == std::vector<std::string>{from.string(), to.string()};
  };
}

std::function<bool(const Call&)> StartOf(const fs::path& program) {
  return [program](const Call& call) {
    return call.name == "execve" && call.ok && !call.strings.empty() && call.strings.front() == program.string();
  };
}

std::function<bool(const Call&)> RemovalBelow(const fs::path& dir) {
  return [dir](const Call& call) {
    if (call.name != "unlink" && call.name != "unlinkat" && call.name != "rmdir") return false;
    return call.ok && !call.strings.empty() && call.strings.front().starts_with(dir.string());
  };
}

TEST_F(StableStorageTest, EveryFileThatTheStateNamesIsFlushedBeforeTheRenamesThatRelyOnIt) {
  const fs::path trace = Dir() / "trace";
  const Finished run = RunUnderStrace(
      {"-o", trace.string(), "-e", "trace=fdatasync,fsync,rename,renameat,renameat2,unlink,unlinkat,rmdir"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(StateCommit(), next_.release.commit) << run.err;
  ASSERT_EQ(GameRuns().size(), 1u);
  const std::vector<Call> calls = ReadTrace(trace);

  const fs::path build = Build(next_);
  const std::size_t install = Find(calls, RenameOf(staging_, build));
  ASSERT_NE(install, Missing) << "no rename of the staged build";
  // Only the extra file was downloaded: its name came by a rename, the others' did not.
  for (const ReleaseFile& file : GameRelease().files) {
    const fs::path staged = staging_ / file.path;
    EXPECT_EQ(Find(calls, RenameOf(fs::path(staged) += ".part", staged)), Missing) << file.path;
  }
  const fs::path extra = staging_ / "content" / "extra.pak";
  EXPECT_LT(Find(calls, RenameOf(fs::path(extra) += ".part", extra)), install);

  // Every staged file, flushed after it took its name, and every directory that names one.
  for (const FileEntry& file : next_.release.files) {
    const fs::path staged = staging_ / file.path;
    SCOPED_TRACE(file.path);
    const std::size_t named = Find(calls, RenameOf(fs::path(staged) += ".part", staged));
    const std::size_t flushed = Find(calls, FlushOf(staged), named == Missing ? 0 : named + 1);
    EXPECT_LT(flushed, install);
  }
  for (const fs::path& dir : {staging_, staging_ / "bin", staging_ / "content"})
    EXPECT_LT(Find(calls, FlushOf(dir)), install) << dir;

  // The install lasts before the state names it; the state's bytes before its rename; the
  // rename before the old build goes.
  const std::size_t installLasts = Find(calls, FlushOf(game_), install + 1);
  const std::size_t state = Find(calls, RenameOf(StateTemporary(), StateFile()));
  ASSERT_NE(state, Missing);
  EXPECT_LT(installLasts, state);
  EXPECT_LT(Find(calls, FlushOf(StateTemporary()), installLasts), state);
  const std::size_t stateLasts = Find(calls, FlushOf(game_), state + 1);
  const std::size_t oldGoes = Find(calls, RemovalBelow(Build(old_)));
  ASSERT_NE(oldGoes, Missing);
  EXPECT_LT(stateLasts, oldGoes);
  EXPECT_FALSE(fs::exists(Build(old_)));
}

TEST_F(StableStorageTest, AFailedFlushFailsTheUpdateAndTheInstalledGameStillRuns) {
  struct Case {
    const char* name;
    fs::path path;
    const char* call;
    std::string error;
    bool installed;  // the new build's directory is in place, though the state does not name it
  };
  const fs::path copied = staging_ / "bin" / "Game.exe";
  const fs::path downloaded = staging_ / "content" / "extra.pak";
  const std::string flushFailed = "filesystem error: flush: Input/output error [";
  const std::vector<Case> cases = {
      {"a copied file", copied, "fdatasync", flushFailed + copied.string() + "]", false},
      {"a downloaded file", downloaded, "fdatasync", flushFailed + downloaded.string() + "]", false},
      {"a directory of the staged build", staging_ / "content", "fsync",
       flushFailed + (staging_ / "content").string() + "]", false},
      {"the game directory after the install", game_, "fsync", flushFailed + game_.string() + "]", true},
      {"the state's temporary file", StateTemporary(), "fdatasync", "Could not save the local release state.",
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove(GameRecord());
    const Finished run = RunUnderStrace(
        {"-o", "/dev/null", "-P", row.path.string(), "-e", std::string("inject=") + row.call + ":error=EIO"});
    // The job's failure, and the installed game as after any failed update.
    EXPECT_THAT(run.err, HasSubstr(row.error));
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<GameRun> games = GameRuns();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].cwd, (Build(old_) / "bin").string());
    EXPECT_EQ(StateCommit(), old_.release.commit);
    EXPECT_EQ(fs::exists(Build(next_)), row.installed);
    // The next update completes.
    fs::remove(GameRecord());
    EXPECT_EQ(Run({"--headless"}).exitCode, 0);
    EXPECT_EQ(StateCommit(), next_.release.commit);
    ASSERT_EQ(GameRuns().size(), 1u);
    EXPECT_EQ(GameRuns()[0].cwd, (Build(next_) / "bin").string());

    // Back to the installed build and the staged level for the next row.
    fs::remove_all(ExeDir() / "game");
    old_ = InstallBuild(ExeDir(), GameRelease(1));
    WriteBytes(staging_ / "content" / "level.pak", "level two");
  }
}

// A release whose launcher is the test game (a real launcher would see version 7 again and
// hand over forever), so the handoff starts the game in the launcher's place.
class StableHandoffTest : public StableStorageTest {
 protected:
  StableHandoffTest() {
    ReleaseDraft draft = GameRelease();
    draft.launcherVersion = 7;
    draft.launcher = {"launchers/KestovaLauncher.exe", TestGameBytes()};
    PublishRelease(Dir() / "served", draft);
  }

  fs::path Launcher() const { return fs::canonical(ExeDir()) / LauncherFileName(); }
  fs::path Previous() const { return fs::path(Launcher()) += ".previous"; }
  fs::path Staged() const { return game_ / "launcher-update" / "KestovaLauncher.exe"; }
};

TEST_F(StableHandoffTest, TheStagedLauncherIsFlushedBeforeTheHandoffRenamesIt) {
  const fs::path trace = Dir() / "trace";
  const Finished run = RunUnderStrace({"-o", trace.string(), "-e", "trace=fdatasync,fsync,rename,execve"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(ReadBytes(Launcher()), TestGameBytes());
  const std::vector<Call> calls = ReadTrace(trace);

  const std::size_t aside = Find(calls, RenameOf(Launcher(), Previous()));
  const std::size_t inPlace = Find(calls, RenameOf(Staged(), Launcher()));
  ASSERT_NE(inPlace, Missing);
  EXPECT_LT(aside, inPlace);
  EXPECT_LT(Find(calls, FlushOf(Staged())), aside);
  // Both renames last before the new launcher runs (the first start is strace's own).
  const std::size_t lasts = Find(calls, FlushOf(Launcher().parent_path()), inPlace + 1);
  const std::size_t started = Find(calls, StartOf(Launcher()), inPlace + 1);
  ASSERT_NE(started, Missing);
  EXPECT_LT(lasts, started);
}

TEST_F(StableHandoffTest, AFailedFlushFailsTheHandoffAndKeepsTheRunningLauncher) {
  struct Case {
    const char* name;
    fs::path path;
    const char* call;
    bool stagedAfter;  // false: the rollback replaced the staged file
  };
  const std::vector<Case> cases = {
      {"the staged launcher", Staged(), "fdatasync", true},
      {"the launcher's directory", Launcher().parent_path(), "fsync", false},
  };
  const std::string running = ReadBytes(Launcher());
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Finished run = RunUnderStrace(
        {"-o", "/dev/null", "-P", row.path.string(), "-e", std::string("inject=") + row.call + ":error=EIO"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("filesystem error: rename: Input/output error [" + Staged().string() + "] [" +
                                   Launcher().string() + "]"));
    EXPECT_EQ(ReadBytes(Launcher()), running);
    EXPECT_FALSE(fs::exists(Previous()));
    EXPECT_EQ(fs::exists(Staged()), row.stagedAfter);
    EXPECT_TRUE(GameRuns().empty());
  }
}

}  // namespace
}  // namespace KestovaLauncher
