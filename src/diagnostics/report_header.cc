#include "diagnostics/report_header.h"

#include <chrono>
#include <system_error>

#include "release/file_util.h"
#include "release/manifest.h"
#include "release/path_rule.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t TicksPerSecond = 10000000;

// The identity is the file's text folded to lowercase, or empty when the file is absent or
// not a regular file of exactly ClientIdLength hex characters.
std::string ReadClientId(const fs::path& exeDir) {
  const fs::path path = exeDir / "data" / "client-id";
  if (GetEntryKind(path) != EntryKind::RegularFile) return {};

  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) throw fs::filesystem_error("file_size", path, error);
  if (size != ClientIdLength) return {};

  std::string text = AsciiLowercase(ReadFileLimited(path, ClientIdLength));
  if (!IsLowercaseHex(text, ClientIdLength)) return {};
  return text;
}

}  // namespace

std::int64_t WallClockTicks() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, TicksPerSecond>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string ReportHeader(const fs::path& exeDir, std::string_view stage) {
  // The time is the moment the report was asked for, not when its identity file was read.
  const std::int64_t ticks = WallClockTicks();
  return ReportHeaderAt(exeDir, stage, ticks);
}

std::string ReportHeaderAt(const fs::path& exeDir, std::string_view stage, std::int64_t unixTicks) {
  // Integer division truncates toward zero, so a clock just before 1970 reads 0, not -1.
  const std::int64_t seconds = unixTicks / TicksPerSecond;

  std::string header = "launcher_version=" + std::to_string(CurrentLauncherVersion) + "\n";
  header += "platform=";
  header += PlatformName;
  header += "\nutc_unix_seconds=" + std::to_string(seconds) + "\n";
  header += "stage=";
  header += stage;
  header += "\n";

  const std::string clientId = ReadClientId(exeDir);
  if (!clientId.empty()) header += "client_id=" + clientId + "\n";
  return header;
}

fs::path ReportsDirectory(const fs::path& exeDir) {
  EnsureDirectoryChain(exeDir, fs::path("data") / "launcher-reports");
  return exeDir / "data" / "launcher-reports";
}

}  // namespace KestovaLauncher
