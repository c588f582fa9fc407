#pragma once

// Sends the reports waiting in the reports directory, each under a fresh name, and deletes
// each one once sent; a pass gives up after a short budget and leaves the rest for the next.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace KestovaLauncher {

inline constexpr std::chrono::nanoseconds ReportUploadBudget{3000000000};
inline constexpr std::string_view ReportsPending = "Launcher diagnostics are pending.";

// One pass over exeDir's pending reports. Never fails its caller: a failure ends the pass
// with the line ReportsPending on standard error; the deadline ends it silently.
void UploadPendingReports(const std::filesystem::path& exeDir);

}  // namespace KestovaLauncher
