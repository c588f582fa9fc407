// A stand-in for the game, and for a launcher handed over to: it notes what it was started
// with (its arguments, working directory and the two account variables) and ends as told.
//   KESTOVA_TEST_GAME_RECORD  file to append the note to, as "arg=", "cwd=", "KTW_FTPS_USERNAME=",
//                             "KTW_FTPS_PASSWORD=" lines, an "env=" line for every variable
//                             whose name begins with "KTW_" in any case, and "end"; unset: the
//                             note is printed for a person instead (the demo), the password only
//                             by its length
//   KESTOVA_TEST_GAME_WAIT    a file to wait for (at most 60 s) before ending
//   KESTOVA_TEST_GAME_EXIT    the exit code (decimal, may be negative), or "signal" to end by
//                             SIGTERM; unset: 0

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>
#include <SDL3/SDL_stdinc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;

fs::path FromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Variable(const char* name) {
  const char* value = SDL_getenv(name);
  return value ? value : "";
}

void Record(const fs::path& file, int argc, char** argv) {
  std::string note;
  for (int i = 1; i < argc; ++i) note += std::string("arg=") + argv[i] + "\n";
  note += "cwd=" + Utf8(fs::current_path()) + "\n";
  note += "KTW_FTPS_USERNAME=" + Variable("KTW_FTPS_USERNAME") + "\n";
  note += "KTW_FTPS_PASSWORD=" + Variable("KTW_FTPS_PASSWORD") + "\n";
  // Each variable of the block as it came, so that a name left twice in two cases shows.
  char** variables = SDL_GetEnvironmentVariables(SDL_GetEnvironment());
  for (char** entry = variables; entry != nullptr && *entry != nullptr; ++entry) {
    std::string prefix = std::string(*entry).substr(0, 4);
    for (char& c : prefix) c = static_cast<char>(SDL_toupper(static_cast<unsigned char>(c)));
    if (prefix == "KTW_") note += std::string("env=") + *entry + "\n";
  }
  SDL_free(variables);
  note += "end\n";
  std::ofstream(file, std::ios::binary | std::ios::app) << note;
}

void Print(int argc, char** argv) {
  std::printf("The demo game runs in %s\n", Utf8(fs::current_path()).c_str());
  for (int i = 1; i < argc; ++i) std::printf("  option %d: %s\n", i, argv[i]);
  std::printf("  account: %s (password of %zu characters)\n", Variable("KTW_FTPS_USERNAME").c_str(),
              Variable("KTW_FTPS_PASSWORD").size());
  std::fflush(stdout);
}

void WaitFor(const fs::path& file) {
  for (int i = 0; i < 6000 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int GameMain(int argc, char** argv) {
  const std::string record = Variable("KESTOVA_TEST_GAME_RECORD");
  if (record.empty()) {
    Print(argc, argv);
  } else {
    Record(FromUtf8(record), argc, argv);
  }
  const std::string wait = Variable("KESTOVA_TEST_GAME_WAIT");
  if (!wait.empty()) WaitFor(FromUtf8(wait));
  const std::string exit = Variable("KESTOVA_TEST_GAME_EXIT");
  if (exit == "signal") std::raise(SIGTERM);
  return exit.empty() ? 0 : std::atoi(exit.c_str());
}

}  // namespace

int main(int argc, char** argv) { return SDL_RunApp(argc, argv, GameMain, nullptr); }
