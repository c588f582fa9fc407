#pragma once

// The three working states of the update job.

#include <filesystem>
#include <string_view>

#include "update/job.h"

namespace KestovaLauncher {

inline constexpr std::string_view ManifestServerPath = "viriru/alpha/windows-x86_64.json";

// True when `buildDir` is a real directory holding every file the release lists as a regular
// file of its listed size. Reads metadata only.
bool IsInstalledBuildComplete(const std::filesystem::path& buildDir, const Release& release);

class CheckRelease final : public UpdateState {
 public:
  const char* Name() const override { return "check_release"; }
  bool CanTransitionTo(std::string_view name) const override {
    return name == "update_launcher" || name == "update_game";
  }

 private:
  Pointer Handle(Job& job, Step& step) override;
};

class UpdateGame final : public CompleteOnly {
 public:
  const char* Name() const override { return "update_game"; }

 private:
  Pointer Handle(Job& job, Step& step) override;
};

class UpdateLauncher final : public CompleteOnly {
 public:
  const char* Name() const override { return "update_launcher"; }

 private:
  Pointer Handle(Job& job, Step& step) override;
};

}  // namespace KestovaLauncher
