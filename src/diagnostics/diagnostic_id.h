#pragma once

// The random names of reports, of a crashed session's journal and of every uploaded copy.

#include <cstddef>
#include <string>

namespace KestovaLauncher {

inline constexpr std::size_t DiagnosticIdBytes = 16;

// DiagnosticIdBytes random bytes as 32 lowercase hex characters. 128 random bits are relied
// on to keep ids apart; nothing records or checks them.
std::string NewDiagnosticId();

}  // namespace KestovaLauncher
