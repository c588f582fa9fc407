/*
 * Checks the lines that open a report: launcher version, platform, whole Unix seconds and stage,
 * followed by a client_id line when data/client-id holds a well-formed identity. ReportHeaderAt is
 * given the time in ticks, so the expected text can be fixed, while ReportHeader reads the clock
 * and is checked between two readings. A second fixture covers ReportsDirectory, which creates the
 * directory reports go to and refuses a file or link in the place of "data".
 */
#include "diagnostics/report_header.h"

#include <gtest/gtest.h>

#include "diagnostics/report_files.h"
#include "support/fifo.h"
#include "support/links.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// A tick is 100 nanoseconds, so ten million make a second. The largest product here, about 1.7e16,
// fits easily in 64 bits.
constexpr std::int64_t Second = 10000000;
constexpr std::string_view NoIdentity =
    "launcher_version=6\nplatform=windows-x86_64\nutc_unix_seconds=0\nstage=launcher\n";

class ReportHeaderTest : public TempDirTest {};

TEST_F(ReportHeaderTest, HasFourLinesWithoutAClientIdentity) {
  EXPECT_EQ(ReportHeaderAt(Dir(), "launcher session", 1700000000 * Second),
            "launcher_version=6\n"
            "platform=windows-x86_64\n"
            "utc_unix_seconds=1700000000\n"
            "stage=launcher session\n");
  fs::create_directory(Dir() / "data");
  EXPECT_EQ(ReportHeaderAt(Dir(), "game_exit", 0),
            "launcher_version=6\nplatform=windows-x86_64\nutc_unix_seconds=0\nstage=game_exit\n");
}

TEST_F(ReportHeaderTest, CountsWholeSecondsTowardZero) {
  // The fraction is cut off, not rounded down: minus one and a half seconds gives -1, where
  // rounding down would give -2, and one tick short of a second gives 0.
  const std::pair<std::int64_t, std::string> cases[] = {
      {Second - 1, "0"},
      {-Second / 2, "0"},
      {-Second, "-1"},
      {-Second - Second / 2, "-1"},
      {1700000000 * Second + Second - 1, "1700000000"},
  };
  for (const auto& [ticks, seconds] : cases) {
    EXPECT_EQ(ReportHeaderAt(Dir(), "launcher", ticks),
              "launcher_version=6\nplatform=windows-x86_64\nutc_unix_seconds=" + seconds +
                  "\nstage=launcher\n")
        << ticks;
  }
}

TEST_F(ReportHeaderTest, ReadsTheWallClock) {
  const std::int64_t before = UnixSecondsNow();
  const std::string header = ReportHeader(Dir(), "launcher");
  EXPECT_EQ(WithoutClock(header, before, UnixSecondsNow()),
            "launcher_version=6\nplatform=windows-x86_64\nutc_unix_seconds=T\nstage=launcher\n");
}

TEST_F(ReportHeaderTest, AddsOnlyAWellFormedClientIdentity) {
  const std::string valid = "0123456789ABCDEF0123456789abcdef";
  const std::string lowered = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string content;
    bool reported;
  };
  // The content must be the 32 digits and nothing more, so even a final line feed keeps the line
  // out. The rows with a space, a "g" and high bytes are still 32 bytes long, so they fail on the
  // character and not on the length. The last literal is split because a hex escape would
  // otherwise take in the digits that follow it.
  const Case cases[] = {
      {"lowercase", lowered, true},
      {"capitals lowered", valid, true},
      {"with a line feed", lowered + "\n", false},
      {"with CR LF", lowered + "\r\n", false},
      {"31 characters", lowered.substr(1), false},
      {"a space", "0123456789abcdef 123456789abcdef", false},
      {"a g", "0123456789abcdefg123456789abcdef", false},
      {"a byte above 0x7f", "0123456789abcdef\xc3\x89" "23456789abcdef", false},
  };
  for (const Case& c : cases) {
    WriteFile("data/client-id", c.content);
    const std::string expected =
        std::string(NoIdentity) + (c.reported ? "client_id=" + lowered + "\n" : "");
    EXPECT_EQ(ReportHeaderAt(Dir(), "launcher", 0), expected) << c.name;
  }
}

TEST_F(ReportHeaderTest, IgnoresAClientIdentityThatIsNotAFile) {
  // A directory, and further down a link to a well-formed identity, both count as no identity at
  // all: the header simply stays at four lines.
  fs::create_directories(Dir() / "data" / "client-id");
  EXPECT_EQ(ReportHeaderAt(Dir(), "launcher", 0), NoIdentity);
  fs::remove(Dir() / "data" / "client-id");
  const fs::path valid = WriteFile("elsewhere/client-id", "0123456789abcdef0123456789abcdef");
  if (!MakeSymbolicLink(valid, Dir() / "data" / "client-id"))
    GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(ReportHeaderAt(Dir(), "launcher", 0), NoIdentity);
}

// Taken for a file, a FIFO fails the size query, and with it every report and the journal.
TEST_F(ReportHeaderTest, IgnoresAClientIdentityThatIsAFifo) {
  fs::create_directory(Dir() / "data");
  WatchedFifo fifo(Dir() / "data" / "client-id");
  if (!fifo.Made()) GTEST_SKIP() << "no FIFOs here";
  EXPECT_EQ(ReportHeaderAt(Dir(), "launcher", 0), NoIdentity);
  EXPECT_FALSE(fifo.Opened());
}

TEST_F(ReportHeaderTest, FailsWhenTheIdentityCannotBeReached) {
  // A "data" that links to itself cannot be resolved: that is a fault, not an absent file.
  if (!MakeSymbolicLink("data", Dir() / "data")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_THROW(ReportHeaderAt(Dir(), "launcher", 0), fs::filesystem_error);
}

class ReportsDirectoryTest : public TempDirTest {};

TEST_F(ReportsDirectoryTest, EnsuresBothLevels) {
  EXPECT_EQ(ReportsDirectory(Dir()), Dir() / "data" / "launcher-reports");
  EXPECT_TRUE(fs::is_directory(Dir() / "data" / "launcher-reports"));
  // The second call finds both levels in place, which must not count as an obstruction.
  EXPECT_EQ(ReportsDirectory(Dir()), Dir() / "data" / "launcher-reports");
}

TEST_F(ReportsDirectoryTest, RefusesAnObstructedLevel) {
  WriteFile("data", "");
  EXPECT_EQ(MessageOf([&] { ReportsDirectory(Dir()); }), "Launcher directory is obstructed: data.");
  fs::remove(Dir() / "data");
  fs::create_directory(Dir() / "real");
  if (!MakeSymbolicLink(Dir() / "real", Dir() / "data")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(MessageOf([&] { ReportsDirectory(Dir()); }), "Launcher directory is obstructed: data.");
  // Checking the message alone would miss a launcher-reports directory created through the link
  // before the refusal.
  EXPECT_TRUE(fs::is_empty(Dir() / "real"));
}

}  // namespace
}  // namespace KestovaLauncher
