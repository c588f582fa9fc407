/*
 * Turns signed release text into a Release, or raises at the first broken rule. The text passes
 * through VerifySignedManifest before its payload is parsed as JSON. ParseFileEntry applies the
 * rules for a single file to the launcher and the game files alike, and ParseRelease adds those
 * that span the list.
 */
#include "release/manifest.h"

#include <unordered_set>

#include "release/file_util.h"
#include "release/json.h"
#include "release/path_rule.h"
#include "release/signature.h"

namespace KestovaLauncher {
FileEntry ParseFileEntry(json_object* value, std::uint64_t sizeLimit) {
  FileEntry entry;
  const std::string digestText = GetStringField(value, "sha256");
  entry.path = GetStringField(value, "path");
  entry.sha256 = HexDecode32(digestText);
  entry.bytes = GetUnsignedField(value, "bytes", true);
  // The field is optional and stays empty when absent. When present it must end in the entry's own
  // digest, so the two cannot disagree.
  if (json_object_object_get_ex(value, "bundle", nullptr)) {
    entry.bundle = GetStringField(value, "bundle");
    Require(entry.bundle == std::string(BundlePrefix) + digestText, "Invalid shared bundle location.");
  }
  Require(IsSafeRelativePath(entry.path) && entry.bytes <= sizeLimit,
          "The release contains an invalid file path or size.");
  return entry;
}

Release ParseRelease(std::string_view signedText) {
  const std::string payload = VerifySignedManifest(signedText);
  const JsonHandle document = ParseJsonObject(payload);
  json_object* root = document.get();

  const std::uint64_t schema = GetUnsignedField(root, "schema", false);
  std::string platform;
  // Read only under the known schema, so any other schema gets the sentence below instead of a
  // complaint about a missing field.
  if (schema == ManifestSchema) platform = GetStringField(root, "platform");
  Require(schema == ManifestSchema && platform == PlatformName,
          "This release is for a different launcher or platform.");

  Release release;
  release.revision = GetUnsignedField(root, "revision", false);
  json_object* launcher = GetField(root, "launcher", json_type_object);
  release.launcherVersion = GetUnsignedField(launcher, "version", false);
  release.launcher = ParseFileEntry(launcher, MaxLauncherBytes);

  json_object* game = GetField(root, "game", json_type_object);
  release.commit = GetStringField(game, "commit");
  release.source = GetStringField(game, "source");
  release.executable = GetStringField(game, "executable");
  Require(IsLowercaseHex(release.commit, 40) && IsSafeRelativePath(release.source) &&
              IsSafeRelativePath(release.executable),
          "The game release contains an invalid identifier or path.");

  json_object* files = GetField(game, "files", json_type_array);
  const std::size_t count = json_object_array_length(files);
  // Must come before the reserves, which allocate by this count.
  Require(count <= MaxReleaseFiles, "The release lists too many files.");

  std::unordered_set<std::string> folded;
  folded.reserve(count);
  release.files.reserve(count);
  std::uint64_t total = 0;
  bool executableListed = false;
  for (std::size_t i = 0; i < count; ++i) {
    FileEntry entry = ParseFileEntry(json_object_array_get_idx(files, i), MaxGameBytes);
    // Windows ignores letter case, so `Data/a.bin` and `data/A.bin` would be one file there.
    Require(folded.insert(AsciiLowercase(entry.path)).second, "The release lists a path twice.");
    // `total` never exceeds MaxGameBytes, so the subtraction cannot wrap, whereas adding first
    // would need an overflow check.
    Require(entry.bytes <= MaxGameBytes - total, "The release is too large for the launcher.");
    total += entry.bytes;
    // This match is exact, letter case included, unlike the duplicate check.
    if (entry.path == release.executable) executableListed = true;
    release.files.push_back(std::move(entry));
  }
  Require(executableListed, "The release is missing its game executable.");
  return release;
}

}  // namespace KestovaLauncher
