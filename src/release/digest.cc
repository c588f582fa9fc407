/*
 * Checks a file against its manifest entry, cheapest test first: kind, then size, then a SHA-256
 * over the content, so a file of the wrong size is never read.
 */
#include "release/digest.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "release/file_util.h"
#include "release/openssl_handles.h"

namespace KestovaLauncher {
bool VerifyFileDigest(const std::filesystem::path& file, const FileEntry& entry,
                      std::stop_token stop) {
  std::error_code error;
  if (QueryEntryKind(file, error) != EntryKind::RegularFile || error) return false;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size != entry.bytes) return false;

  std::ifstream stream(file, std::ios::binary);
  const EvpMdCtxHandle context(EVP_MD_CTX_new());
  Require(context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1,
          "Could not initialize the release checksum.");

  const std::unique_ptr<char[]> buffer(new char[DigestChunkBytes]());
  // A short read sets both eof and fail, yet its gcount bytes are still hashed before the loop
  // ends. A stream that did not open has failed already, skips the loop and is refused below
  // because eof was never reached.
  while (!stream.fail()) {
    if (stop.stop_requested()) throw std::runtime_error("Update cancelled.");
    stream.read(buffer.get(), DigestChunkBytes);
    if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(stream.gcount())) != 1)
      throw std::runtime_error("Could not verify a downloaded file.");
  }

  unsigned char digest[32] = {};
  if (!stream.eof() || EVP_DigestFinal_ex(context.get(), digest, nullptr) != 1) return false;
  return std::equal(std::begin(digest), std::end(digest), entry.sha256.begin());
}

}  // namespace KestovaLauncher
