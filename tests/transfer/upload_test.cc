/*
 * Drives TransferClient::UploadReport from an account file to the stored bytes, and its read
 * callback on its own. The redaction rows upload to a directory through file URLs, while the other
 * upload tests talk to a local FTPS server that can be told to refuse or stall. MessageOf turns
 * the outcome into text, "(no error)" on success, so that success and failure are compared alike.
 * Where a transfer must fail, the tests also look at the server's logs directory or its command
 * list for traces.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ftps_server.h"
#include "support/message_of.h"
#include "release/file_util.h"
#include "support/temp_dir.h"
#include "transfer/transfer_client.h"
#include "transfer/transfer_test_util.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

constexpr char Deferred[] = "Launcher report upload deferred.";

// Through the file protocol the stored text is plain to see, so the redaction rows need no
// server of their own; the password comes from the tester account file.
class RedactionTest : public TempDirTest {
 protected:
  // The base URL override has to last until the upload is over. The rows of a test share one
  // report.log, so each upload must replace the whole text of the one before.
  std::string Uploaded(const std::string& password, const std::string& text) {
    WriteFile("launcher/launcher-account.txt", "tester\n" + password + "\n");
    fs::create_directories(Dir() / "served" / "logs");
    const ScopedBaseUrl base("file://" + (Dir() / "served").string() + "/");
    TransferClient(Dir() / "launcher").UploadReport("report.log", text, 5000);
    return Contents(Dir() / "served" / "logs" / "report.log");
  }
};

TEST_F(RedactionTest, ReplacesEveryOccurrenceAndSearchesOnBehindEachReplacement) {
  // "aaa" loses its first two letters and keeps the third, as matches do not overlap. The rows
  // "red" and "]" have passwords that occur inside "[redacted]" itself: a search that went back
  // into the replacement would redact it again without end.
  const struct {
    std::string password, text, stored;
  } cases[] = {
      {"hunter2", "password=hunter2\nagain hunter2.", "password=[redacted]\nagain [redacted]."},
      {"aa", "aaaa", "[redacted][redacted]"},
      {"aa", "aaa", "[redacted]a"},
      {"red", "red redacted", "[redacted] [redacted]acted"},
      {"dacted", "redacted", "re[redacted]"},
      {"]", "x]y]", "x[redacted]y[redacted]"},
      {"Secret", "secret SECRET sEcReT", "secret SECRET sEcReT"},
      {"secret", "tester logged in", "tester logged in"},
      {"longer than the text", "short", "short"},
      {"secret", "", ""},
  };
  for (const auto& row : cases)
    EXPECT_EQ(Uploaded(row.password, row.text), row.stored) << row.password << " in " << row.text;
}

class UploadReportTest : public TempDirTest {
 protected:
  UploadReportTest() : exeDir_(Dir() / "launcher") { fs::create_directories(exeDir_); }

  // Each call builds a new client, so an account file written between two uploads counts for the
  // next one.
  std::string Upload(std::string_view name, std::string text, long timeoutMs = 5000) const {
    return MessageOf([&] { TransferClient(exeDir_).UploadReport(name, std::move(text), timeoutMs); });
  }
  // The names come in directory order, which is unspecified; a test that expects several has to
  // sort them first.
  std::vector<std::string> StoredNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(server_.LogsDir())) names.push_back(entry.path().filename().string());
    return names;
  }

  FtpsTestServer server_;
  const fs::path exeDir_;
};

TEST_F(UploadReportTest, StoresTheRedactedTextUnderTheName) {
  // No account file is written in this test, and the public account's password is the one that
  // must vanish.
  const std::string password(TestSettings().publicAccountPassword);
  // The declared size is the redacted length; a server sees any other as a broken upload.
  EXPECT_EQ(Upload("launcher-a-b.log", "error=" + password + " and " + password + "\n"), "(no error)");
  EXPECT_EQ(Contents(server_.LogsDir() / "launcher-a-b.log"), "error=[redacted] and [redacted]\n");

  // An empty report still has to create its file, hence the check for existence besides the size.
  EXPECT_EQ(Upload("empty.log", ""), "(no error)");
  EXPECT_TRUE(fs::is_regular_file(server_.LogsDir() / "empty.log"));
  EXPECT_EQ(fs::file_size(server_.LogsDir() / "empty.log"), 0u);

  // With pattern bytes, a block lost, repeated or moved on the way shows up in the comparison.
  const std::string large = PatternBytes(MaxPendingReportBytes);
  EXPECT_EQ(Upload("large.log", large), "(no error)");
  EXPECT_EQ(Contents(server_.LogsDir() / "large.log"), large);
}

TEST_F(UploadReportTest, NamesThatBreakThePathRuleContactNothing) {
  for (const std::string name : {"", "/report.log", "../report.log", "report.log/", ".report.log", "a//b.log",
                                 "report log", "con.log"})
    EXPECT_EQ(Upload(name, "text"), "Invalid transfer path.") << name;
  // An empty command list shows that the name is checked before any connection is made.
  EXPECT_EQ(server_.ReceivedCommands(), std::vector<std::string>());
}

TEST_F(UploadReportTest, EveryFailedTransferIsDeferred) {
  server_.SetFaults({.refuseUploads = true});
  EXPECT_EQ(Upload("refused.log", "text"), Deferred);

  // The faults are cleared so that the next upload fails because of its directory, not because of
  // the refusal.
  server_.SetFaults({});
  EXPECT_EQ(Upload("no-such-dir/report.log", "text"), Deferred) << "missing directories are not made";

  WriteFile("launcher/launcher-account.txt", "kestova-alpha\nwrong-password\n");
  EXPECT_EQ(Upload("denied.log", "text"), Deferred);
  // None of the three failures may leave a file behind, not even an empty one.
  EXPECT_EQ(StoredNames(), std::vector<std::string>());
}

TEST_F(UploadReportTest, TheTimeLimitEndsAnUnansweredUpload) {
  server_.SetFaults({.stallUploads = true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Upload("stalled.log", "text", 300), Deferred);
  // Not a speed check: it tells the time limit from the low-speed rule, which would end the
  // same upload with the same sentence, but only after its 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(LowSpeedTimeSeconds));
  EXPECT_EQ(StoredNames(), std::vector<std::string>());
}

TEST(ReadUploadDataTest, FillsAtMostTheBufferAndThenEnds) {
  const std::string text = "0123456789";
  UploadSource source{text.data(), text.size()};
  char buffer[8] = {};
  EXPECT_EQ(ReadUploadData(buffer, 1, 4, &source), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // The capacity is size times count, here 8 bytes, but 6 are left. The result counts bytes, not
  // items of 2.
  EXPECT_EQ(ReadUploadData(buffer, 2, 4, &source), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // Zero tells libcurl that the data has ended.
  EXPECT_EQ(ReadUploadData(buffer, 1, 8, &source), 0u);
  UploadSource empty{nullptr, 0};
  EXPECT_EQ(ReadUploadData(buffer, 1, 8, &empty), 0u);
}

}  // namespace
}  // namespace KestovaLauncher
