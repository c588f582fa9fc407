/*
 * Writes diagnostic reports into a temporary launcher directory and compares each file as a whole:
 * header, commit, error and, for a log directly in data/logs, its name and redacted tail.
 * WriteDiagnosticReport also runs an upload pass, which the first fixture makes fail early so that
 * the report stays on disk to be read. The second fixture calls ReadRedactedLogTail directly to
 * pin down line ends, redaction words, the read limit and paths that are not plain files.
 */
#include "diagnostics/report.h"

#include <gtest/gtest.h>

#include "diagnostics/report_files.h"
#include "diagnostics/upload_pass.h"
#include "support/fifo.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Forty lowercase hexadecimal digits, the form that earns a game_commit line. The table below
// derives its rejected lengths from it: 39 by dropping the first digit, 41 by adding one.
const std::string Commit = "0123456789abcdef0123456789abcdef01234567";

class WriteDiagnosticReportTest : public TempDirTest {
 protected:
  WriteDiagnosticReportTest() {
    // An account file that is a directory fails every upload pass before it reaches for a
    // server, so the report stays to be read, and the pass still shows it ran.
    fs::create_directory(Dir() / "launcher-account.txt");
  }

  fs::path Reports() const { return Dir() / "data" / "launcher-reports"; }

  // The one report written, with its clock masked; the pass that followed must have run.
  std::string Write(std::string_view stage, std::string_view error, std::string_view commit,
                    const fs::path& log) const {
    const std::int64_t before = UnixSecondsNow();
    ::testing::internal::CaptureStderr();
    WriteDiagnosticReport(Dir(), stage, error, commit, log);
    // The exact match shows two things: the pass ran and gave up, and saving the report printed
    // nothing of its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(ReportsPending) + "\n");
    const std::vector<std::string> names = Names(Reports());
    EXPECT_EQ(names.size(), 1u);
    // EXPECT_EQ does not stop the function, and ASSERT_EQ cannot be used in one that returns a
    // value, so this guards the names[0] below.
    if (names.empty()) return {};
    EXPECT_EQ(names[0].size(), 36u);
    EXPECT_TRUE(names[0].ends_with(".log")) << names[0];
    const std::string report = Contents(Reports() / names[0]);
    // Tests call this repeatedly in one directory; without the removal the next call would find
    // two reports and fail the count.
    fs::remove(Reports() / names[0]);
    return WithoutClock(report, before, UnixSecondsNow());
  }
};

std::string Header(std::string_view stage) {
  return "launcher_version=6\nplatform=windows-x86_64\nutc_unix_seconds=T\nstage=" +
         std::string(stage) + "\n";
}

TEST_F(WriteDiagnosticReportTest, WritesTheLinesInTheirOrderAndConditions) {
  // The same file name is also placed beside, above and below data/logs with the text "outside",
  // so a log looked up by name alone would show in the report.
  WriteFile("data/logs/session-1.log", "first\r\nPassword: x\r\nlast");
  WriteFile("data/logs/empty.log", "");
  WriteFile("logs/session-1.log", "outside\n");
  WriteFile("data/session-1.log", "outside\n");
  WriteFile("data/logs/nested/session-1.log", "outside\n");
  // The Password line is gone, "first" keeps its CR LF, and the unfinished "last" gains a line
  // feed.
  const std::string tail = "game_log=session-1.log\nfirst\r\nlast\n";
  struct Case {
    const char* name;
    std::string stage, error, commit;
    fs::path log;
    std::string expected;
  };
  // A commit that is not 40 lowercase digits is left out silently, while the error line is written
  // even when empty. The error is cut at 4096 bytes, not characters: 4095 times "e" and a two-byte
  // letter leave only that letter's first byte. A log directly in data/logs is named even if it is
  // missing or empty; one that lies elsewhere, or is given by a relative path, is not mentioned.
  const Case cases[] = {
      {"an update failure", "check_release", "Release download failed. Timeout was reached", Commit, {},
       "game_commit=" + Commit + "\nerror=Release download failed. Timeout was reached\n"},
      {"a capital commit", "update_game", "x", "0123456789ABCDEF0123456789abcdef01234567", {}, "error=x\n"},
      {"a commit of 39", "update_game", "x", Commit.substr(1), {}, "error=x\n"},
      {"a commit of 41", "update_game", "x", Commit + "0", {}, "error=x\n"},
      {"a commit with a g", "update_game", "x", "g" + Commit.substr(1), {}, "error=x\n"},
      {"an empty error", "launcher", "", "", {}, "error=\n"},
      {"an error of 4096", "launcher", std::string(4096, 'e'), "", {}, "error=" + std::string(4096, 'e') + "\n"},
      {"an error of 5000", "launcher", std::string(5000, 'e'), "", {}, "error=" + std::string(4096, 'e') + "\n"},
      {"a cut inside a character", "launcher", std::string(4095, 'e') + "\xc3\xa9", "", {},
       "error=" + std::string(4095, 'e') + "\xc3\n"},
      {"a line break in the error", "launcher_restart", "first\nsecond", "", {}, "error=first\nsecond\n"},
      {"a session log", "game_exit", "Game exited with code 3", Commit, Dir() / "data/logs/session-1.log",
       "game_commit=" + Commit + "\nerror=Game exited with code 3\n" + tail},
      {"doubled separators", "game_exit", "e", "", Dir().string() + "//data//logs/session-1.log",
       "error=e\n" + tail},
      {"a missing log", "game_wait", "e", "", Dir() / "data/logs/missing.log", "error=e\ngame_log=missing.log\n"},
      {"an empty log", "game_wait", "e", "", Dir() / "data/logs/empty.log", "error=e\ngame_log=empty.log\n"},
      {"a log beside data", "game_exit", "e", "", Dir() / "logs/session-1.log", "error=e\n"},
      {"a log in data", "game_exit", "e", "", Dir() / "data/session-1.log", "error=e\n"},
      {"a log below data/logs", "game_exit", "e", "", Dir() / "data/logs/nested/session-1.log", "error=e\n"},
      {"a relative log", "game_exit", "e", "", "data/logs/session-1.log", "error=e\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.stage, c.error, c.commit, c.log), Header(c.stage) + c.expected) << c.name;
  }
}

TEST_F(WriteDiagnosticReportTest, PutsTheClientIdentityBeforeTheCommit) {
  WriteFile("data/client-id", "0123456789ABCDEF0123456789abcdef");
  EXPECT_EQ(Write("update_launcher", "e", Commit, {}),
            Header("update_launcher") + "client_id=0123456789abcdef0123456789abcdef\n" +
                "game_commit=" + Commit + "\nerror=e\n");
}

TEST_F(WriteDiagnosticReportTest, QuotesNoTailThroughALinkedLogDirectory) {
  WriteFile("elsewhere/session-1.log", "secret\n");
  fs::create_directories(Dir() / "data");
  if (!MakeSymbolicLink(Dir() / "elsewhere", Dir() / "data" / "logs"))
    GTEST_SKIP() << "no symbolic links here";
  // The path still names a file directly in data/logs, so the name is reported; only the text
  // behind the link is withheld.
  EXPECT_EQ(Write("game_exit", "e", "", Dir() / "data/logs/session-1.log"),
            Header("game_exit") + "error=e\ngame_log=session-1.log\n");
}

TEST_F(WriteDiagnosticReportTest, WritesItsReportBesideFifos) {
  fs::create_directories(Dir() / "data" / "logs");
  WatchedFifo identity(Dir() / "data" / "client-id");
  if (!identity.Made()) GTEST_SKIP() << "no FIFOs here";
  WatchedFifo log(Dir() / "data" / "logs" / "session-1.log");
  // The two FIFOs are treated differently: the identity line is dropped as if there were no file,
  // while the log is still named, without a tail.
  EXPECT_EQ(Write("game_exit", "e", "", Dir() / "data/logs/session-1.log"),
            Header("game_exit") + "error=e\ngame_log=session-1.log\n");
  EXPECT_FALSE(identity.Opened());
  EXPECT_FALSE(log.Opened());
}

TEST_F(WriteDiagnosticReportTest, OnlySaysSoWhenTheDirectoryIsObstructed) {
  WriteFile("data", "");
  ::testing::internal::CaptureStderr();
  WriteDiagnosticReport(Dir(), "launcher", "e", "", {});
  // Nothing follows this message, so no upload pass reported pending files after the failed save,
  // and the failure did not reach the caller as an exception.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not save launcher diagnostics.\n");
  EXPECT_EQ(Names(Dir()), (std::vector<std::string>{"data", "launcher-account.txt"}));
  EXPECT_EQ(Contents(Dir() / "data"), "");
}

class ReadRedactedLogTailTest : public TempDirTest {
 protected:
  std::string Tail(std::string_view log) const {
    return ReadRedactedLogTail(WriteFile("logs/session.log", log));
  }
};

// A log of exactly `size` bytes: the line "first", then lines of ten bytes.
std::string LogOfSize(std::size_t size) {
  // For 32768 bytes: 6 for "first" and 3276 lines of ten give 32766, and the two bytes left become
  // "z" and a line feed. A size below 6 cannot be met, since the first line is always there.
  std::string log = "first\n";
  while (log.size() + 10 <= size) log += "123456789\n";
  if (log.size() < size) log += std::string(size - log.size() - 1, 'z') + "\n";
  return log;
}

TEST_F(WriteDiagnosticReportTest, QuotesTheLogTailUpToTheReadLimit) {
  const std::string log = LogOfSize(LogTailBytes);
  const std::string withoutFirst = log.substr(log.find('\n') + 1);
  // The first log fits the limit exactly and is quoted whole. In the other two the last
  // LogTailBytes bytes are again exactly that log, but because something precedes them its first
  // line is dropped as possibly cut.
  const std::pair<std::string, std::string> cases[] = {
      {log, log},
      {"X" + log, withoutFirst},
      {"Password: X\n" + log, withoutFirst},
  };
  for (const auto& [written, quoted] : cases) {
    WriteFile("data/logs/session-2.log", written);
    EXPECT_EQ(Write("game_exit", "e", "", Dir() / "data/logs/session-2.log"),
              Header("game_exit") + "error=e\ngame_log=session-2.log\n" + quoted)
        << written.size();
  }
}

TEST_F(ReadRedactedLogTailTest, KeepsWholeLinesAsWritten) {
  // Line ends, blank lines and bytes that are not text pass unchanged, and a missing final line
  // feed is added, though not to an empty log. The s suffix keeps the zero byte: a plain literal
  // would end there when converted to a string.
  const std::pair<std::string, std::string> cases[] = {
      {"one\ntwo\n", "one\ntwo\n"},
      {"one\ntwo", "one\ntwo\n"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"\n\none\n", "\n\none\n"},
      {"\xff\x00\x80\n"s, "\xff\x00\x80\n"s},
      {"", ""},
  };
  for (const auto& [log, expected] : cases) EXPECT_EQ(Tail(log), expected) << log;
}

TEST_F(ReadRedactedLogTailTest, DropsLinesWithARedactionWordInAnyCase) {
  const std::string log =
      "kept 1\n"
      "Password=hunter2\n"
      "LoginPasswords are here\n"
      "AUTHORIZATION: Bearer abc\r\n"
      "the Command Line was -abslog\n"
      "KTW_FTPS_USERNAME=tester\n"
      "set ktw_ftps_password\n"
      "commandline kept\n"
      "command  line kept\n"
      "pass word kept\n";
  // A word counts even inside a longer one, as in "LoginPasswords", and takes the whole line with
  // it. The spacing has to match, so "commandline" and "command  line" with two spaces stay.
  EXPECT_EQ(Tail(log), "kept 1\ncommandline kept\ncommand  line kept\npass word kept\n");
}

TEST_F(ReadRedactedLogTailTest, ReadsOnlyTheLastBytesAndDropsTheCutLine) {
  const std::string log = LogOfSize(LogTailBytes);
  // Pins the limit to a number, so a changed constant is noticed here and not silently followed by
  // the test data.
  ASSERT_EQ(log.size(), 32768u);
  const std::string withoutFirst = log.substr(log.find('\n') + 1);
  EXPECT_EQ(Tail(log), log);
  // One byte more, and the first line read has lost its start.
  EXPECT_EQ(Tail("X" + log), withoutFirst);
  // Even a cut that falls on a line start cannot be told from one that does not.
  EXPECT_EQ(Tail("X\n" + log), withoutFirst);
  // With no line end in the bytes read, everything is one cut line and nothing remains.
  EXPECT_EQ(Tail(std::string(40000, 'x')), "");
  EXPECT_EQ(Tail(std::string(100000, 'x') + "\n" + log), withoutFirst);
}

TEST_F(ReadRedactedLogTailTest, IsEmptyForWhatIsNotALogFile) {
  const fs::path log = WriteFile("real/session.log", "line\n");
  fs::create_directory(Dir() / "dir.log");
  // Read successfully first, so the empty results for the links further down come from the path
  // and not from the file.
  EXPECT_EQ(ReadRedactedLogTail(log), "line\n");
  EXPECT_EQ(ReadRedactedLogTail(Dir() / "missing.log"), "");
  EXPECT_EQ(ReadRedactedLogTail(Dir() / "missing" / "session.log"), "");
  EXPECT_EQ(ReadRedactedLogTail(Dir() / "dir.log"), "");
  if (!MakeSymbolicLink(log, Dir() / "link.log") ||
      !MakeSymbolicLink(Dir() / "real", Dir() / "linked"))
    GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(ReadRedactedLogTail(Dir() / "link.log"), "");
  // Here the log itself is a regular file and only its directory is a link, which is enough to
  // withhold it.
  EXPECT_EQ(ReadRedactedLogTail(Dir() / "linked" / "session.log"), "");
}

// The game's log is read from its end; a FIFO has none, and its open waits for a writer.
TEST_F(ReadRedactedLogTailTest, IsEmptyForAFifoWithoutOpeningIt) {
  fs::create_directory(Dir() / "logs");
  WatchedFifo fifo(Dir() / "logs" / "session.log");
  if (!fifo.Made()) GTEST_SKIP() << "no FIFOs here";
  EXPECT_EQ(ReadRedactedLogTail(Dir() / "logs" / "session.log"), "");
  EXPECT_FALSE(fifo.Opened());
}

}  // namespace
}  // namespace KestovaLauncher
