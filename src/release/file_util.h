#pragma once

// The launcher's own local files: bounded reads, atomic replacement, level-by-level
// directory creation. Every failure is an exception; none is caught here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace KestovaLauncher {

inline constexpr std::uint64_t MaxManifestBytes = 2097152;
inline constexpr std::uint64_t MaxAccountFileBytes = 4096;
inline constexpr std::uint64_t MaxPendingReportBytes = 40960;
inline constexpr std::uint64_t ClientIdLength = 32;

// Throws std::runtime_error(message) when condition is false.
void Require(bool condition, std::string message);

// The entry kind of a path; a failed status query other than "not found" raises the
// file-system error "symlink_status".
EntryKind GetEntryKind(const std::filesystem::path& path);

// Standard removal (a file, a link itself, an empty directory; nothing there is no error) and
// rename over an existing file, raising the file-system error that names the operation.
void RemoveEntry(const std::filesystem::path& path);
void RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to);

// Recursive removal that decides by QueryEntryKind and never follows a link: a link or
// junction goes as the link itself, so nothing outside `path` is touched. (mingw's standard
// library walks through junctions.) Nothing there is no error. The first failure stops the
// removal: the error-code form reports it, the other raises the file-system error "remove_all".
void RemoveTree(const std::filesystem::path& path, std::error_code& error) noexcept;
void RemoveTree(const std::filesystem::path& path);

std::string ReadFileLimited(const std::filesystem::path& file, std::uint64_t limit);
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);
void EnsureDirectory(const std::filesystem::path& dir);
void EnsureDirectoryChain(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace KestovaLauncher
