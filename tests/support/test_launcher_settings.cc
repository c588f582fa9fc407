// The settings of the test build of the launcher executable, linked in place of the
// product's. Tests run that executable as a child process, so it learns from its environment
// where the served release of a test lies; only this executable has that door.
//   KESTOVA_TEST_BASE_URL  the server base URL (default "ftp://127.0.0.1:21/")
//   KESTOVA_TEST_CA_FILE   the test server's certificate authority (default: none)
// The key and the password are those of tests/support/test_settings.cc.

#include <cstdlib>
#include <string>

#include "release/build_settings.h"

namespace KestovaLauncher {

namespace {

std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

const BuildSettings& Settings() {
  static const std::string baseUrl = FromEnvironment("KESTOVA_TEST_BASE_URL", "ftp://127.0.0.1:21/");
  static const std::string caFile = FromEnvironment("KESTOVA_TEST_CA_FILE", "");
  static const BuildSettings settings{
      baseUrl,
      "f819f32d2001cdd743c5d7eef806a5bfa689d2c15ce33d538fec8cd49c4159ba",
      "test-account-password-x",
      caFile,
  };
  return settings;
}

}  // namespace KestovaLauncher
