#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

#include "update/job.h"

namespace KestovaLauncher {

inline constexpr std::string_view UpdateCancelled = "Update cancelled.";
inline constexpr std::string_view UpdateCouldNotProceed = "The launcher update could not proceed.";

// Brings exeDir up to date as far as one run can. Never throws a standard exception: a failure
// is the Result's error, and unless a stop was requested also a diagnostic report.
Result RunUpdateJob(const std::filesystem::path& exeDir, std::stop_token stop,
                    const ProgressCallback& progress);

}  // namespace KestovaLauncher
