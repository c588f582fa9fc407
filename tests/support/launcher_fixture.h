#pragma once

// The test build of the launcher executable, copied into a fresh launcher directory and run
// as a child process, and the test game it installs and starts.

#include <SDL3/SDL.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/release_publisher.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {

// The launcher's file name in its directory; the Windows build's programs end in ".exe".
std::string LauncherFileName();
// The test game and the test launcher, beside the running test.
std::filesystem::path TestGamePath();
std::filesystem::path TestLauncherPath();
// The bytes of the test game, as a release serves them.
const std::string& TestGameBytes();

// A base URL that nothing listens at.
inline constexpr char UnreachableBaseUrl[] = "ftp://127.0.0.1:1/";

// One start of the test game, as it noted it.
struct GameRun {
  std::vector<std::string> args;
  std::string cwd;
  std::string user;
  std::string password;
  // Every variable whose name begins with "KTW_" in any case, as "name=value", sorted.
  std::vector<std::string> accountVariables;
};

// One diagnostic report, local or uploaded: its fields by name, and its whole text.
struct Report {
  std::map<std::string, std::string> fields;
  std::string text;
};

struct Finished {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A started launcher (or any program) whose standard output and error go to files.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
               SDL_Environment* env, const std::filesystem::path& outputBase);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits, at most about 120 s (then kills it and fails the test).
  Finished Wait();
  void Kill();

 private:
  SDL_Process* process_ = nullptr;
  SDL_IOStream* out_ = nullptr;
  SDL_IOStream* err_ = nullptr;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
  bool exited_ = false;
  int code_ = -1;
};

class LauncherTest : public TempDirTest {
 protected:
  LauncherTest();

  std::filesystem::path ExeDir() const { return exeDir_; }
  std::filesystem::path ExePath() const { return exeDir_ / LauncherFileName(); }
  std::filesystem::path ReportsDir() const { return exeDir_ / "data" / "launcher-reports"; }
  std::filesystem::path Journal() const { return ReportsDir() / "active"; }
  // The file the test game notes its starts in.
  std::filesystem::path GameRecord() const { return Dir() / "game-record.txt"; }

  // Places a launcher in another directory (made fresh) and takes that one from now on.
  void MoveLauncherTo(const std::filesystem::path& dir);

  // Variables given to the launcher beside the test process's own: a value sets, nullopt
  // removes. Display variables are always removed, so no message box can wait for a click.
  void SetVariable(const std::string& name, std::optional<std::string> value) { variables_[name] = value; }
  void ServeFrom(const std::string& baseUrl, const std::string& caFile = "");

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
    return StartProgram(ExePath(), args);
  }
  // The launcher started by another program: `wrapper` is that program and its arguments,
  // which the launcher's path and `args` follow.
  std::unique_ptr<ChildProcess> StartUnder(const std::vector<std::string>& wrapper,
                                           const std::vector<std::string>& args);
  Finished Run(const std::vector<std::string>& args) { return Start(args)->Wait(); }
  // Another program with the launcher's environment, such as one that starts the launcher.
  std::unique_ptr<ChildProcess> StartProgram(const std::filesystem::path& program,
                                             const std::vector<std::string>& args);

  // Every start of the test game noted so far.
  std::vector<GameRun> GameRuns() const;
  // The reports in the launcher directory and, when given, those uploaded into `logsDir`.
  std::vector<Report> Reports(const std::filesystem::path& logsDir = {}) const;

 private:
  std::filesystem::path exeDir_;
  std::map<std::string, std::optional<std::string>> variables_;
  int starts_ = 0;
};

// The test game as a release: "bin/Game.exe" (a subdirectory of its build) and one data file.
ReleaseDraft GameRelease(unsigned revision = 1, std::string data = "level one");

// The five options a game in `exeDir` receives, up to the session log's name.
std::vector<std::string> ExpectedOptionPrefixes(const std::filesystem::path& exeDir);

// Lines, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

}  // namespace KestovaLauncher
