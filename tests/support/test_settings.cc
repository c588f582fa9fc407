#include "support/test_settings.h"

namespace KestovaLauncher {

BuildSettings& TestSettings() {
  // The public half of test-release-key.pem, which signs every manifest in the tests.
  static BuildSettings settings{
      "ftp://127.0.0.1:21/",
      "f819f32d2001cdd743c5d7eef806a5bfa689d2c15ce33d538fec8cd49c4159ba",
      "test-account-password-x",
      "",
  };
  return settings;
}

const BuildSettings& Settings() { return TestSettings(); }

}  // namespace KestovaLauncher
