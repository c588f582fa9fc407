/*
 * Draws 16 bytes from OpenSSL's random generator and encodes them as hex; a failed draw throws, so
 * the zero-filled buffer never becomes an id.
 */
#include "diagnostics/diagnostic_id.h"

#include <array>
#include <stdexcept>

#include <openssl/rand.h>

#include "release/path_rule.h"

namespace KestovaLauncher {

std::string NewDiagnosticId() {
  std::array<unsigned char, DiagnosticIdBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("Could not allocate a diagnostic ID.");
  return HexEncode(bytes);
}

}  // namespace KestovaLauncher
