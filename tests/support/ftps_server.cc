#include "support/ftps_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Debian's interpreter, not the first python3 on PATH: only it sees Debian's pyftpdlib.
constexpr char Python[] = "/usr/bin/python3";
// Making the certificates and starting Python take well under a second; a loaded machine
// running the suite in parallel gets ample room.
constexpr auto StartTimeout = std::chrono::seconds(30);
constexpr auto StopTimeout = std::chrono::seconds(5);

fs::path NewWorkDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path dir = base / ("kestova-ftps-" + std::to_string(random()) + std::to_string(random()));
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
  if (!stream) throw std::runtime_error("test server: could not write " + path.string());
}

// Reads the first line the server prints, or returns an empty string when none comes in time.
std::string ReadFirstLine(int fd) {
  std::string line;
  const auto deadline = Clock::now() + StartTimeout;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {};
    pollfd wanted{fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

std::string FaultsJson(const FtpsFaults& faults) {
  std::string json = "{\"extra_bytes\": " + std::to_string(faults.extraBytes) +
                     ", \"missing_bytes\": " + std::to_string(faults.missingBytes);
  if (faults.withholdSize) json += ", \"size\": \"withhold\"";
  else if (faults.announcedSize) json += ", \"size\": " + std::to_string(*faults.announcedSize);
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
  std::vector<std::string> args = {Python, "-I", KESTOVA_FTPS_SERVER_SCRIPT, "--work", work_.string(),
                                   "--user", options_.user, "--password", options_.password,
                                   "--peer", options_.peer == FtpsPeer::Vsftpd ? "vsftpd" : "pyftpdlib"};
  if (!options_.offerTls) args.push_back("--no-tls");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  const int log = ::open((work_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0 || ::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("test server: no pipes");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  const int spawned = ::posix_spawn(&pid_, Python, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(log);
  stdinFd_ = input[1];
  if (spawned != 0) {
    pid_ = -1;
    ::close(output[0]);
    Stop();
    throw std::runtime_error("test server: could not start " + std::string(Python));
  }

  const std::string line = ReadFirstLine(output[0]);
  ::close(output[0]);
  if (!line.starts_with("port ")) {
    Stop();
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
  Stop();
  TestSettings().serverBaseUrl = savedSettings_.serverBaseUrl;
  TestSettings().caFile = savedSettings_.caFile;
  std::error_code ignored;
  fs::remove_all(work_, ignored);
}

void FtpsTestServer::Stop() noexcept {
  // The server ends itself when its standard input closes; only one that hangs is killed.
  if (stdinFd_ >= 0) ::close(stdinFd_);
  stdinFd_ = -1;
  if (pid_ < 0) return;
  const auto deadline = Clock::now() + StopTimeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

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
