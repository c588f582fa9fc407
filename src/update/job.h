#pragma once

// The records one update run shares between its steps, and what it hands its callers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "release/manifest.h"
#include "transfer/transfer_client.h"
#include "update/state_machine.h"

namespace KestovaLauncher {

// A status line and the fraction of the current phase, from 0 to 1; a negative value (-1.0)
// means the phase has no measurable extent.
struct Progress {
  std::string text;
  double value = -1.0;
};

using ProgressCallback = std::function<void(Progress)>;

struct Result {
  std::filesystem::path gameExecutable;
  std::filesystem::path stagedLauncher;
  std::uint64_t launcherVersion = 0;
  std::string error;
};

struct Step {
  bool ok = true;
};

struct Job {
  Job(std::filesystem::path dir, std::stop_token token, const ProgressCallback& callback)
      : exeDir(std::move(dir)), stop(std::move(token)), progress(callback) {}

  std::filesystem::path exeDir;
  std::stop_token stop;
  const ProgressCallback& progress;
  std::filesystem::path gameExecutable;
  std::filesystem::path stagedLauncher;
  std::uint64_t launcherVersion = 0;
  std::string error;
  std::unique_ptr<TransferClient> transfer;
  std::string manifestText;
  Release offered;
  Release installed;
};

using UpdateState = KestovaTidewell::TReturnedState<Job, Step>;
using UpdateStateMachine = KestovaTidewell::TStateMachine<Job, Step>;

inline constexpr std::string_view CompleteName = "complete";

// The rule of every state that may only be followed by "complete".
class CompleteOnly : public UpdateState {
 public:
  bool CanTransitionTo(std::string_view name) const override { return name == CompleteName; }
};

class Complete final : public CompleteOnly {
 public:
  const char* Name() const override { return CompleteName.data(); }

 private:
  Pointer Handle(Job&, Step&) override { return shared_from_this(); }
};

}  // namespace KestovaLauncher
