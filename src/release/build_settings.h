#pragma once

// Values fixed when an executable is built. Each executable links exactly one definition:
// the product gets the values of its build configuration, the tests get test values.

#include <string_view>

namespace KestovaLauncher {

struct BuildSettings {
  // "ftp://" + server host + ":21/"; ends in "/".
  std::string_view serverBaseUrl;
  // The release-signing Ed25519 public key as 64 lowercase hex characters.
  std::string_view releasePublicKey;
  // The password of the built-in public diagnostics account.
  std::string_view publicAccountPassword;
};

const BuildSettings& Settings();

}  // namespace KestovaLauncher
