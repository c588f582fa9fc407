/*
 * Runs copies of the launcher as child processes and turns what they leave behind into values that
 * tests can compare. Each start builds an environment from the test process's own, applies the
 * test's variables last and gives the child two output files of its own. Waiting for the child
 * closes those files before reading them back. Game runs and reports are parsed from disk on each
 * call, so they show the state at that moment.
 */
#include "support/launcher_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

// Only Windows turns the slash into a backslash here.
const bool WindowsBuild = fs::path("a/b").make_preferred().string() == "a\\b";

std::map<std::string, std::string> FieldsOf(const std::string& text) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : Lines(text)) {
    // The split is at the first equals sign, so "a=b=c" gives field "a" the value "b=c"; lines
    // without one are skipped.
    const std::size_t equals = line.find('=');
    // Only the first line of a field counts; the log tail comes after "game_log=".
    if (equals != std::string::npos && !fields.contains(line.substr(0, equals)))
      fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// The C runtime of the Windows build writes a line feed to a standard stream as CR LF.
std::string WithLineFeeds(const std::string& text) {
  // On Windows "a\r\nb" becomes "a\nb", while a carriage return with no line feed behind it stays.
  if (!WindowsBuild) return text;
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

void AddReportsIn(const fs::path& dir, std::vector<Report>& reports) {
  // With the error code, a directory that does not exist yields no reports instead of an
  // exception. The order of the entries is unspecified.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path().extension() != ".log" || !entry.is_regular_file()) continue;
    const std::string text = ReadBytes(entry.path());
    reports.push_back(Report{FieldsOf(text), text});
  }
}

}  // namespace

std::string LauncherFileName() { return WindowsBuild ? "kestova-launcher.exe" : "kestova-launcher"; }

fs::path TestGamePath() { return GetLauncherExecutablePath().parent_path() / KESTOVA_TEST_GAME; }

fs::path TestLauncherPath() { return GetLauncherExecutablePath().parent_path() / KESTOVA_TEST_LAUNCHER; }

// Read once and kept for the life of the program, so the returned reference stays valid.
const std::string& TestGameBytes() {
  static const std::string bytes = ReadBytes(TestGamePath());
  return bytes;
}

ChildProcess::ChildProcess(const fs::path& exe, const std::vector<std::string>& args,
                           SDL_Environment* env, const fs::path& outputBase)
    : outFile_(fs::path(outputBase) += ".out"), errFile_(fs::path(outputBase) += ".err") {
  std::vector<std::string> texts{PathToUtf8(exe)};
  texts.insert(texts.end(), args.begin(), args.end());
  // These pointers refer into `texts`, which must not change or go away before the process is
  // created.
  std::vector<const char*> argv;
  for (const std::string& text : texts) argv.push_back(text.c_str());
  argv.push_back(nullptr);

  out_ = SDL_IOFromFile(PathToUtf8(outFile_).c_str(), "wb");
  err_ = SDL_IOFromFile(PathToUtf8(errFile_).c_str(), "wb");
  const SDL_PropertiesID properties = SDL_CreateProperties();
  SDL_SetPointerProperty(properties, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, argv.data());
  SDL_SetPointerProperty(properties, SDL_PROP_PROCESS_CREATE_ENVIRONMENT_POINTER, env);
  // Both streams go to files, not pipes, so a child that writes a lot cannot block while nobody
  // reads.
  SDL_SetNumberProperty(properties, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER, SDL_PROCESS_STDIO_REDIRECT);
  SDL_SetPointerProperty(properties, SDL_PROP_PROCESS_CREATE_STDOUT_POINTER, out_);
  SDL_SetNumberProperty(properties, SDL_PROP_PROCESS_CREATE_STDERR_NUMBER, SDL_PROCESS_STDIO_REDIRECT);
  SDL_SetPointerProperty(properties, SDL_PROP_PROCESS_CREATE_STDERR_POINTER, err_);
  process_ = SDL_CreateProcessWithProperties(properties);
  SDL_DestroyProperties(properties);
  // This does not throw: the object lives on without a process, and Wait() and Kill() then return
  // early.
  if (!process_) ADD_FAILURE() << "could not start " << exe << ": " << SDL_GetError();
}

ChildProcess::~ChildProcess() {
  // A child that nobody waited for is killed and reaped here, so it cannot outlive the test.
  if (process_ && !exited_) {
    SDL_KillProcess(process_, true);
    SDL_WaitProcess(process_, true, nullptr);
  }
  if (process_) SDL_DestroyProcess(process_);
  if (out_) SDL_CloseIO(out_);
  if (err_) SDL_CloseIO(err_);
}

Finished ChildProcess::Wait() {
  Finished finished;
  if (!process_) return finished;
  // Polls instead of blocking: 12000 rounds of 10 ms give the child about two minutes before it
  // counts as hung.
  for (int i = 0; !exited_ && i < 12000; ++i) {
    exited_ = SDL_WaitProcess(process_, false, &code_);
    if (!exited_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited_) {
    ADD_FAILURE() << "the child process did not end";
    Kill();
  }
  // After a timeout this is the code that Kill() collected.
  finished.exitCode = code_;
  // Closed first: Windows may not show another handle's writes to a reader of the file.
  if (out_) SDL_CloseIO(out_);
  if (err_) SDL_CloseIO(err_);
  // Cleared so that neither the destructor nor a second Wait() closes them again; a second call
  // just rereads the files.
  out_ = err_ = nullptr;
  finished.out = WithLineFeeds(ReadBytes(outFile_));
  finished.err = WithLineFeeds(ReadBytes(errFile_));
  return finished;
}

void ChildProcess::Kill() {
  if (!process_ || exited_) return;
  SDL_KillProcess(process_, true);
  // This wait blocks until the child is gone, and `exited_` then keeps later calls from touching
  // it again.
  exited_ = SDL_WaitProcess(process_, true, &code_);
}

LauncherTest::LauncherTest() { MoveLauncherTo(Dir() / "launcher"); }

void LauncherTest::MoveLauncherTo(const fs::path& dir) {
  exeDir_ = dir;
  fs::create_directories(exeDir_);
  // Throws when the target already exists, so each move needs a directory without a launcher in
  // it.
  fs::copy_file(TestLauncherPath(), ExePath());
}

void LauncherTest::ServeFrom(const std::string& baseUrl, const std::string& caFile) {
  SetVariable("KESTOVA_TEST_BASE_URL", baseUrl);
  // An empty path becomes no value, which removes the variable from the child's environment
  // instead of setting it to nothing.
  SetVariable("KESTOVA_TEST_CA_FILE", caFile.empty() ? std::nullopt : std::optional(caFile));
}

std::unique_ptr<ChildProcess> LauncherTest::StartUnder(const std::vector<std::string>& wrapper,
                                                       const std::vector<std::string>& args) {
  // The wrapper must not be empty. Its first element is the program; the rest come before the
  // launcher's path, and the launcher's own arguments follow.
  std::vector<std::string> all(wrapper.begin() + 1, wrapper.end());
  all.push_back(PathToUtf8(ExePath()));
  all.insert(all.end(), args.begin(), args.end());
  return StartProgram(wrapper.front(), all);
}

std::unique_ptr<ChildProcess> LauncherTest::StartProgram(const fs::path& program,
                                                         const std::vector<std::string>& args) {
  SDL_Environment* env = SDL_CreateEnvironment(true);
  // Dropped so that values from the developer's session cannot change a run.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KTW_FTPS_USERNAME", "KTW_FTPS_PASSWORD",
                           "KESTOVA_TEST_GAME_WAIT", "KESTOVA_TEST_GAME_EXIT"}) {
    SDL_UnsetEnvironmentVariable(env, name);
  }
  SDL_SetEnvironmentVariable(env, "KESTOVA_TEST_GAME_RECORD", PathToUtf8(GameRecord()).c_str(), true);
  // Applied last, so a test can set a variable removed above or replace the record path.
  for (const auto& [name, value] : variables_) {
    if (value) {
      SDL_SetEnvironmentVariable(env, name.c_str(), value->c_str(), true);
    } else {
      SDL_UnsetEnvironmentVariable(env, name.c_str());
    }
  }
  // The counter gives each start its own output files, so a later run does not overwrite an
  // earlier one's.
  auto child = std::make_unique<ChildProcess>(program, args, env,
                                              Dir() / ("launcher-" + std::to_string(++starts_)));
  SDL_DestroyEnvironment(env);
  return child;
}

std::vector<GameRun> LauncherTest::GameRuns() const {
  std::vector<GameRun> runs;
  GameRun run;
  for (const std::string& line : Lines(ReadBytes(GameRecord()))) {
    // A run counts only once its "end" line is there; what a game cut short has written is not
    // returned by itself.
    if (line == "end") {
      // Sorted so that comparisons do not depend on the order in which the game listed its
      // environment.
      std::sort(run.accountVariables.begin(), run.accountVariables.end());
      runs.push_back(run);
      run = GameRun{};
    } else if (line.starts_with("arg=")) {
      run.args.push_back(line.substr(4));
    } else if (line.starts_with("cwd=")) {
      run.cwd = line.substr(4);
    } else if (line.starts_with("KTW_FTPS_USERNAME=")) {
      // Both account prefixes are 18 characters long, the equals sign included.
      run.user = line.substr(18);
    } else if (line.starts_with("KTW_FTPS_PASSWORD=")) {
      run.password = line.substr(18);
    } else if (line.starts_with("env=")) {
      run.accountVariables.push_back(line.substr(4));
    }
  }
  return runs;
}

std::vector<Report> LauncherTest::Reports(const fs::path& logsDir) const {
  std::vector<Report> reports;
  AddReportsIn(ReportsDir(), reports);
  if (!logsDir.empty()) AddReportsIn(logsDir, reports);
  return reports;
}

ReleaseDraft GameRelease(unsigned revision, std::string data) {
  ReleaseDraft draft;
  draft.revision = revision;
  draft.executable = "bin/Game.exe";
  // The first path must match `executable` above.
  draft.files = {{"bin/Game.exe", TestGameBytes()}, {"content/level.pak", std::move(data)}};
  return draft;
}

// The log option stops in the middle of the file name, so it can match only as a prefix.
std::vector<std::string> ExpectedOptionPrefixes(const fs::path& exeDir) {
  const fs::path data = exeDir / "data";
  return {
      "-KtwAlphaUploads",
      "-UserDir=" + PathToUtf8(data / "runtime"),
      "-KtwSaveRoot=" + PathToUtf8(data / "saves"),
      "-GameUserSettingsINI=" + PathToUtf8(data / "settings" / "GameUserSettings.ini"),
      "-abslog=" + PathToUtf8(data / "logs" / "session-"),
  };
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed still counts, while a closing line feed adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace KestovaLauncher
