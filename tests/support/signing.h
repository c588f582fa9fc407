#pragma once

// Signs manifests with the test release key, as a publisher signs real releases.

#include <string>
#include <string_view>

namespace KestovaLauncher {

// Lowercase hex Ed25519 signature of the payload's bytes.
std::string SignPayload(std::string_view payload);

// `text` as a JSON string literal, escaping only what JSON requires.
std::string JsonQuote(std::string_view text);

// {"payload": <quoted payload>, "signature": <signature>}
std::string SignedEnvelope(std::string_view payload);

}  // namespace KestovaLauncher
