#pragma once

// Served files for the benchmarks: seeded noise that no file system compresses or dedupes,
// hashed while it is written so that no benchmark reads it back to describe it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "release/manifest.h"
#include "release/openssl_handles.h"

namespace KestovaLauncher {

inline FileEntry WriteNoiseFile(const std::filesystem::path& file, const std::string& manifestPath,
                                std::uint64_t bytes, std::uint64_t seed) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const EvpMdCtxHandle context(EVP_MD_CTX_new());
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(1 << 14);
  for (std::uint64_t written = 0; written < bytes; written += block.size() * 8) {
    for (auto& word : block) word = random();
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() * 8, bytes - written));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
    EVP_DigestUpdate(context.get(), block.data(), size);
  }
  FileEntry entry;
  entry.path = manifestPath;
  entry.bytes = bytes;
  EVP_DigestFinal_ex(context.get(), entry.sha256.data(), nullptr);
  return entry;
}

}  // namespace KestovaLauncher
