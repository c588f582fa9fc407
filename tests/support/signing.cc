/*
 * Signs manifest text with the test key and wraps text and signature in a JSON envelope. The
 * signature covers the payload's raw bytes, not their quoted form, so a reader has to undo the
 * quoting before checking it.
 */
#include "support/signing.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/pem.h>

#include "release/openssl_handles.h"
#include "release/path_rule.h"

namespace KestovaLauncher {
namespace {

struct FileClose {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Loads the key on first use and keeps it until the process ends; callers must not free it. If
// loading throws, the next call tries again.
EVP_PKEY* TestKey() {
  static const EvpPkeyHandle key = [] {
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(KESTOVA_TEST_RELEASE_KEY, "rb"));
    if (!file) throw std::runtime_error("test release key is missing");
    EvpPkeyHandle loaded(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!loaded) throw std::runtime_error("test release key is unreadable");
    return loaded;
  }();
  return key.get();
}

}  // namespace

std::string SignPayload(std::string_view payload) {
  const EvpMdCtxHandle context(EVP_MD_CTX_new());
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  // No digest is named because Ed25519 does its own hashing and takes the whole message in one
  // call.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, TestKey()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1)
    throw std::runtime_error("signing failed");
  return HexEncode(signature);
}

std::string JsonQuote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string SignedEnvelope(std::string_view payload) {
  return "{\"payload\":" + JsonQuote(payload) + ",\"signature\":\"" + SignPayload(payload) + "\"}";
}

}  // namespace KestovaLauncher
