#pragma once

// The lines every diagnostic report and the session journal begin with, and the directory
// they all live in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace KestovaLauncher {

// The wall clock as 100-nanosecond ticks since 1970-01-01 00:00:00 UTC; negative before it.
std::int64_t WallClockTicks();

// "launcher_version=", "platform=", "utc_unix_seconds=" and "stage=" lines, then
// "client_id=" when exeDir/"data/client-id" qualifies. The clock is read before the identity
// file is looked at. Failures to reach the identity file abort the header.
std::string ReportHeader(const std::filesystem::path& exeDir, std::string_view stage);

// ReportHeader for a clock reading already taken, so a clock before 1970 can be shown.
std::string ReportHeaderAt(const std::filesystem::path& exeDir, std::string_view stage,
                           std::int64_t unixTicks);

// exeDir/"data/launcher-reports", after ensuring both levels as real directories.
std::filesystem::path ReportsDirectory(const std::filesystem::path& exeDir);

}  // namespace KestovaLauncher
