/*
 * Starts the server script with posix_spawn and ties its life to one object. The constructor keeps
 * the write end of the child's input and the read end of its output. FirstLine waits on the output
 * for the port report, and Stop closes both ends, then waits for the child and reaps it. A failed
 * spawn and the destructor share that same Stop.
 */
#include "support/ftps_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; through it the child gets the test's own
// environment.
extern char** environ;

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Debian's interpreter, not the first python3 on PATH: only it sees Debian's pyftpdlib.
constexpr char Python[] = "/usr/bin/python3";

// The server reports on its standard output and ends itself when its standard input closes,
// so a test that dies cannot leave it behind.
class PosixServerProcess final : public FtpsServerProcess {
 public:
  PosixServerProcess(const fs::path& work, const std::vector<std::string>& options) {
    std::vector<std::string> args = {Python, "-I", KESTOVA_FTPS_SERVER_SCRIPT, "--work", work.string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must not change until the spawn is
    // done.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    const int log = ::open((work / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Close-on-exec leaves the child only the copies made by dup2 below. If it also inherited
    // input[1], it would hold its own input open and never see it close.
    if (log < 0 || ::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      for (int fd : {log, input[0], input[1], output[0], output[1]})
        if (fd >= 0) ::close(fd);
      throw std::runtime_error("test server: no pipes");
    }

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
    // The child's ends are closed here by now; were output[1] still open, a child that died early
    // would keep FirstLine waiting until the deadline instead of giving it an end of file.
    stdinFd_ = input[1];
    outputFd_ = output[0];
    if (spawned != 0) {
      // A failed spawn leaves the pid unspecified, so it is reset to keep Stop from waiting on it;
      // Stop then closes just the two pipe ends.
      pid_ = -1;
      Stop();
      throw std::runtime_error("test server: could not start " + std::string(Python));
    }
  }
  ~PosixServerProcess() override { Stop(); }

  std::string FirstLine() override {
    std::string line;
    // One deadline covers the whole line: if a first piece arrives after 10 of the 30 seconds, the
    // next poll waits at most 20.
    const auto deadline = Clock::now() + FtpsServerStartTimeout;
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {};
      pollfd wanted{outputFd_, POLLIN, 0};
      const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return {};
      char buffer[256];
      const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      line.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes read past the newline are dropped, so this is meant to be called once.
    return line.substr(0, line.find('\n'));
  }

 private:
  void Stop() noexcept {
    // Closing the input is the request to end, so it must come before the wait. The -1 makes a
    // second call harmless.
    for (int* fd : {&stdinFd_, &outputFd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    if (pid_ < 0) return;
    // Only a server that hangs is killed.
    const auto deadline = Clock::now() + FtpsServerStopTimeout;
    int status = 0;
    // Zero means still running; the pid or an error ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once reaped, the number may belong to another process.
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int outputFd_ = -1;
};

}  // namespace

std::unique_ptr<FtpsServerProcess> StartFtpsServerProcess(const fs::path& work,
                                                          const std::vector<std::string>& options) {
  return std::make_unique<PosixServerProcess>(work, options);
}

}  // namespace KestovaLauncher
