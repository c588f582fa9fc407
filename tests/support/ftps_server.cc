/*
 * Runs a test server as a child process around a fresh work directory that both sides share. The
 * constructor starts the child, waits for its "port N" line and only then redirects the test
 * settings, so a failed start leaves them untouched. Afterwards the two sides talk through files:
 * faults.json carries misbehaviour to the server, commands.log brings back what it read. Fixtures
 * that overlap must end in reverse order, since each restores the settings it found.
 */
#include "support/ftps_server.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "support/ftps_server_process.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

fs::path NewWorkDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path dir = base / ("kestova-ftps-" + std::to_string(random()) + std::to_string(random()));
    // False means the name is already taken, so another is drawn; other failures throw.
    if (fs::create_directory(dir)) return dir;
  }
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream failed, so this one check covers opening and writing.
  if (!stream) throw std::runtime_error("test server: could not write " + path.string());
}

std::string FaultsJson(const FtpsFaults& faults) {
  std::string json = "{\"extra_bytes\": " + std::to_string(faults.extraBytes) +
                     ", \"missing_bytes\": " + std::to_string(faults.missingBytes);
  // Both faults use the key "size", so withholding wins when both are set.
  if (faults.withholdSize) json += ", \"size\": \"withhold\"";
  else if (faults.announcedSize) json += ", \"size\": " + std::to_string(*faults.announcedSize);
  // Tests presence, not value: a limit of 0 is written as "stall_after": 0, while an unset one is
  // left out.
  if (faults.stallAfterBytes) json += ", \"stall_after\": " + std::to_string(*faults.stallAfterBytes);
  if (faults.dropAfterBytes) json += ", \"drop_after\": " + std::to_string(*faults.dropAfterBytes);
  if (faults.refuseUploads) json += ", \"refuse_uploads\": true";
  if (faults.stallUploads) json += ", \"stall_uploads\": true";
  return json + "}";
}

}  // namespace

FtpsTestServer::FtpsTestServer(FtpsServerOptions options)
    : options_(std::move(options)), work_(NewWorkDir()), savedSettings_(TestSettings()) {
  fs::create_directories(LogsDir());
  std::vector<std::string> args = {"--user", options_.user, "--password", options_.password,
                                   "--peer", options_.peer == FtpsPeer::Vsftpd ? "vsftpd" : "pyftpdlib"};
  if (!options_.offerTls) args.push_back("--no-tls");
  if (options_.peer == FtpsPeer::Vsftpd) args.insert(args.end(), {"--vsftpd", KESTOVA_VSFTPD});
  std::string line;
  try {
    process_ = StartFtpsServerProcess(work_, args);
    line = process_->FirstLine();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the directory is removed here.
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    throw;
  }
  if (!line.starts_with("port ")) {
    // Stopped before the log is read, so the message holds what the server wrote up to its end.
    process_.reset();
    const std::string log_text = ReadWholeFile(work_ / "server.log");
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    throw std::runtime_error("test server did not start: " + log_text);
  }
  baseUrl_ = "ftp://127.0.0.1:" + line.substr(5) + "/";
  caFile_ = CaFile().string();
  TestSettings().serverBaseUrl = baseUrl_;
  TestSettings().caFile = caFile_;
}

FtpsTestServer::~FtpsTestServer() {
  // The server goes first, because it works in the directory removed below.
  process_.reset();
  TestSettings().serverBaseUrl = savedSettings_.serverBaseUrl;
  TestSettings().caFile = savedSettings_.caFile;
  std::error_code ignored;
  fs::remove_all(work_, ignored);
}

// An absolute path would replace Root() in the join and land outside the served tree.
fs::path FtpsTestServer::WriteServedFile(const fs::path& relative, std::string_view bytes) const {
  const fs::path path = Root() / relative;
  fs::create_directories(path.parent_path());
  WriteWholeFile(path, bytes);
  return path;
}

void FtpsTestServer::SetFaults(const FtpsFaults& faults) const {
  // Renamed into place, so the server never reads half a file.
  const fs::path temporary = work_ / "faults.json.tmp";
  WriteWholeFile(temporary, FaultsJson(faults));
  fs::rename(temporary, work_ / "faults.json");
}

std::vector<std::string> FtpsTestServer::ReceivedCommands() const {
  std::vector<std::string> lines;
  std::ifstream stream(work_ / "commands.log");
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace KestovaLauncher
