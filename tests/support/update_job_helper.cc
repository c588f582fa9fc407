// One update job as the headless launcher runs it: in the launcher directory given, against
// the server base URL given, with no stop state and no progress. The crash tests kill it at
// random moments. Exits with 0 on success, else prints the error and exits with 1.

#include <cstdio>
#include <string>

#include <curl/curl.h>

#include "support/test_settings.h"
#include "update/update_job.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  static const std::string baseUrl = argv[2];
  KestovaLauncher::TestSettings().serverBaseUrl = baseUrl;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 2;
  const KestovaLauncher::ProgressCallback ignore = [](KestovaLauncher::Progress) {};
  const KestovaLauncher::Result result = KestovaLauncher::RunUpdateJob(argv[1], {}, ignore);
  curl_global_cleanup();
  if (result.error.empty()) return 0;
  std::fprintf(stderr, "%s\n", result.error.c_str());
  return 1;
}
