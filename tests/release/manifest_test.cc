/*
 * These tests check which release manifests are accepted and which sentence each broken rule
 * gives. GoodPayload builds a JSON tree that passes, a case changes it, Sign serialises and signs
 * the result, and ParseRelease reads the signed text. Signing comes after the change, so the
 * signature stays valid and the rule under test decides the outcome. Several cases break two rules
 * at once to pin the order of the checks.
 */
#include "release/manifest.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "release/json.h"
#include "support/message_of.h"
#include "support/signing.h"

namespace KestovaLauncher {
namespace {

// Each digest is 64 lowercase hex digits, so DigestA decodes to 32 bytes of 0xaa.
const std::string DigestA(64, 'a');
// The prefix has 16 different digits, so a wrong byte order or swapped nibbles would show: byte 0
// must be 0x01 and byte 7 must be 0xef.
const std::string DigestB = "0123456789abcdef" + std::string(48, 'b');
const std::string DigestC(64, 'c');
const std::string Commit = "0123456789abcdef0123456789abcdef01234567";

// The caller owns the returned object until it is added to a parent. Adding a value to an object
// or array hands over its reference, so the values created here need no release of their own.
json_object* Entry(const std::string& digest, const char* path, std::uint64_t bytes) {
  json_object* entry = json_object_new_object();
  json_object_object_add(entry, "sha256", json_object_new_string(digest.c_str()));
  json_object_object_add(entry, "path", json_object_new_string(path));
  json_object_object_add(entry, "bytes", json_object_new_uint64(bytes));
  return entry;
}

// A payload that passes every rule; each case changes one thing in it.
JsonHandle GoodPayload() {
  // Only the root is held by a handle. Everything attached below it is released together with it,
  // which is why the helpers can pass raw pointers around.
  JsonHandle root(json_object_new_object());
  json_object_object_add(root.get(), "schema", json_object_new_int(1));
  json_object_object_add(root.get(), "platform", json_object_new_string("windows-x86_64"));
  json_object_object_add(root.get(), "revision", json_object_new_int(3));
  json_object* launcher = Entry(DigestA, "KestovaLauncher.exe", 1000);
  json_object_object_add(launcher, "version", json_object_new_int(7));
  json_object_object_add(root.get(), "launcher", launcher);
  json_object* game = json_object_new_object();
  json_object_object_add(game, "commit", json_object_new_string(Commit.c_str()));
  json_object_object_add(game, "source", json_object_new_string("viriru/alpha/builds/one"));
  json_object_object_add(game, "executable", json_object_new_string("Game.exe"));
  json_object* files = json_object_new_array();
  json_object_array_add(files, Entry(DigestB, "Game.exe", 10));
  // The last part of a bundle location must be the digest of its own file, here DigestC. The size
  // of 0 shows that empty files are allowed.
  json_object* pak = Entry(DigestC, "Data/pak0.pak", 0);
  json_object_object_add(pak, "bundle", json_object_new_string(("viriru/alpha/bundles/" + DigestC).c_str()));
  json_object_array_add(files, pak);
  json_object_object_add(game, "files", files);
  json_object_object_add(root.get(), "game", game);
  return root;
}

// The tree is serialised at the moment of the call, so changes made to it afterwards do not reach
// the signed text.
std::string Sign(json_object* payload) {
  return SignedEnvelope(json_object_to_json_string_ext(payload, JSON_C_TO_STRING_PLAIN));
}

// The lookups from here to File return borrowed pointers into the tree. They must not be released,
// and they become invalid once the value they point to is replaced or deleted.
json_object* At(json_object* object, const char* key) { return json_object_object_get(object, key); }
json_object* Game(json_object* root) { return At(root, "game"); }
json_object* Files(json_object* root) { return At(Game(root), "files"); }
json_object* File(json_object* root, std::size_t i) { return json_object_array_get_idx(Files(root), i); }
// Adding under an existing key replaces the old value and releases it, so the same helper both
// changes and adds fields. A nullptr value is stored as JSON null, which is not the same as
// deleting the key.
void Set(json_object* object, const char* key, json_object* value) {
  json_object_object_add(object, key, value);
}
// Passing the length keeps embedded NUL bytes, which json_object_new_string would cut off. The
// cases with a NUL at the end of a platform or path depend on that.
json_object* Text(const std::string& text) { return json_object_new_string_len(text.data(), static_cast<int>(text.size())); }

TEST(ParseRelease, ReadsEveryField) {
  const JsonHandle payload = GoodPayload();
  const Release release = ParseRelease(Sign(payload.get()));
  EXPECT_EQ(release.revision, 3u);
  EXPECT_EQ(release.launcherVersion, 7u);
  EXPECT_EQ(release.launcher.path, "KestovaLauncher.exe");
  EXPECT_EQ(release.launcher.bytes, 1000u);
  EXPECT_EQ(release.launcher.sha256[0], 0xaa);
  // The launcher entry has no bundle key, and an absent bundle reads as an empty string. A bundle
  // that is present but empty is refused, as the bundleEmpty case shows.
  EXPECT_EQ(release.launcher.bundle, "");
  EXPECT_EQ(release.commit, Commit);
  EXPECT_EQ(release.source, "viriru/alpha/builds/one");
  EXPECT_EQ(release.executable, "Game.exe");
  ASSERT_EQ(release.files.size(), 2u);
  EXPECT_EQ(release.files[0].path, "Game.exe");
  EXPECT_EQ(release.files[0].sha256[0], 0x01);
  EXPECT_EQ(release.files[0].sha256[7], 0xef);
  EXPECT_EQ(release.files[0].bytes, 10u);
  EXPECT_EQ(release.files[1].path, "Data/pak0.pak");
  EXPECT_EQ(release.files[1].bytes, 0u);
  EXPECT_EQ(release.files[1].bundle, "viriru/alpha/bundles/" + DigestC);
}

struct PayloadCase {
  const char* name;
  // Gets the root of a fresh valid payload and edits it in place, so no case sees the changes of
  // another.
  std::function<void(json_object*)> change;
  std::string message;  // empty: the payload still passes
};

// One sentence covers the commit, the source and the executable, so a case shows that one of them
// was refused but not which.
const std::string Identifier = "The game release contains an invalid identifier or path.";
const std::string BadSize = "Invalid update version or file size.";
const std::string BadPathOrSize = "The release contains an invalid file path or size.";
const std::string Platform = "This release is for a different launcher or platform.";
const std::string NoExecutable = "The release is missing its game executable.";
const std::string Bundle = "Invalid shared bundle location.";
std::string Missing(const char* key) { return std::string("Missing or invalid update field ") + key + "."; }

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.name; }

class PayloadRule : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadRule, GivesItsSentence) {
  const JsonHandle payload = GoodPayload();
  GetParam().change(payload.get());
  const std::string signedText = Sign(payload.get());
  // MessageOf reports a call that throws nothing as "(no error)", so cases that should pass go
  // through the same comparison as those that fail.
  const std::string expected = GetParam().message.empty() ? "(no error)" : GetParam().message;
  EXPECT_EQ(MessageOf([&] { ParseRelease(signedText); }), expected);
}

// Some cases pin the order of the checks. With schema 2 and no platform, the answer is the
// sentence about a different launcher, so the schema is judged before platform is required. A bad
// commit is reported although files is missing too, and a bad digest wins over a repeated path.
// Paths count as equal regardless of ASCII case, but the executable must match a listed path
// exactly. The launcher may share its path with a game file, because it is not part of that list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadRule,
    ::testing::Values(
        PayloadCase{"schema0", [](json_object* r) { Set(r, "schema", json_object_new_int(0)); }, BadSize},
        PayloadCase{"schema2WithoutPlatform",
                    [](json_object* r) { Set(r, "schema", json_object_new_int(2)); json_object_object_del(r, "platform"); },
                    Platform},
        PayloadCase{"schema1WithoutPlatform", [](json_object* r) { json_object_object_del(r, "platform"); },
                    Missing("platform")},
        PayloadCase{"platformCapital", [](json_object* r) { Set(r, "platform", Text("Windows-x86_64")); }, Platform},
        PayloadCase{"platformLonger", [](json_object* r) { Set(r, "platform", Text(std::string("windows-x86_64\0", 15))); }, Platform},
        PayloadCase{"revision0", [](json_object* r) { Set(r, "revision", json_object_new_int(0)); }, BadSize},
        PayloadCase{"revisionText", [](json_object* r) { Set(r, "revision", Text("3")); }, Missing("revision")},
        PayloadCase{"launcherArray", [](json_object* r) { Set(r, "launcher", json_object_new_array()); }, Missing("launcher")},
        PayloadCase{"launcherVersion0", [](json_object* r) { Set(At(r, "launcher"), "version", json_object_new_int(0)); }, BadSize},
        PayloadCase{"launcherAtLimit",
                    [](json_object* r) { Set(At(r, "launcher"), "bytes", json_object_new_uint64(209715200)); }, ""},
        PayloadCase{"launcherOverLimit",
                    [](json_object* r) { Set(At(r, "launcher"), "bytes", json_object_new_uint64(209715201)); }, BadPathOrSize},
        PayloadCase{"launcherPathOfGameFile", [](json_object* r) { Set(At(r, "launcher"), "path", Text("Game.exe")); }, ""},
        PayloadCase{"launcherBadBundle", [](json_object* r) { Set(At(r, "launcher"), "bundle", Text("x")); }, Bundle},
        PayloadCase{"commitUppercase", [](json_object* r) { Set(Game(r), "commit", Text("0123456789ABCDEF0123456789ABCDEF01234567")); }, Identifier},
        PayloadCase{"commit39", [](json_object* r) { Set(Game(r), "commit", Text(Commit.substr(1))); }, Identifier},
        PayloadCase{"commit41", [](json_object* r) { Set(Game(r), "commit", Text(Commit + "0")); }, Identifier},
        PayloadCase{"sourceDotDot", [](json_object* r) { Set(Game(r), "source", Text("viriru/../x")); }, Identifier},
        PayloadCase{"executableBackslash", [](json_object* r) { Set(Game(r), "executable", Text("bin\\Game.exe")); }, Identifier},
        PayloadCase{"identifierBeforeFiles",
                    [](json_object* r) { json_object_object_del(Game(r), "files"); Set(Game(r), "commit", Text("x")); }, Identifier},
        PayloadCase{"filesMissing", [](json_object* r) { json_object_object_del(Game(r), "files"); }, Missing("files")},
        PayloadCase{"filesEmpty", [](json_object* r) { Set(Game(r), "files", json_object_new_array()); }, NoExecutable},
        PayloadCase{"executableCase", [](json_object* r) { Set(Game(r), "executable", Text("game.exe")); }, NoExecutable},
        PayloadCase{"elementNotObject", [](json_object* r) { json_object_array_add(Files(r), json_object_new_int(1)); }, Missing("sha256")},
        PayloadCase{"pathTwiceByCase",
                    [](json_object* r) { json_object_array_add(Files(r), Entry(DigestA, "data/PAK0.pak", 1)); },
                    "The release lists a path twice."},
        PayloadCase{"duplicateWithBadDigestReportsDigest",
                    [](json_object* r) { json_object_array_add(Files(r), Entry("A" + DigestA.substr(1), "data/PAK0.pak", 1)); },
                    "Invalid update digest or signature."},
        PayloadCase{"bytesMinus1", [](json_object* r) { Set(File(r, 0), "bytes", json_object_new_int(-1)); }, BadSize},
        PayloadCase{"bytesFraction", [](json_object* r) { Set(File(r, 0), "bytes", json_object_new_double(1.5)); }, Missing("bytes")},
        PayloadCase{"bytesDigits", [](json_object* r) { Set(File(r, 0), "bytes", Text("10")); }, Missing("bytes")},
        PayloadCase{"bytesNull", [](json_object* r) { Set(File(r, 0), "bytes", nullptr); }, Missing("bytes")},
        PayloadCase{"oneFileOverLimit", [](json_object* r) { Set(File(r, 0), "bytes", json_object_new_uint64(107374182401)); }, BadPathOrSize},
        PayloadCase{"totalAtLimit",
                    [](json_object* r) {
                      // 107374182395 and 5 add up to 107374182400, so a total exactly at the limit
                      // passes.
                      Set(File(r, 0), "bytes", json_object_new_uint64(107374182400 - 5));
                      Set(File(r, 1), "bytes", json_object_new_uint64(5));
                    },
                    ""},
        PayloadCase{"totalOverLimit",
                    [](json_object* r) {
                      // Both files are within the limit for one file, yet 107374182395 plus 6 is
                      // one byte over the limit for the total. Only a running sum can catch this.
                      Set(File(r, 0), "bytes", json_object_new_uint64(107374182400 - 5));
                      Set(File(r, 1), "bytes", json_object_new_uint64(6));
                    },
                    "The release is too large for the launcher."},
        PayloadCase{"hugeSizesDoNotWrap",
                    [](json_object* r) {
                      // Each size is allowed alone and is an exact multiple of 2^32 (25 times), so
                      // a sum kept in 32 bits would come out as 0 and pass. The true total is
                      // 214748364800.
                      Set(File(r, 0), "bytes", json_object_new_uint64(107374182400));
                      Set(File(r, 1), "bytes", json_object_new_uint64(107374182400));
                    },
                    "The release is too large for the launcher."},
        PayloadCase{"filePathUnsafe", [](json_object* r) { Set(File(r, 0), "path", Text("../Game.exe")); }, BadPathOrSize},
        PayloadCase{"filePathWithNul", [](json_object* r) { Set(File(r, 0), "path", Text(std::string("Game.exe\0", 9))); }, BadPathOrSize},
        PayloadCase{"digestUppercase", [](json_object* r) { Set(File(r, 0), "sha256", Text(std::string(64, 'A'))); },
                    "Invalid update digest or signature."},
        PayloadCase{"bundleNull", [](json_object* r) { Set(File(r, 1), "bundle", nullptr); }, Missing("bundle")},
        PayloadCase{"bundleNumber", [](json_object* r) { Set(File(r, 1), "bundle", json_object_new_int(1)); }, Missing("bundle")},
        PayloadCase{"bundleEmpty", [](json_object* r) { Set(File(r, 1), "bundle", Text("")); }, Bundle},
        PayloadCase{"bundleOfAnotherFile",
                    [](json_object* r) { Set(File(r, 1), "bundle", Text("viriru/alpha/bundles/" + DigestB)); }, Bundle},
        PayloadCase{"extraKeysIgnored",
                    [](json_object* r) {
                      // An unknown key is added to the root, the launcher, the game and a file
                      // entry, each with a different kind of value. Newer manifests can therefore
                      // carry extra fields without being refused.
                      Set(r, "notes", Text("x"));
                      Set(At(r, "launcher"), "extra", json_object_new_int(1));
                      Set(Game(r), "extra", json_object_new_array());
                      Set(File(r, 0), "extra", nullptr);
                    },
                    ""}),
    [](const ::testing::TestParamInfo<PayloadCase>& c) { return std::string(c.param.name); });

TEST(ParseRelease, CountsFilesBeforeReadingAny) {
  // The elements are plain zeros and would fail as soon as one is read. With 4096 the count passes
  // and the first element is reported for its missing sha256; with 4097 the count is refused
  // before any element is looked at.
  for (const std::size_t count : {4096u, 4097u}) {
    const JsonHandle payload = GoodPayload();
    json_object* files = json_object_new_array();
    // Malformed elements: only the count may decide for 4097.
    for (std::size_t i = 0; i < count; ++i) json_object_array_add(files, json_object_new_int(0));
    // Replaces the two valid entries of the good payload, so the array holds exactly count
    // elements.
    Set(Game(payload.get()), "files", files);
    EXPECT_EQ(MessageOf([&] { ParseRelease(Sign(payload.get())); }),
              count == 4096 ? Missing("sha256") : "The release lists too many files.");
  }
}

TEST(ParseRelease, AcceptsTheMostFiles) {
  const JsonHandle payload = GoodPayload();
  // The payload already lists two files, so the index starts at 2 and 4094 more entries bring the
  // total to 4096. Their paths differ, as they must, while the repeated digest shows that files
  // with equal content may be listed more than once.
  for (int i = 2; i < 4096; ++i)
    json_object_array_add(Files(payload.get()), Entry(DigestA, ("f/" + std::to_string(i)).c_str(), 1));
  EXPECT_EQ(ParseRelease(Sign(payload.get())).files.size(), 4096u);
}

TEST(ParseRelease, ChecksTheSignatureFirst) {
  const JsonHandle payload = GoodPayload();
  std::string signedText = Sign(payload.get());
  // The replacement has the same length and leaves the JSON well formed. Its first match is the
  // executable field, which then names no listed file, so a parser that read the payload before
  // checking the signature would complain about a missing executable instead.
  signedText.replace(signedText.find("Game.exe"), 8, "Gamf.exe");
  EXPECT_EQ(MessageOf([&] { ParseRelease(signedText); }), "The release signature could not be verified.");
  // Here the signature is valid and only the content is wrong: an array where an object is needed.
  // The JSON sentence shows that parsing starts once the signature has passed.
  EXPECT_EQ(MessageOf([] { ParseRelease(SignedEnvelope("[]")); }), "Invalid launcher JSON.");
}

}  // namespace
}  // namespace KestovaLauncher
