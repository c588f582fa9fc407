/*
 * Turns a draft of files into a signed manifest and writes it out with the files, as a served tree
 * or an installed build. Describe takes digests and sizes from the contents, ManifestPayload
 * renders the release as JSON text, and that exact text is signed. PublishRelease and InstallBuild
 * share this path and differ in where the files go. FileTestServer redirects the shared test
 * settings to a directory while it lives.
 */
#include "support/release_publisher.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/sha.h>

#include "release/path_rule.h"
#include "support/signing.h"
#include "support/test_settings.h"
#include "update/steps.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

// Gives the fields without braces, so the launcher object can put its version in front of them.
// The bundle field is left out when empty.
std::string EntryFields(const FileEntry& entry) {
  std::string json = "\"sha256\":\"" + HexEncode(entry.sha256) + "\",\"path\":" + JsonQuote(entry.path) +
                     ",\"bytes\":" + std::to_string(entry.bytes);
  if (!entry.bundle.empty()) json += ",\"bundle\":" + JsonQuote(entry.bundle);
  return json;
}

// Manifest paths use "/" whatever the platform; appended element by element.
fs::path Below(const fs::path& root, std::string_view relative) {
  return root / fs::path(std::string(relative)).make_preferred();
}

PublishedRelease Sign(const ReleaseDraft& draft) {
  PublishedRelease published{Describe(draft), {}};
  published.signedText = SignedManifest(published.release);
  return published;
}

}  // namespace

// The first 40 of the 64 hex digits of a SHA-256 over "commit N", so a number gives the same
// commit in every run.
std::string TestCommit(unsigned number) {
  const std::string seed = "commit " + std::to_string(number);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
  return HexEncode(digest).substr(0, 40);
}

// Digest and size come from `content`, never from `served`; that is how a damaged served copy
// comes to disagree with the manifest.
FileEntry DescribeFile(const ReleaseFile& file) {
  FileEntry entry;
  entry.path = file.path;
  entry.bytes = file.content.size();
  SHA256(reinterpret_cast<const unsigned char*>(file.content.data()), file.content.size(), entry.sha256.data());
  // Named by digest, so shared files with equal content land at one location.
  if (file.shared) entry.bundle = std::string(BundlePrefix) + HexEncode(entry.sha256);
  return entry;
}

Release Describe(const ReleaseDraft& draft) {
  Release release;
  release.revision = draft.revision;
  release.launcherVersion = draft.launcherVersion;
  release.launcher = DescribeFile(draft.launcher);
  release.commit = draft.commit;
  release.source = draft.source;
  release.executable = draft.executable;
  // Keeps the draft's order: PublishRelease pairs draft files with release entries by index.
  for (const ReleaseFile& file : draft.files) release.files.push_back(DescribeFile(file));
  return release;
}

std::string ManifestPayload(const Release& release) {
  std::string json = "{\"schema\":1,\"platform\":\"windows-x86_64\",\"revision\":" +
                     std::to_string(release.revision) + ",\"launcher\":{\"version\":" +
                     std::to_string(release.launcherVersion) + "," + EntryFields(release.launcher) +
                     "},\"game\":{\"commit\":" + JsonQuote(release.commit) + ",\"source\":" +
                     JsonQuote(release.source) + ",\"executable\":" + JsonQuote(release.executable) +
                     ",\"files\":[";
  for (std::size_t i = 0; i < release.files.size(); ++i) {
    if (i != 0) json += ",";
    json += "{" + EntryFields(release.files[i]) + "}";
  }
  return json + "]}}";
}

std::string SignedManifest(const Release& release) { return SignedEnvelope(ManifestPayload(release)); }

// With the default draft, Game.exe is at "viriru/alpha/builds/one/Game.exe".
std::string ServerPathOf(const Release& release, const FileEntry& file) {
  return file.bundle.empty() ? release.source + "/" + file.path : file.bundle;
}

PublishedRelease PublishRelease(const fs::path& root, const ReleaseDraft& draft) {
  PublishedRelease published = Sign(draft);
  WriteBytes(Below(root, ManifestServerPath), published.signedText);
  for (std::size_t i = 0; i < draft.files.size(); ++i) {
    const ReleaseFile& file = draft.files[i];
    WriteBytes(Below(root, ServerPathOf(published.release, published.release.files[i])),
               file.served ? *file.served : file.content);
  }
  WriteBytes(Below(root, draft.launcher.path),
             draft.launcher.served ? *draft.launcher.served : draft.launcher.content);
  return published;
}

PublishedRelease InstallBuild(const fs::path& exeDir, const ReleaseDraft& draft) {
  PublishedRelease published = Sign(draft);
  const fs::path build = exeDir / "game" / draft.commit;
  // Makes the build directory exist even for a draft without files.
  fs::create_directories(build);
  // Writes `content` and ignores `served`, so the installed files match the manifest even when the
  // draft serves damaged ones.
  for (const ReleaseFile& file : draft.files) WriteBytes(Below(build, file.path), file.content);
  WriteBytes(exeDir / "game" / "current.json", published.signedText);
  return published;
}

fs::path WriteBytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a write that fails only then is still caught by the check
  // below.
  stream.close();
  if (!stream) throw std::runtime_error("could not write " + file.string());
  return file;
}

// A file that cannot be opened reads as empty, just like an empty one.
std::string ReadBytes(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string FileBaseUrl(const fs::path& dir) {
  // A Windows path begins with its drive ("C:/..."); the URL's path then needs its own "/".
  const std::string absolute = fs::absolute(dir).generic_string();
  return (absolute.starts_with("/") ? "file://" : "file:///") + absolute + "/";
}

// The initializers rely on the members' declaration order: root_ must be set before baseUrl_ is
// built from it. The old setting is saved before the body replaces it.
FileTestServer::FileTestServer(fs::path root)
    : root_(std::move(root)), baseUrl_(FileBaseUrl(root_)), savedBaseUrl_(TestSettings().serverBaseUrl) {
  fs::create_directories(root_);
  TestSettings().serverBaseUrl = baseUrl_;
}

// Nested servers must end in reverse order of creation, or the setting is left at the URL of one
// already gone.
FileTestServer::~FileTestServer() { TestSettings().serverBaseUrl = savedBaseUrl_; }

}  // namespace KestovaLauncher
