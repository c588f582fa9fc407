/*
 * Runs ResolveFtpsAccount on a temporary launcher directory and compares one string: the resolved
 * account or the text of the exception. The tests arrange two sources, a pair of environment
 * variables and an account file, and pin the order between them. A complete pair wins, then the
 * file counts, then the public account. Half a pair or an unusable file ends in an error instead
 * of falling through to the next source. The environment belongs to the whole process, so the
 * fixture empties it before a test body runs and restores it afterwards.
 */
#include "transfer/account.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "release/file_util.h"
#include "support/environment.h"
#include "support/fifo.h"
#include "support/links.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char UserVariable[] = "KTW_FTPS_USERNAME";
constexpr char PasswordVariable[] = "KTW_FTPS_PASSWORD";

// The two override variables are cleared for each test and put back afterwards.
class ResolveFtpsAccountTest : public TempDirTest {
 protected:
  ResolveFtpsAccountTest() {
    for (const char* name : {UserVariable, PasswordVariable}) {
      // The value is copied into a string before UnsetEnv, because the pointer from getenv may not
      // outlive a change to the variable.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      UnsetEnv(name);
    }
  }
  ~ResolveFtpsAccountTest() override {
    // Both go first because a variable that was absent at the start has no entry in saved_.
    // Restoring alone would leak a test's value into the next one.
    UnsetEnv(UserVariable);
    UnsetEnv(PasswordVariable);
    for (const auto& [name, value] : saved_) SetEnv(name.c_str(), value);
  }

  // An absent value removes the variable while an empty one is passed on to SetEnv, so a case can
  // ask for either.
  static void SetVariable(const char* name, const std::optional<std::string>& value) {
    if (value) SetEnv(name, *value);
    else UnsetEnv(name);
  }
  void WriteAccountFile(std::string_view bytes) const { WriteFile(AccountFileName, bytes); }
  // The account as one line, or the failure's text.
  std::string Resolved() const { return ResolvedIn(Dir()); }
  // Takes the directory as a parameter so that a test can also resolve from a path that does not
  // exist. A success starts with "user=", which keeps it distinct from the error sentences.
  static std::string ResolvedIn(const fs::path& exeDir) {
    try {
      const Account account = ResolveFtpsAccount(exeDir);
      return "user=" + account.user + " password=" + account.password;
    } catch (const std::exception& error) {
      return error.what();
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ResolveFtpsAccountTest, BothOverridesWinOverAnyFile) {
  // The control byte and the two-byte UTF-8 letter in the password must come back unchanged.
  SetVariable(UserVariable, "tester one");
  SetVariable(PasswordVariable, "p\x01ss \xc3\xa9");
  EXPECT_EQ(Resolved(), "user=tester one password=p\x01ss \xc3\xa9") << "no file";
  fs::create_directory(Dir() / AccountFileName);
  EXPECT_EQ(Resolved(), "user=tester one password=p\x01ss \xc3\xa9") << "a directory";
  // The directory has to go before a file can be written under the same name.
  fs::remove(Dir() / AccountFileName);
  WriteAccountFile("no line end");
  EXPECT_EQ(Resolved(), "user=tester one password=p\x01ss \xc3\xa9") << "a malformed file";
}

TEST_F(ResolveFtpsAccountTest, OneOverrideAloneFailsEvenBesideAValidFile) {
  WriteAccountFile("file-user\nfile-password\n");
  // The partner is once absent and once empty, for either variable. The valid file would give
  // "file-user" if half a pair were simply ignored.
  const struct {
    std::optional<std::string> user, password;
  } cases[] = {{"u", std::nullopt}, {"u", ""}, {std::nullopt, "p"}, {"", "p"}};
  for (const auto& row : cases) {
    SetVariable(UserVariable, row.user);
    SetVariable(PasswordVariable, row.password);
    EXPECT_EQ(Resolved(), "Set both FTPS account override variables, or clear both.")
        << row.user.value_or("(absent)") << " / " << row.password.value_or("(absent)");
  }
  SetVariable(UserVariable, "");
  SetVariable(PasswordVariable, "");
  EXPECT_EQ(Resolved(), "user=file-user password=file-password") << "empty counts as unset";
}

TEST_F(ResolveFtpsAccountTest, NoSourceGivesThePublicAccount) {
  const std::string publicAccount =
      "user=kestova-alpha password=" + std::string(TestSettings().publicAccountPassword);
  EXPECT_EQ(Resolved(), publicAccount);
  // Here the parent directory is missing too, which still counts as no file.
  EXPECT_EQ(ResolvedIn(Dir() / "missing" / "dir"), publicAccount);
}

// Only not-found means "no file"; any other failed query is an error, never the public account.
TEST_F(ResolveFtpsAccountTest, AFailedStatusQueryIsNotAMissingFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows answers a name too long to hold as a missing file (ERROR_INVALID_NAME)";
#endif
  // A single name of 300 characters is over the 255-byte limit of common file systems, so the
  // query fails with an error other than not-found.
  const fs::path exeDir = Dir() / std::string(300, 'x');
  try {
    const Account account = ResolveFtpsAccount(exeDir);
    ADD_FAILURE() << "resolved to " << account.user;
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), exeDir / AccountFileName);
    // The text must name symlink_status, the query that looks at a link itself and not at its
    // target.
    EXPECT_NE(std::string(error.what()).find("symlink_status"), std::string::npos) << error.what();
  }
}

TEST_F(ResolveFtpsAccountTest, TheFileMustBeARegularFileItself) {
  // The target holds a well-formed account, so following the link would succeed and give
  // "user=user password=password".
  const fs::path valid = WriteFile("elsewhere.txt", "user\npassword\n");
  // Wine makes no links; there only the directory case runs.
  if (MakeSymbolicLink(valid, Dir() / AccountFileName)) {
    EXPECT_EQ(Resolved(), "The optional tester account must be a regular file.") << "a link to a valid file";
    fs::remove(Dir() / AccountFileName);
  }
  fs::create_directory(Dir() / AccountFileName);
  EXPECT_EQ(Resolved(), "The optional tester account must be a regular file.") << "a directory";
}

// A FIFO's open waits for a writer: taken for the file, it would hold every transfer.
TEST_F(ResolveFtpsAccountTest, RefusesAFifoWithoutOpeningIt) {
  WatchedFifo fifo(Dir() / AccountFileName);
  if (!fifo.Made()) GTEST_SKIP() << "no FIFOs here";
  EXPECT_EQ(Resolved(), "The optional tester account must be a regular file.");
  // The message alone would not show whether the FIFO was opened before it was refused.
  EXPECT_FALSE(fifo.Opened());
}

TEST_F(ResolveFtpsAccountTest, FileLines) {
  const std::string twoLines = "The optional tester account needs two lines.";
  const std::string incomplete = "The optional tester account file is incomplete.";
  // A line ends at a line feed, and one carriage return before it is dropped. "user\r\r\n"
  // therefore still holds a carriage return and is refused, while "user\rpassword" has no line
  // feed and counts as one line. Blanks and a byte order mark stay part of the values. The rows
  // with a NUL need the s suffix, since a plain literal would end at the NUL.
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"user\npassword", "user=user password=password"},
      {"user\npassword\n", "user=user password=password"},
      {"user\r\npassword\r\n", "user=user password=password"},
      {"user\npassword\r", "user=user password=password"},
      {" user \t\n pass word \n", "user= user \t password= pass word "},
      {"\xef\xbb\xbfuser\npassword\n", "user=\xef\xbb\xbfuser password=password"},
      {"", twoLines},
      {"user only", twoLines},
      {"user\rpassword", twoLines},
      {"\npassword\n", incomplete},
      {"user\n", incomplete},
      {"user\n\r\n", incomplete},
      {"user\npassword\n\n", incomplete},
      {"user\npassword\nthird\n", incomplete},
      {"user\r\r\npassword\n", incomplete},
      {"user\npassword\n\r", incomplete},
      {"user\npass\rword\n", incomplete},
      {"us\0er\npassword\n"s, incomplete},
      {"user\npass\0word\n"s, incomplete},
  };
  for (const auto& row : cases) {
    WriteAccountFile(row.bytes);
    EXPECT_EQ(Resolved(), row.expected) << ::testing::PrintToString(row.bytes);
  }
}

TEST_F(ResolveFtpsAccountTest, FileSizeLimit) {
  // "user\n" takes 5 bytes, so the file is exactly MaxAccountFileBytes long and passes. The single
  // "p" added below puts it one byte over.
  std::string bytes = "user\n" + std::string(MaxAccountFileBytes - 5, 'p');
  WriteAccountFile(bytes);
  EXPECT_EQ(Resolved(), "user=user password=" + std::string(MaxAccountFileBytes - 5, 'p'));
  WriteAccountFile(bytes + "p");
  EXPECT_EQ(Resolved(), "Local launcher file exceeds its size limit.");
}

TEST_F(ResolveFtpsAccountTest, EveryCallReadsTheFileAfresh) {
  WriteAccountFile("first\nsecret\n");
  EXPECT_EQ(Resolved(), "user=first password=secret");
  // A result kept from the first call would still say "first" here, and would survive the removal
  // of the file below.
  WriteAccountFile("second\nsecret\n");
  EXPECT_EQ(Resolved(), "user=second password=secret");
  fs::remove(Dir() / AccountFileName);
  EXPECT_EQ(Resolved(), "user=kestova-alpha password=" + std::string(TestSettings().publicAccountPassword));
}

}  // namespace
}  // namespace KestovaLauncher
