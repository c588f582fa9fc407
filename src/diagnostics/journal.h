#pragma once

// The session journal: a report-shaped file "active" that lives exactly as long as a run of
// the launcher. One found at start-up was left by a run that crashed or was killed, and is
// kept as a pending report.

#include <filesystem>
#include <string_view>

namespace KestovaLauncher {

inline constexpr std::string_view JournalStage = "launcher session";
inline constexpr std::string_view JournalLastLine = "Launcher stopped before a normal exit.";
inline constexpr std::string_view JournalNotStarted = "Could not journal launcher startup.";

// Turns a left-over journal into a pending report and writes a fresh one. Never fails its
// caller: any failure is the line JournalNotStarted on standard error.
void JournalStart(const std::filesystem::path& exeDir);

// Removes the journal of an orderly end; silent, and creates nothing.
void JournalFinish(const std::filesystem::path& exeDir) noexcept;

}  // namespace KestovaLauncher
