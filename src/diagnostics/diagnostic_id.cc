#include "diagnostics/diagnostic_id.h"

#include <array>
#include <stdexcept>

#include <openssl/rand.h>

namespace KestovaLauncher {

std::string NewDiagnosticId() {
  std::array<unsigned char, DiagnosticIdBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("Could not allocate a diagnostic ID.");

  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    id += digits[byte >> 4];
    id += digits[byte & 0x0F];
  }
  return id;
}

}  // namespace KestovaLauncher
