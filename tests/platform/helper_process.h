#pragma once

// The platform helper (tests/support/platform_helper.cc) as a child process of the running
// test, started through SDL as the launcher starts its programs.

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_process.h>
#include <SDL3/SDL_stdinc.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace KestovaLauncher {

// Beside the test executable, wherever the build put both.
inline std::filesystem::path HelperPath() {
  return GetLauncherExecutablePath().parent_path() / KESTOVA_PLATFORM_HELPER;
}

class HelperProcess {
 public:
  explicit HelperProcess(const std::vector<std::string>& arguments, bool captureOutput = false) {
    std::vector<std::string> texts{PathToUtf8(HelperPath())};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<const char*> args;
    for (const std::string& text : texts) args.push_back(text.c_str());
    args.push_back(nullptr);
    process_ = SDL_CreateProcess(args.data(), captureOutput);
    if (!process_) ADD_FAILURE() << "could not start the helper: " << SDL_GetError();
  }
  ~HelperProcess() {
    if (!process_) return;
    if (!exited_) {
      SDL_KillProcess(process_, true);
      SDL_WaitProcess(process_, true, nullptr);
    }
    SDL_DestroyProcess(process_);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The exit code, or -1 when the helper never started.
  int Wait() {
    if (process_ && !exited_) exited_ = SDL_WaitProcess(process_, true, &code_);
    return code_;
  }

  // Everything the helper wrote to standard output, once it has exited.
  std::string Output(int& code) {
    code = -1;
    if (!process_ || exited_) return {};
    std::size_t size = 0;
    void* data = SDL_ReadProcess(process_, &size, &code);
    exited_ = true;
    std::string text(static_cast<const char*>(data), data ? size : 0);
    SDL_free(data);
    return text;
  }

 private:
  SDL_Process* process_ = nullptr;
  bool exited_ = false;
  int code_ = -1;
};

// Waits, bounded, for a file that another process makes to say where it has got to.
inline bool WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace KestovaLauncher
