/*
 * Runs the upload pass against a test FTPS server and checks both ends: what is left in the
 * reports directory and what has arrived in the server's logs directory. A test puts reports in
 * place, sets server faults or settings, calls Pass, and compares its text, which is empty when
 * nothing is left to send and PendingNote otherwise. The recurring rule is that a report leaves
 * the disk only after its upload, so a failed pass can be repeated. The last two tests enter
 * through WriteDiagnosticReport, which runs a pass itself.
 */
#include "diagnostics/upload_pass.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic_id.h"
#include "diagnostics/report.h"
#include "diagnostics/report_files.h"
#include "diagnostics/upload_pass_fixture.h"
#include "release/file_util.h"
#include "release/path_rule.h"
#include "support/ftps_server.h"
#include "support/immutable_file.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// The uploaded files by name.
std::map<std::string, std::string> Uploads(const FtpsTestServer& server) {
  // A fresh snapshot on each call, so a test can compare the server before and after a pass. The
  // map sorts by upload name, which says nothing about the order of sending.
  std::map<std::string, std::string> uploads;
  for (const std::string& name : Names(server.LogsDir()))
    uploads[name] = Contents(server.LogsDir() / name);
  return uploads;
}

// The new id of an upload name of the form "launcher-" + stem + "-" + id + ".log".
std::string NewIdOf(const std::string& uploadName, const std::string& stem) {
  const std::string prefix = "launcher-" + stem + "-";
  // The length follows from the form: 9 for "launcher-", 32 for the stem, 1 for the dash, 32 for
  // the new id and 4 for ".log" make 78. A stem of any other length fails here.
  EXPECT_EQ(uploadName.size(), 78u) << uploadName;
  EXPECT_TRUE(uploadName.starts_with(prefix) && uploadName.ends_with(".log")) << uploadName;
  EXPECT_TRUE(IsSafeRelativePath("logs/" + uploadName)) << uploadName;
  const std::string id = uploadName.substr(prefix.size(), 32);
  EXPECT_TRUE(IsLowercaseHex(id, 32)) << uploadName;
  return id;
}

// The CRLF in the second report shows that the text arrives byte for byte, without line-end
// conversion.
TEST_F(UploadPendingReportsTest, SendsEachReportUnderANewNameAndRemovesIt) {
  FtpsTestServer server;
  Report(StemA + ".log", "first report\n");
  Report(StemB + ".log", "second\r\nreport\n");
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});

  const std::map<std::string, std::string> uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 2u);
  std::vector<std::string> ids;
  for (const auto& [name, content] : uploads) {
    // The stem kept in the upload name is the only link back to the local report, so it decides
    // which content to expect.
    const bool isA = name.starts_with("launcher-" + StemA);
    ids.push_back(NewIdOf(name, isA ? StemA : StemB));
    EXPECT_EQ(content, isA ? "first report\n" : "second\r\nreport\n") << name;
  }
  EXPECT_NE(ids[0], ids[1]);
  // The id is new for the upload and not the report's own stem repeated.
  EXPECT_NE(ids[0], StemA);

  // With the directory empty, another pass has nothing to send and must leave the server's two
  // files as they are.
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(Uploads(server).size(), 2u);
}

TEST_F(UploadPendingReportsTest, BlanksTheAccountPasswordOutOfTheUploadedText) {
  FtpsTestServer server({.user = "tester", .password = "tester-secret-9"});
  WriteFile("launcher-account.txt", "tester\ntester-secret-9\n");
  // The password stands once between words and twice back to back. The doubled one must give two
  // marks, which shows that the search goes on right behind a replaced match.
  Report(StemA + ".log",
         "error=login tester-secret-9 refused\npassword tester-secret-9tester-secret-9\n");
  EXPECT_EQ(Pass(), "");
  const std::map<std::string, std::string> uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& uploaded = uploads.begin()->second;
  EXPECT_EQ(uploaded, "error=login [redacted] refused\npassword [redacted][redacted]\n");
  EXPECT_EQ(uploaded.find("tester-secret-9"), std::string::npos);
}

TEST_F(UploadPendingReportsTest, KeepsARefusedReportForALaterPass) {
  FtpsTestServer server;
  Report(StemA + ".log", "report\n");
  server.SetFaults({.refuseUploads = true});
  // Two failing passes in a row show that a refusal neither removes nor alters the report, and
  // that the first failure does not stop the next attempt.
  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(Contents(Reports() / (StemA + ".log")), "report\n");
  EXPECT_EQ(Uploads(server).size(), 0u);

  server.SetFaults({});
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});
  const std::map<std::string, std::string> uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 1u);
  // Called for its expectations alone; the returned id is not needed with a single upload.
  NewIdOf(uploads.begin()->first, StemA);
  EXPECT_EQ(uploads.begin()->second, "report\n");
}

// Covers two ways of not answering: an address whose server is already gone, and a server that
// accepts the work but stalls the upload. Both must leave the two reports in place and end within
// the budget.
TEST_F(UploadPendingReportsTest, AServerThatDoesNotAnswerCostsNoMoreThanTheBudget) {
  Report(StemA + ".log", "report\n");
  Report(StemB + ".log", "report\n");
  std::string deadUrl;
  {
    // The server lives only for this block; its address is kept to have one where nothing answers
    // any more.
    FtpsTestServer gone;
    deadUrl = gone.BaseUrl();
  }
  FtpsTestServer stalling;
  stalling.SetFaults({.stallUploads = true});
  const std::string stallingUrl = stalling.BaseUrl();
  for (const std::string& url : {deadUrl, stallingUrl}) {
    TestSettings().serverBaseUrl = url;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Pass(), PendingNote) << url;
    const auto took = std::chrono::steady_clock::now() - start;
    // The one timing check of the pass: the budget, plus ample room for a loaded machine.
    EXPECT_LT(took, ReportUploadBudget + std::chrono::seconds(3)) << url;
    // A server that stalls holds its one upload for the whole rest of the budget, not less.
    if (url == stallingUrl) {
      // The lower bound catches a pass that gives up early on a slow server. It applies to the
      // stalling server alone, because a dead address may fail at once.
      EXPECT_GT(took, ReportUploadBudget - std::chrono::seconds(1));
    }
    EXPECT_EQ(Names(Reports()), (std::vector<std::string>{StemA + ".log", StemB + ".log"})) << url;
  }
  EXPECT_EQ(Uploads(stalling).size(), 0u);
}

// Tests both sides of the limit: 40961 bytes stay on disk through two passes, 40960 bytes are sent
// whole. The literal sizes also fail the test if the constant changes.
TEST_F(UploadPendingReportsTest, AReportAboveTheReadLimitStaysUnsent) {
  FtpsTestServer server;
  Report(StemA + ".log", std::string(MaxPendingReportBytes + 1, 'r'));
  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(fs::file_size(Reports() / (StemA + ".log")), 40961u);
  EXPECT_EQ(Uploads(server).size(), 0u);

  // The large report has to go first, since it could otherwise hold back the one that fits, as the
  // next test shows.
  fs::remove(Reports() / (StemA + ".log"));
  Report(StemB + ".log", std::string(MaxPendingReportBytes, 'r'));
  EXPECT_EQ(Pass(), "");
  const std::map<std::string, std::string> uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads.begin()->second.size(), 40960u);
}

TEST_F(UploadPendingReportsTest, AReportAboveTheReadLimitHoldsBackTheReportsListedAfterIt) {
  FtpsTestServer server;
  const std::string big = StemA + ".log";
  Report(big, std::string(MaxPendingReportBytes + 1, 'r'));
  // The pass meets the entries in listing order, which the file system chooses: add reports
  // until at least one of them is listed behind the large one.
  std::vector<std::string> listed;
  for (int added = 0; added < 64; ++added) {
    Report(NewDiagnosticId() + ".log", "report\n");
    // A new file may change the whole order, so only the listing taken after the last addition
    // counts. Nothing touches the directory between that listing and the pass.
    listed.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(Reports()))
      listed.push_back(entry.path().filename().string());
    if (listed.back() != big) break;
  }
  ASSERT_NE(listed.back(), big) << "the large report is always listed last";
  const auto at = std::find(listed.begin(), listed.end(), big);
  // The position of the large report equals the number of reports ahead of it. For a listing of x,
  // big, y it is 1: x is sent, while big and y are held.
  const std::size_t sendable = static_cast<std::size_t>(at - listed.begin());
  std::vector<std::string> held(at, listed.end());
  // Sorted because the comparison with Names below goes element by element, and listing order is
  // not name order.
  std::sort(held.begin(), held.end());

  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(Names(Reports()), held);
  EXPECT_EQ(Uploads(server).size(), sendable);
  // A repeat changes nothing, because the pass again stops at the large report and does not skip
  // past it.
  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(Names(Reports()), held);
  EXPECT_EQ(Uploads(server).size(), sendable);
}

TEST_F(UploadPendingReportsTest, AReportThatCannotBeRemovedIsSentAgainUnderAnotherName) {
  FtpsTestServer server;
  // Pinning lets the upload succeed while the removal fails, the one case here where a report is
  // on the server and still on disk.
  ImmutableFile pinned(Report(StemA + ".log", "report\n"));
  if (!pinned.Set()) GTEST_SKIP() << "no immutable files here";
  EXPECT_EQ(Pass(), PendingNote);
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{StemA + ".log"});
  ASSERT_EQ(Uploads(server).size(), 1u);

  pinned.Release();
  // Makes sure the pin is really off; otherwise the next pass would fail to remove the report for
  // the same reason as before.
  ASSERT_FALSE(pinned.Set());
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});
  const std::map<std::string, std::string> uploads = Uploads(server);
  // The report is sent twice rather than lost. Both names carry the same stem, and only the new id
  // keeps the second upload from taking the first one's name.
  ASSERT_EQ(uploads.size(), 2u);
  std::vector<std::string> ids;
  for (const auto& [name, content] : uploads) {
    ids.push_back(NewIdOf(name, StemA));
    EXPECT_EQ(content, "report\n") << name;
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(UploadPendingReportsTest, AReportWrittenWhileTheServerIsAwayGoesOutWithALaterPass) {
  std::string deadUrl;
  {
    FtpsTestServer gone;
    deadUrl = gone.BaseUrl();
  }
  const std::string_view usualUrl = TestSettings().serverBaseUrl;
  TestSettings().serverBaseUrl = deadUrl;
  ::testing::internal::CaptureStderr();
  // Writing the report also attempts the upload, so the dead address has to be set before this
  // call and the note appears on stderr.
  WriteDiagnosticReport(Dir(), "game_start", "Could not start the game.", "", {});
  TestSettings().serverBaseUrl = usualUrl;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), PendingNote);
  const std::vector<std::string> names = Names(Reports());
  ASSERT_EQ(names.size(), 1u);
  const std::string report = Contents(Reports() / names[0]);
  EXPECT_TRUE(report.ends_with("\nstage=game_start\nerror=Could not start the game.\n")) << report;

  FtpsTestServer server;
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});
  const std::map<std::string, std::string> uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 1u);
  // The first 32 characters of the local name are its stem, which must turn up again in the upload
  // name.
  NewIdOf(uploads.begin()->first, names[0].substr(0, 32));
  EXPECT_EQ(uploads.begin()->second, report);
}

TEST_F(UploadPendingReportsTest, AWrittenReportGoesOutWithThePassThatFollowsIt) {
  FtpsTestServer server;
  ::testing::internal::CaptureStderr();
  WriteDiagnosticReport(Dir(), "game_start", "Could not start the game.", "", {});
  // Silence on stderr and an empty directory together mean that the report was written, sent and
  // removed within the one call.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{});
  const std::map<std::string, std::string> uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads.begin()->second.starts_with("launcher_version=6\nplatform=windows-x86_64\n"));
  EXPECT_TRUE(
      uploads.begin()->second.ends_with("\nstage=game_start\nerror=Could not start the game.\n"));
}

}  // namespace
}  // namespace KestovaLauncher
