#pragma once

// How the Windows build decides whether a standard handle can be passed on to a started
// process. Kept apart from the system calls, and built on every platform, so that the decision
// can be shown with any values, also those Wine never gives.

#include <cstdint>

namespace KestovaLauncher {

// The Windows values the decision reads; the Windows build checks them against its headers.
inline constexpr std::uintptr_t InvalidHandleValue = ~std::uintptr_t{0};
inline constexpr std::uint32_t FileTypeUnknown = 0;
inline constexpr std::uint32_t ErrorNone = 0;

// Whether a standard handle names something a child can write to, from its value and what the
// file type query said of it (its type, and the system error when the type is unknown). A
// null handle is what a parent that passes none leaves; INVALID_HANDLE_VALUE is also the
// process's own pseudo handle, which duplicates without complaint into a useless stream.
bool IsUsableStandardHandle(std::uintptr_t handle, std::uint32_t fileType,
                            std::uint32_t fileTypeError) noexcept;

}  // namespace KestovaLauncher
