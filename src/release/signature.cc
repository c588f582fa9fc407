/*
 * Unpacks a signed envelope and checks its Ed25519 signature against the configured public key.
 * The payload leaves this code only after that check has passed, as the very string that was
 * verified.
 */
#include "release/signature.h"

#include "release/build_settings.h"
#include "release/file_util.h"
#include "release/json.h"
#include "release/openssl_handles.h"
#include "release/path_rule.h"

namespace KestovaLauncher {
std::string VerifySignedManifest(std::string_view envelope) {
  const JsonHandle document = ParseJsonObject(envelope);
  std::string payload = GetStringField(document.get(), "payload");
  const auto signature = HexDecode64(GetStringField(document.get(), "signature"));
  const auto keyBytes = HexDecode32(Settings().releasePublicKey);

  const EvpPkeyHandle key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, keyBytes.data(), keyBytes.size()));
  const EvpMdCtxHandle context(EVP_MD_CTX_new());
  std::string unverified = "The release signature could not be verified.";
  // The null checks must come first, as both handles are used right after. No digest is named
  // because Ed25519 does its own hashing and takes the whole message in one call.
  Require(key != nullptr && context != nullptr &&
              EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
              EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                               reinterpret_cast<const unsigned char*>(payload.data()),
                               payload.size()) == 1,
          std::move(unverified));
  return payload;
}

}  // namespace KestovaLauncher
