#pragma once

// The release manifest payload: one launcher file and one game build, every rule enforced
// before any of its files is fetched or any of its paths is joined.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json-c/json.h>

namespace KestovaLauncher {

inline constexpr std::uint64_t CurrentLauncherVersion = 6;
inline constexpr std::string_view PlatformName = "windows-x86_64";
inline constexpr std::uint64_t ManifestSchema = 1;
inline constexpr std::uint64_t MaxReleaseFiles = 4096;
inline constexpr std::uint64_t MaxGameBytes = 107374182400;
inline constexpr std::uint64_t MaxLauncherBytes = 209715200;
inline constexpr std::string_view BundlePrefix = "viriru/alpha/bundles/";

struct FileEntry {
  std::string path;
  std::array<unsigned char, 32> sha256{};
  std::uint64_t bytes = 0;
  std::string bundle;
};

struct Release {
  std::uint64_t revision = 0;
  std::uint64_t launcherVersion = 0;
  FileEntry launcher;
  std::string commit;
  std::string source;
  std::string executable;
  std::vector<FileEntry> files;
};

Release ParseRelease(std::string_view signedText);
FileEntry ParseFileEntry(json_object* value, std::uint64_t sizeLimit);

}  // namespace KestovaLauncher
