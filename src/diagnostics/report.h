#pragma once

// Diagnostic reports: one small text file per failure that matters, written atomically under
// a fresh random name in the reports directory and then offered to the server.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace KestovaLauncher {

inline constexpr std::size_t MaxReportErrorBytes = 4096;
inline constexpr std::size_t LogTailBytes = 32768;

// A log line holding any of these, in any letter case, may carry credentials or the game's
// command line and is left out of a report.
inline constexpr std::array<std::string_view, 4> LogRedactionWords = {
    "password", "authorization", "command line", "ktw_ftps_"};

inline constexpr std::string_view ReportNotSaved = "Could not save launcher diagnostics.";

// Writes one report and runs one upload pass. Never fails its caller: any failure is the
// line ReportNotSaved on standard error. An empty `gameCommit` or `gameLog` means none.
void WriteDiagnosticReport(const std::filesystem::path& exeDir, std::string_view stage,
                           std::string_view error, std::string_view gameCommit,
                           const std::filesystem::path& gameLog);

// The last LogTailBytes of a game log as whole lines, each ending in "\n", without the lines
// that hold a redaction word. Empty when the log or its directory is missing or not what it
// should be; only a failed status query throws.
std::string ReadRedactedLogTail(const std::filesystem::path& gameLog);

}  // namespace KestovaLauncher
