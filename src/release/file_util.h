#pragma once

// The launcher's own local files: bounded reads, atomic replacement, level-by-level
// directory creation. Every failure is an exception; none is caught here.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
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

// What a rename or removal does when it is refused because another program holds the file
// (IsFileHeldElsewhere; only Windows refuses so): fail at once, or try again on the instance
// lock's schedule and fail only when the last attempt is refused too.
enum class WhenHeld { Fail, Wait };

// Standard removal (a file, a link itself, an empty directory; nothing there is no error; a
// read-only file too) and rename over an existing file, raising the file-system error that
// names the operation ("remove", "rename") with the system's own reason.
void RemoveEntry(const std::filesystem::path& path, WhenHeld whenHeld = WhenHeld::Fail);
void RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to,
                 WhenHeld whenHeld = WhenHeld::Fail);

// Recursive removal that decides by QueryEntryKind and never follows a link: a link or
// junction goes as the link itself, so nothing outside `path` is touched. (mingw's standard
// library walks through junctions.) Nothing there is no error. The first failure stops the
// removal: the error-code form reports it and never waits for a held file; the other raises
// the file-system error "remove_all", after waiting for each held entry as `whenHeld` says.
void RemoveTree(const std::filesystem::path& path, std::error_code& error) noexcept;
void RemoveTree(const std::filesystem::path& path, WhenHeld whenHeld = WhenHeld::Fail);

// Puts files' data, or a directory's entries, on stable storage before a rename that relies on
// them (FlushFileData, FlushDirectoryEntries), raising the file-system error "flush" with the
// file or directory that failed. A stop requested between two files raises "Update
// cancelled.".
void FlushFiles(std::span<const std::filesystem::path> files, std::stop_token stop = {});
void FlushDirectory(const std::filesystem::path& dir);

std::string ReadFileLimited(const std::filesystem::path& file, std::uint64_t limit);
// The new bytes are on stable storage before the rename and the rename after it, so that not
// even a power loss leaves a target cut short. A failed flush of the directory comes after the
// rename: the target then holds the new bytes, not yet sure to last.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);
void EnsureDirectory(const std::filesystem::path& dir);
void EnsureDirectoryChain(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace KestovaLauncher
