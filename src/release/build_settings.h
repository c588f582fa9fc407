#pragma once

// Values fixed when an executable is built. Each executable links exactly one definition:
// the product gets the values of its build configuration, the tests get test values.

#include <string_view>

namespace KestovaLauncher {

struct BuildSettings {
  // "ftp://" + server host + ":21/", or a whole "file://" URL of a directory; ends in "/".
  std::string_view serverBaseUrl;
  // The release-signing Ed25519 public key as 64 lowercase hex characters.
  std::string_view releasePublicKey;
  // The password of the built-in public diagnostics account.
  std::string_view publicAccountPassword;
  // A PEM file of trusted certificate authorities, or empty for the TLS back end's default
  // store. Products leave it empty; only tests trust a certificate authority of their own.
  std::string_view caFile;
};

const BuildSettings& Settings();

}  // namespace KestovaLauncher
