#include <string>

#include <gtest/gtest.h>

#include "support/ftps_server.h"
#include "support/message_of.h"
#include "support/temp_dir.h"
#include "transfer/transfer_client.h"
#include "transfer/transfer_test_util.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// vsftpd insists that every data connection resumes the control connection's TLS session,
// which libcurl does unless told otherwise; this keeps the client honest to a strict peer.
// It allows anonymous logins only without touching the machine's accounts.
class VsftpdSmokeTest : public TempDirTest {
 protected:
  VsftpdSmokeTest() { WriteFile("launcher/launcher-account.txt", "anonymous\nguest-password\n"); }

  FtpsTestServer server_{{.peer = FtpsPeer::Vsftpd}};
};

TEST_F(VsftpdSmokeTest, DownloadsAndUploads) {
  const std::string content = PatternBytes(300000);
  server_.WriteServedFile("viriru/alpha/game/file.bin", content);
  const TransferClient client(Dir() / "launcher");
  const fs::path dest = Dir() / "file.bin";
  EXPECT_EQ(MessageOf([&] {
              client.DownloadFile("viriru/alpha/game/file.bin", EntryFor("game/file.bin", content), dest, {}, {});
            }),
            "(no error)");
  EXPECT_EQ(Contents(dest), content);

  EXPECT_EQ(MessageOf([&] { client.UploadReport("report.log", "sent with guest-password\n", 5000); }),
            "(no error)");
  EXPECT_EQ(Contents(server_.LogsDir() / "report.log"), "sent with [redacted]\n");
}

}  // namespace
}  // namespace KestovaLauncher
