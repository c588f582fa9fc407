#pragma once

// How the Windows build decides an entry kind from what its status query returns. Kept apart
// from the system calls, and built on every platform, so that the decision can be shown with
// any values, also those Wine never returns (it has neither symbolic links nor junctions).

#include <cstdint>

#include "platform/platform.h"

namespace KestovaLauncher {

// The Windows values the decision reads; the Windows build checks them against its headers.
inline constexpr std::uint32_t FileAttributeDirectory = 0x10;
inline constexpr std::uint32_t FileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t ReparseTagSymlink = 0xA000000C;
inline constexpr std::uint32_t ReparseTagMountPoint = 0xA0000003;
inline constexpr std::uint32_t ErrorFileNotFound = 2;
inline constexpr std::uint32_t ErrorPathNotFound = 3;
inline constexpr std::uint32_t ErrorBadNetworkPath = 53;
inline constexpr std::uint32_t ErrorNetworkNameDeleted = 64;
inline constexpr std::uint32_t ErrorInvalidName = 123;
inline constexpr std::uint32_t ErrorNotADirectory = 267;

// The kind of an existing entry from its attributes and, for a reparse point, its tag. A link
// or junction is never a Directory, whatever it leads to; a reparse point of any other tag is
// judged by its directory attribute.
EntryKind ClassifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag) noexcept;

// Whether a failed status query means that nothing is at the path.
bool IsWindowsNotFoundError(std::uint32_t systemError) noexcept;

}  // namespace KestovaLauncher
