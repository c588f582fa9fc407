#pragma once

// Owners of the OpenSSL objects the launcher makes, released on every path out.

#include <memory>

#include <openssl/evp.h>

namespace KestovaLauncher {

struct EvpPkeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct EvpMdCtxFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

using EvpPkeyHandle = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using EvpMdCtxHandle = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;

}  // namespace KestovaLauncher
