/*
 * Checks VerifyFileDigest, which accepts a file only if kind, size and SHA-256 all match its
 * entry. EntryFor computes the expected entry from the content with OpenSSL, independently of the
 * code under test. A mismatch returns false, while a requested stop throws once kind and size have
 * passed.
 */
#include "release/digest.h"

#include <string>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "support/fifo.h"
#include "support/links.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

FileEntry EntryFor(const std::string& content) {
  FileEntry entry;
  entry.bytes = content.size();
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), entry.sha256.data());
  return entry;
}

class VerifyFileDigestTest : public TempDirTest {};

TEST_F(VerifyFileDigestTest, AcceptsExactlyTheListedFile) {
  // Sizes around the read size: the loop's last read may deliver 0 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, DigestChunkBytes - 1, DigestChunkBytes,
                                 DigestChunkBytes + 1, 3 * DigestChunkBytes}) {
    std::string content(size, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1792 + 1, cut to 1. Chunks read twice or out of order therefore change the digest.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    const fs::path file = WriteFile("f" + std::to_string(size), content);
    EXPECT_TRUE(VerifyFileDigest(file, EntryFor(content), {})) << size;
    // An empty file has no byte to change.
    if (size == 0) continue;
    std::string changed = content;
    // One flipped bit keeps the size equal, so only the digest can refuse it.
    changed[size / 2] ^= 1;
    EXPECT_FALSE(VerifyFileDigest(file, EntryFor(changed), {})) << size;
  }
}

TEST_F(VerifyFileDigestTest, RefusesOtherSizesAndKinds) {
  const std::string content = "release file";
  const FileEntry entry = EntryFor(content);
  const fs::path file = WriteFile("file", content);
  fs::create_directory(Dir() / "dir");
  // The entry lists 12 bytes; these files have 13 and 11.
  const fs::path cases[] = {WriteFile("longer", content + "x"), WriteFile("shorter", "release fil"),
                            Dir() / "dir", Dir() / "missing", Dir() / "file" / "child"};
  for (const fs::path& path : cases) EXPECT_FALSE(VerifyFileDigest(path, entry, {})) << path;
}

TEST_F(VerifyFileDigestTest, RefusesALinkToAMatchingFile) {
  const std::string content = "release file";
  if (!MakeSymbolicLink(WriteFile("file", content), Dir() / "link")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_FALSE(VerifyFileDigest(Dir() / "link", EntryFor(content), {}));
}

// Neither is a release file, not even one listed as empty.
TEST_F(VerifyFileDigestTest, RefusesAFifoAndADeviceWithoutOpeningThem) {
  WatchedFifo fifo(Dir() / "file");
  if (!fifo.Made()) GTEST_SKIP() << "no FIFOs here";
  // The entry for empty content would match a size of 0, so the refusal has to come from the kind.
  EXPECT_FALSE(VerifyFileDigest(Dir() / "file", EntryFor(""), {}));
  EXPECT_FALSE(fifo.Opened());
  EXPECT_FALSE(VerifyFileDigest("/dev/null", EntryFor(""), {}));
}

TEST_F(VerifyFileDigestTest, StopsBeforeReadingWhenAskedTo) {
  const std::string content = "release file";
  const fs::path file = WriteFile("file", content);
  std::stop_source source;
  source.request_stop();
  EXPECT_EQ(MessageOf([&] { VerifyFileDigest(file, EntryFor(content), source.get_token()); }),
            "Update cancelled.");
  // Kind and size come before the stop test.
  EXPECT_FALSE(VerifyFileDigest(Dir() / "missing", EntryFor(content), source.get_token()));
  // The size differs, so the result is false and no exception, although a stop is requested.
  EXPECT_FALSE(VerifyFileDigest(file, EntryFor(content + "x"), source.get_token()));
  std::stop_source unrequested;
  EXPECT_TRUE(VerifyFileDigest(file, EntryFor(content), unrequested.get_token()));
}

}  // namespace
}  // namespace KestovaLauncher
