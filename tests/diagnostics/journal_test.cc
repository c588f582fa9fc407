/*
 * Starts and finishes the launcher's journal in a temporary directory and reads back what then
 * lies in data/launcher-reports. A start writes a fresh file named "active"; a regular file
 * already there is kept under a new name as a pending report, while a link or FIFO is replaced. An
 * orderly finish leaves no journal, so one found at the next start tells of a run that was cut
 * off. The last two tests drive a helper process, which can be killed midway without ending the
 * test itself.
 */
#include "diagnostics/journal.h"

#include <SDL3/SDL_process.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_error.h>

#include <gtest/gtest.h>

#include "diagnostics/report_files.h"
#include "platform/platform.h"
#include "release/path_rule.h"
#include "support/fifo.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// The T stands where WithoutClock masks the seconds, so the whole text can be compared at once.
const std::string FreshJournal =
    "launcher_version=6\nplatform=windows-x86_64\nutc_unix_seconds=T\nstage=launcher session\n"
    "Launcher stopped before a normal exit.\n";

class JournalTest : public TempDirTest {
 protected:
  fs::path Reports() const { return Dir() / "data" / "launcher-reports"; }
  fs::path Active() const { return Reports() / "active"; }

  // JournalStart's standard error.
  std::string Start() const {
    ::testing::internal::CaptureStderr();
    JournalStart(Dir());
    return ::testing::internal::GetCapturedStderr();
  }

  // The names in the reports directory that are not the journal.
  std::vector<std::string> PendingReports() const {
    std::vector<std::string> names = Names(Reports());
    // Only the journal is taken out: a stray "active.tmp" stays in the list and upsets the counts
    // the tests expect.
    std::erase(names, "active");
    return names;
  }
};

TEST_F(JournalTest, FirstStartWritesAFreshJournal) {
  // Read before the start, while the upper bound is read after it, so the written second must lie
  // between the two.
  const std::int64_t before = UnixSecondsNow();
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(WithoutClock(Contents(Active()), before, UnixSecondsNow()), FreshJournal);
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{"active"});
}

TEST_F(JournalTest, KeepsALeftOverJournalAsAPendingReport) {
  const std::string leftOver = "launcher_version=6\nstage=launcher session\nfrom the run before\n";
  WriteFile("data/launcher-reports/active", leftOver);
  // A temporary file left by an interrupted write must neither stop the start nor remain among the
  // pending reports.
  WriteFile("data/launcher-reports/active.tmp", "half written");
  EXPECT_EQ(Start(), "");
  const std::vector<std::string> pending = PendingReports();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].ends_with(".log") && IsLowercaseHex(pending[0].substr(0, 32), 32))
      << pending[0];
  // 32 digits and the four characters of ".log" make 36, so nothing else fits between the id and
  // the ending.
  EXPECT_EQ(pending[0].size(), 36u);
  EXPECT_EQ(Contents(Reports() / pending[0]), leftOver);
  EXPECT_EQ(WithoutClock(Contents(Active()), 0, UnixSecondsNow()), FreshJournal);
}

TEST_F(JournalTest, ReplacesALinkWithoutFollowingIt) {
  const fs::path target = WriteFile("target", "not a journal");
  fs::create_directories(Reports());
  if (!MakeSymbolicLink(target, Active())) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(Start(), "");
  // symlink_status looks at the entry itself; status would follow a link that was still there and
  // report its target as a regular file.
  EXPECT_EQ(fs::symlink_status(Active()).type(), fs::file_type::regular);
  EXPECT_EQ(Contents(target), "not a journal");
  EXPECT_EQ(PendingReports(), std::vector<std::string>{});
}

// Kept as a pending report, a FIFO would hold the next upload pass that read it.
TEST_F(JournalTest, ReplacesAFifoWithoutKeepingIt) {
  fs::create_directories(Reports());
  WatchedFifo fifo(Active());
  if (!fifo.Made()) GTEST_SKIP() << "no FIFOs here";
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(WithoutClock(Contents(Active()), 0, UnixSecondsNow()), FreshJournal);
  EXPECT_EQ(PendingReports(), std::vector<std::string>{});
  EXPECT_FALSE(fifo.Opened());
}

TEST_F(JournalTest, KeepsTheRenamedJournalWhenTheNewOneCannotBeWritten) {
  WriteFile("data/launcher-reports/active", "left over\n");
  // The blocker turns "active.tmp" into a directory that is not empty, so the new journal cannot
  // be written there. The old one has been moved aside by then and has to survive.
  WriteFile("data/launcher-reports/active.tmp/blocker", "");
  EXPECT_EQ(Start(), "Could not journal launcher startup.\n");
  std::vector<std::string> pending = PendingReports();
  // std::erase returns how many names it took out, so this also checks that the blocking directory
  // is still there.
  EXPECT_EQ(std::erase(pending, "active.tmp"), 1u);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(Contents(Reports() / pending[0]), "left over\n");
  EXPECT_FALSE(fs::exists(Active()));
}

TEST_F(JournalTest, OnlySaysSoWhenObstructedAndFinishTouchesNothing) {
  WriteFile("data/launcher-reports", "");
  EXPECT_EQ(Start(), "Could not journal launcher startup.\n");
  JournalFinish(Dir());
  EXPECT_EQ(Names(Dir() / "data"), std::vector<std::string>{"launcher-reports"});
  fs::remove_all(Dir() / "data");

  const fs::path real = Dir() / "real";
  fs::create_directories(real / "launcher-reports");
  WriteFile("real/launcher-reports/active", "someone else's\n");
  // Here "data" is a link to a real directory with a journal in it. Neither the start nor the
  // finish may work through the link, so that journal must keep its text.
  if (!MakeSymbolicLink(real, Dir() / "data")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(Start(), "Could not journal launcher startup.\n");
  ::testing::internal::CaptureStderr();
  JournalFinish(Dir());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Contents(real / "launcher-reports" / "active"), "someone else's\n");
}

TEST_F(JournalTest, FinishIsSilentAndCreatesNothing) {
  ::testing::internal::CaptureStderr();
  JournalFinish(Dir());
  fs::create_directories(Reports());
  JournalFinish(Dir());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});
  // Removed once more because the create_directories call above would hide a directory made by the
  // first finish.
  fs::remove_all(Dir() / "data");
  JournalFinish(Dir());
  EXPECT_FALSE(fs::exists(Dir() / "data"));
}

// The journal helper, a separate process that starts the journal in a directory and then
// waits to be killed (or, with "finish", ends in order). It lives beside the test executable.
class JournalHelper {
 public:
  JournalHelper(const fs::path& exeDir, const char* mode) {
    const std::string helper =
        PathToUtf8(GetLauncherExecutablePath().parent_path() / KESTOVA_JOURNAL_HELPER);
    const std::string dir = PathToUtf8(exeDir);
    const char* args[] = {helper.c_str(), dir.c_str(), mode, nullptr};
    // The true asks for pipes to the child's standard input and output, which ReadLine depends on.
    // On failure the handle is null, so Started() has to be checked before ReadLine, Kill or Wait
    // is called.
    process_ = SDL_CreateProcess(args, true);
  }
  // Also covers a test that leaves early through a failed ASSERT. Kill and Wait null the handle
  // after destroying it, so it is not destroyed twice.
  ~JournalHelper() {
    if (process_ == nullptr) return;
    SDL_KillProcess(process_, true);
    SDL_WaitProcess(process_, true, nullptr);
    SDL_DestroyProcess(process_);
  }
  JournalHelper(const JournalHelper&) = delete;
  JournalHelper& operator=(const JournalHelper&) = delete;

  bool Started() const { return process_ != nullptr; }

  // What the helper printed up to its first line end, or until its output closed; bounded,
  // so a helper that hangs fails the test instead of holding it.
  std::string ReadLine() {
    std::string line;
    SDL_IOStream* output = SDL_GetProcessOutput(process_);
    char c;
    // Each empty poll sleeps at least a millisecond, so 30000 of them allow about 30 seconds of
    // waiting in total; bytes that arrive do not reset the count.
    for (int idle = 0; !line.ends_with('\n') && idle < 30000;) {
      if (SDL_ReadIO(output, &c, 1) == 1) {
        line += c;
      } else if (SDL_GetIOStatus(output) == SDL_IO_STATUS_NOT_READY) {
        SDL_Delay(1);
        ++idle;
      } else {
        break;
      }
    }
    return line;
  }

  // Kills it outright: no handler, no clean-up of its own runs.
  int Kill() {
    // Starts at 0 because the caller expects a value other than 0: a wait that fills in nothing
    // then fails the test. Wait starts at -1 for the same reason, as its caller expects 0.
    int exitCode = 0;
    SDL_KillProcess(process_, true);
    SDL_WaitProcess(process_, true, &exitCode);
    SDL_DestroyProcess(process_);
    process_ = nullptr;
    return exitCode;
  }

  int Wait() {
    int exitCode = -1;
    SDL_WaitProcess(process_, true, &exitCode);
    SDL_DestroyProcess(process_);
    process_ = nullptr;
    return exitCode;
  }

 private:
  SDL_Process* process_ = nullptr;
};

TEST_F(JournalTest, AKilledRunLeavesItsJournalForTheNextStart) {
  JournalHelper helper(Dir(), "wait");
  ASSERT_TRUE(helper.Started()) << SDL_GetError();
  // Windows' text mode puts a CR before the line end.
  ASSERT_TRUE(helper.ReadLine().starts_with("journal started")) << "the helper did not start";
  // Read only after the helper's line has arrived; before that the journal might not be written
  // yet.
  const std::string journal = Contents(Active());
  EXPECT_NE(helper.Kill(), 0);

  EXPECT_EQ(Contents(Active()), journal);
  EXPECT_EQ(Start(), "");
  const std::vector<std::string> pending = PendingReports();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(Contents(Reports() / pending[0]), journal);
  EXPECT_EQ(WithoutClock(journal, 0, UnixSecondsNow()), FreshJournal);
}

TEST_F(JournalTest, AnOrderlyRunLeavesNoJournal) {
  JournalHelper helper(Dir(), "finish");
  ASSERT_TRUE(helper.Started()) << SDL_GetError();
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});
}

}  // namespace
}  // namespace KestovaLauncher
