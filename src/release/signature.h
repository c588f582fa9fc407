#pragma once

// The signed manifest envelope: {"payload": "<text>", "signature": "<128 hex>"}, where the
// signature is Ed25519 over the payload's bytes under the release-signing key.

#include <string>
#include <string_view>

namespace KestovaLauncher {

// The payload text, exactly as signed, once its signature verifies.
std::string VerifySignedManifest(std::string_view envelope);

}  // namespace KestovaLauncher
