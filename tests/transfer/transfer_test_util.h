#pragma once

// What the transfer tests share: release files with known digests, file contents, and the
// sentences libcurl's codes turn into.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <openssl/sha.h>

#include "release/manifest.h"
#include "support/test_settings.h"

namespace KestovaLauncher {

// Bytes that differ at every offset, so a shifted or shortened copy never compares equal.
inline std::string PatternBytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

inline FileEntry EntryFor(std::string path, std::string_view content) {
  FileEntry entry;
  entry.path = std::move(path);
  entry.bytes = content.size();
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), entry.sha256.data());
  return entry;
}

inline std::string Contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline std::string DownloadFailed(CURLcode code) {
  return std::string("Release download failed. ") + curl_easy_strerror(code);
}

// Points the test settings' base URL elsewhere for one scope.
class ScopedBaseUrl {
 public:
  explicit ScopedBaseUrl(std::string url) : url_(std::move(url)), saved_(TestSettings().serverBaseUrl) {
    TestSettings().serverBaseUrl = url_;
  }
  ~ScopedBaseUrl() { TestSettings().serverBaseUrl = saved_; }
  ScopedBaseUrl(const ScopedBaseUrl&) = delete;
  ScopedBaseUrl& operator=(const ScopedBaseUrl&) = delete;

 private:
  std::string url_;
  std::string_view saved_;
};

}  // namespace KestovaLauncher
