#pragma once

// The FTPS test server's process, started and stopped the way each platform can. The common
// part of the fixture (tests/support/ftps_server.cc) sees only this.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KestovaLauncher {

// Making the certificates and starting Python take well under a second; a loaded machine
// running the suite in parallel gets ample room.
inline constexpr auto FtpsServerStartTimeout = std::chrono::seconds(30);
inline constexpr auto FtpsServerStopTimeout = std::chrono::seconds(5);

class FtpsServerProcess {
 public:
  // Ends the server; once it returns, the server no longer listens, unless it hung past the
  // stop time limit where nothing could end it.
  virtual ~FtpsServerProcess() = default;
  // The first line the server reported ("port N"), or an empty string when none came in time.
  virtual std::string FirstLine() = 0;
};

// Starts Debian's Python on the server script for the work directory `work`, with `options`
// behind "--work"; its standard error goes to work/server.log. Throws std::runtime_error when
// the process cannot be started at all.
std::unique_ptr<FtpsServerProcess> StartFtpsServerProcess(const std::filesystem::path& work,
                                                          const std::vector<std::string>& options);

}  // namespace KestovaLauncher
