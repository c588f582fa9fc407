#pragma once

// Which refusals of a rename or removal the Windows build waits out. Kept apart from the
// system calls, and built on every platform, so that the decision can be shown with any code,
// also those that Wine never returns for a rename (a lock violation).

#include <cstdint>

namespace KestovaLauncher {

// The Windows values the decision reads; the Windows build checks them against its headers.
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorSharingViolation = 32;
inline constexpr std::uint32_t ErrorLockViolation = 33;

// Whether a failed rename or removal may succeed once another program lets go of the file.
// Virus scanners, the search indexer and thumbnail makers open a fresh file for a moment, and
// the file of a program that has not quite ended stays open: Windows then refuses with a
// sharing or lock violation, or with access denied (a directory with such a file inside, a
// target that is open). Every other error (not found, a full disk, a bad name) stays.
bool IsWindowsFileHeldError(std::uint32_t systemError) noexcept;

}  // namespace KestovaLauncher
