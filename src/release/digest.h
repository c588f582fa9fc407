#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>

#include "release/manifest.h"

namespace KestovaLauncher {

inline constexpr std::size_t DigestChunkBytes = 131072;

// True exactly when `file` is a regular file of the entry's size whose SHA-256 digest is the
// entry's. Every way of not being that file is false; only a stop request ("Update
// cancelled.") and a digest context that cannot be set up or fed raise.
bool VerifyFileDigest(const std::filesystem::path& file, const FileEntry& entry,
                      std::stop_token stop);

}  // namespace KestovaLauncher
