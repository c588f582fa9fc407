#include "session/game_launch.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "diagnostics/report.h"
#include "platform/platform.h"
#include "transfer/account.h"
#include "update/paths.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

// SDL 3.2 ignores this property (it names a later SDL's); the current directory switch below
// does its work.
constexpr char WorkingDirectoryProperty[] = "SDL.process.create.working_directory";

class PropertySet {
 public:
  PropertySet() : id_(SDL_CreateProperties()) {}
  ~PropertySet() {
    if (id_ != 0) SDL_DestroyProperties(id_);
  }
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;

  SDL_PropertiesID Id() const noexcept { return id_; }

 private:
  SDL_PropertiesID id_;
};

// "session-" + nanoseconds since 1970 + ".log"; a failed clock read names it with 0.
fs::path SessionLog(const fs::path& logsDir) {
  SDL_Time now = 0;
  SDL_GetCurrentTime(&now);
  return logsDir / ("session-" + std::to_string(now) + ".log");
}

// The build's commit: the first element of gameExe below the game directory, compared lexically.
std::string GameCommit(const fs::path& exeDir, const fs::path& gameExe) {
  const fs::path relative = gameExe.lexically_relative(GameDirectory(exeDir));
  if (relative.empty()) return {};
  return PathToUtf8(*relative.begin());
}

// The game gets the account the launcher would log in with; a broken choice is no reason to
// keep the installed game from starting.
Account GameAccount(const fs::path& exeDir) {
  Account account = PublicAccount();
  try {
    account = ResolveFtpsAccount(exeDir);
  } catch (const std::exception&) {
    std::fputs(PublicAccountFallbackLine, stderr);
    std::fputc('\n', stderr);
  }
  return account;
}

struct SdlFree {
  void operator()(void* memory) const noexcept { SDL_free(memory); }
};

// Sets `name` in env, in place of every variable that the platform takes for the same name.
// SDL's environment tells names apart by their case, Windows does not: a user's
// "Ktw_Ftps_Password" would stay beside the launcher's value, and which of the two the game
// reads would be chance.
bool SetGameVariable(SDL_Environment* env, const char* name, const std::string& value) {
  const std::unique_ptr<char*, SdlFree> variables(SDL_GetEnvironmentVariables(env));
  if (!variables) return false;
  std::vector<std::string> variants;
  for (char** entry = variables.get(); *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Windows names may begin with "=" (the current directory of each drive).
    const std::string_view other = text.substr(0, text.find('=', 1));
    if (other != name && SameVariableName(other, name)) variants.emplace_back(other);
  }
  for (const std::string& variant : variants)
    if (!SDL_UnsetEnvironmentVariable(env, variant.c_str())) return false;
  return SDL_SetEnvironmentVariable(env, name, value.c_str(), true);
}

EnvironmentHandle GameEnvironment(const Account& account) {
  EnvironmentHandle env(SDL_CreateEnvironment(true));
  const bool ready = env && SetGameVariable(env.get(), "KTW_FTPS_USERNAME", account.user) &&
                     SetGameVariable(env.get(), "KTW_FTPS_PASSWORD", account.password);
  if (!ready) throw std::runtime_error(CannotPrepareGameEnvironment);
  return env;
}

}  // namespace

int LaunchGame(const fs::path& exeDir, const fs::path& gameExe) {
  const fs::path data = exeDir / "data";
  const fs::path saves = data / "saves";
  const fs::path settings = data / "settings";
  const fs::path logs = data / "logs";
  const fs::path runtime = data / "runtime";
  for (const fs::path* dir : {&saves, &settings, &logs, &runtime}) {
    std::error_code error;
    fs::create_directories(*dir, error);
    if (error) throw fs::filesystem_error("create_directories", *dir, error);
  }

  const fs::path sessionLog = SessionLog(logs);
  const std::string gameCommit = GameCommit(exeDir, gameExe);
  const Account account = GameAccount(exeDir);
  EnvironmentHandle env = GameEnvironment(account);

  const std::vector<std::string> options{
      "-KtwAlphaUploads",
      "-UserDir=" + PathToUtf8(runtime),
      "-KtwSaveRoot=" + PathToUtf8(saves),
      "-GameUserSettingsINI=" + PathToUtf8(settings / "GameUserSettings.ini"),
      "-abslog=" + PathToUtf8(sessionLog),
  };
  ProcessHandle game = StartProcess(gameExe, options, false, env.get());

  int exitCode = 1;
  int result = 1;
  if (SDL_WaitProcess(game.get(), true, &exitCode)) {
    if (exitCode != 0) {
      WriteDiagnosticReport(exeDir, "game_exit", "Game exited with code " + std::to_string(exitCode),
                            gameCommit, sessionLog);
    }
    result = exitCode;
  } else {
    WriteDiagnosticReport(exeDir, "game_wait", SDL_GetError(), gameCommit, sessionLog);
  }
  game.reset();
  env.reset();
  return result;
}

ProcessHandle StartProcess(const fs::path& exe, const std::vector<std::string>& args,
                           bool background, SDL_Environment* env) {
  const std::string exeText = PathToUtf8(exe);
  const fs::path dir = exe.parent_path();
  const std::string dirText = PathToUtf8(dir);

  std::vector<const char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(exeText.c_str());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  const PropertySet properties;
  SDL_SetPointerProperty(properties.Id(), SDL_PROP_PROCESS_CREATE_ARGS_POINTER, argv.data());
  if (env != nullptr &&
      !SDL_SetPointerProperty(properties.Id(), SDL_PROP_PROCESS_CREATE_ENVIRONMENT_POINTER, env)) {
    throw std::runtime_error(CannotConfigureGameEnvironment);
  }
  SDL_SetStringProperty(properties.Id(), WorkingDirectoryProperty, dirText.c_str());
  SDL_SetBooleanProperty(properties.Id(), SDL_PROP_PROCESS_CREATE_BACKGROUND_BOOLEAN, background);
  // SDL hands the child a copy of the launcher's output and error, and fails the start when
  // the launcher has none (started by a scheduler, or by a parent that passes no handles).
  // The null device stands in for a missing one; the input already is the null device.
  if (!CanPassOnStandardStream(StandardStream::Output)) {
    SDL_SetNumberProperty(properties.Id(), SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER,
                          SDL_PROCESS_STDIO_NULL);
  }
  if (!CanPassOnStandardStream(StandardStream::Error)) {
    SDL_SetNumberProperty(properties.Id(), SDL_PROP_PROCESS_CREATE_STDERR_NUMBER,
                          SDL_PROCESS_STDIO_NULL);
  }

  // A downloaded or copied file may lack the permission to run (POSIX).
  MakeExecutable(exe);
  ProcessHandle process;
  try {
    const CurrentDirectoryScope inExeDir(dir);
    process.reset(SDL_CreateProcessWithProperties(properties.Id()));
  } catch (const fs::filesystem_error& failure) {
    // No directory to run in: the executable cannot be there either.
    throw std::runtime_error(CannotStartExecutable + failure.code().message());
  }
  if (!process) throw std::runtime_error(CannotStartExecutable + std::string(SDL_GetError()));
  return process;
}

}  // namespace KestovaLauncher
