// The payload rules behind a good signature: each input is a payload that this target signs
// with the test key, so every input reaches the rules, and whatever passes them is checked
// against what the update steps rely on.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "release/manifest.h"
#include "release/path_rule.h"
#include "release/signature.h"
#include "support/signing.h"

namespace KestovaLauncher::Fuzz {
namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return folded;
}

void CheckEntry(const FileEntry& entry, std::uint64_t limit) {
  Check(IsSafeRelativePath(entry.path), "every accepted path is safe");
  Check(entry.bytes <= limit, "every accepted size is within its limit");
  Check(entry.bundle.empty() || entry.bundle == std::string(BundlePrefix) + HexEncode(entry.sha256),
        "a bundle names the entry's own digest");
}

void CheckRelease(const Release& release) {
  Check(release.revision >= 1 && release.launcherVersion >= 1, "revision and version are 1 or more");
  CheckEntry(release.launcher, MaxLauncherBytes);
  Check(release.commit.size() == 40 &&
            release.commit.find_first_not_of("0123456789abcdef") == std::string::npos,
        "the commit is 40 lowercase hex characters");
  Check(IsSafeRelativePath(release.source) && IsSafeRelativePath(release.executable),
        "source and executable are safe paths");
  Check(!release.files.empty() && release.files.size() <= MaxReleaseFiles, "the file count is within its limit");

  std::set<std::string> folded;
  std::uint64_t total = 0;
  bool executableListed = false;
  for (const FileEntry& entry : release.files) {
    CheckEntry(entry, MaxGameBytes);
    Check(folded.insert(Folded(entry.path)).second, "no two paths are equal after case folding");
    Check(entry.bytes <= MaxGameBytes - total, "the sizes add up to at most the game limit");
    total += entry.bytes;
    executableListed = executableListed || entry.path == release.executable;
  }
  Check(executableListed, "the executable is one of the files");
}

}  // namespace
}  // namespace KestovaLauncher::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KestovaLauncher;
  using namespace KestovaLauncher::Fuzz;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const std::string envelope = SignedEnvelope(payload);

  try {
    CheckRelease(ParseRelease(envelope));
  } catch (const std::exception& error) {
    CheckRefusal(error, PayloadSentences, true);
    // A payload of valid UTF-8 always gets through its envelope: then only the payload's own
    // text can be what the JSON reader refused.
    if (std::string_view(error.what()) == InvalidJson && IsStrictUtf8(payload))
      Check(VerifySignedManifest(envelope) == payload, "the envelope yields the payload as signed");
  }
  return 0;
}
