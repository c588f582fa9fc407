#pragma once

// A real FTPS server for tests and benchmarks: a child process (tests/support/ftps_server.py,
// run by Debian's own Python, also for the Windows build under Wine) that listens on
// 127.0.0.1 at a port the kernel picks, requires TLS on the control and the data connection,
// and trusts only a certificate authority made for this one server. While it lives, the test
// settings point at it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_settings.h"

namespace KestovaLauncher {

class FtpsServerProcess;

enum class FtpsPeer {
  Pyftpdlib,  // the default: one user with a password, and every fault below
  Vsftpd,     // a stricter second peer; anonymous login only, no faults
};

struct FtpsServerOptions {
  FtpsPeer peer = FtpsPeer::Pyftpdlib;
  // The one account the pyftpdlib peer accepts; by default the public account of the test
  // settings, so a client without overrides or an account file logs in.
  std::string user = "kestova-alpha";
  std::string password = std::string(TestSettings().publicAccountPassword);
  // False: a plain FTP server that does not know AUTH at all.
  bool offerTls = true;
};

// Misbehaviour of the pyftpdlib peer; takes effect from the next command the server reads.
struct FtpsFaults {
  std::uint64_t extraBytes = 0;     // sent behind each downloaded file's content
  std::uint64_t missingBytes = 0;   // left out of the end of each downloaded file
  bool withholdSize = false;        // SIZE is refused
  std::optional<std::uint64_t> announcedSize = std::nullopt;    // SIZE answers this instead of the truth
  std::optional<std::uint64_t> stallAfterBytes = std::nullopt;  // a download goes silent after this many bytes
  std::optional<std::uint64_t> dropAfterBytes = std::nullopt;   // both connections are reset after this many
  bool refuseUploads = false;       // STOR is refused
  bool stallUploads = false;        // STOR is never answered
};

class FtpsTestServer {
 public:
  // Starts the server and points TestSettings().serverBaseUrl and caFile at it; throws
  // std::runtime_error with the server's own output when it does not come up.
  explicit FtpsTestServer(FtpsServerOptions options = {});
  // Stops the server, restores the two settings and removes the served tree.
  ~FtpsTestServer();
  FtpsTestServer(const FtpsTestServer&) = delete;
  FtpsTestServer& operator=(const FtpsTestServer&) = delete;

  // The served tree: the server's "/" and the base URL's directory. Readable only.
  std::filesystem::path Root() const { return work_ / "root"; }
  // "logs/" of the served tree, the one directory the account may write into.
  std::filesystem::path LogsDir() const { return Root() / "logs"; }
  // Writes `bytes` to Root()/relative, creating parent directories, and returns the path.
  std::filesystem::path WriteServedFile(const std::filesystem::path& relative,
                                        std::string_view bytes) const;

  // "ftp://127.0.0.1:<port>/"
  const std::string& BaseUrl() const { return baseUrl_; }
  // The authority that signed the server's certificate, and one that signed nothing.
  std::filesystem::path CaFile() const { return work_ / "tls" / "ca.pem"; }
  std::filesystem::path UntrustedCaFile() const { return work_ / "tls" / "untrusted-ca.pem"; }
  const FtpsServerOptions& Options() const { return options_; }

  void SetFaults(const FtpsFaults& faults) const;
  // Every command line the server has read so far, in order; the PASS argument is masked.
  std::vector<std::string> ReceivedCommands() const;

 private:
  FtpsServerOptions options_;
  std::filesystem::path work_;
  std::string baseUrl_;
  std::string caFile_;
  std::unique_ptr<FtpsServerProcess> process_;
  BuildSettings savedSettings_;
};

}  // namespace KestovaLauncher
