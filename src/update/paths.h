#pragma once

// Where the update engine keeps things below the launcher directory.

#include <filesystem>
#include <string_view>

namespace KestovaLauncher {

inline constexpr std::string_view GameDirectoryName = "game";
inline constexpr std::string_view LocalReleaseStateName = "current.json";
inline constexpr std::string_view StagingPrefix = "download-";
inline constexpr std::string_view LauncherStagingName = "launcher-update";

inline std::filesystem::path GameDirectory(const std::filesystem::path& exeDir) {
  return exeDir / GameDirectoryName;
}

// A manifest path ("/"-separated ASCII) below a local directory, in the platform's own
// separators: Windows takes "/" only in paths without the long-path prefix.
inline std::filesystem::path ReleaseFilePath(const std::filesystem::path& dir, std::string_view path) {
  return dir / std::filesystem::path(path).make_preferred();
}

}  // namespace KestovaLauncher
