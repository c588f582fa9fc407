/*
 * Picks the login by trying sources in a fixed order: environment variables, then the tester file,
 * then the built-in account. The first source that is present decides, so a half-filled one ends
 * in an error, not in a login the tester did not intend.
 */
#include "transfer/account.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "release/build_settings.h"
#include "release/file_util.h"

namespace KestovaLauncher {
namespace {

// An absent variable and an empty one mean the same: unset.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Takes off one character at most; a second one stays and is caught by the completeness check.
void RemoveTrailing(std::string& text, char c) {
  if (!text.empty() && text.back() == c) text.pop_back();
}

}  // namespace

Account PublicAccount() {
  return Account{std::string(PublicAccountUser), std::string(Settings().publicAccountPassword)};
}

Account ResolveFtpsAccount(const std::filesystem::path& exeDir) {
  std::string user = EnvironmentValue("KTW_FTPS_USERNAME");
  std::string password = EnvironmentValue("KTW_FTPS_PASSWORD");
  if (!user.empty() || !password.empty()) {
    Require(!user.empty() && !password.empty(),
            "Set both FTPS account override variables, or clear both.");
    return Account{std::move(user), std::move(password)};
  }

  const std::filesystem::path file = exeDir / AccountFileName;
  const EntryKind kind = GetEntryKind(file);
  if (kind == EntryKind::NotFound) return PublicAccount();
  // A link is refused even when it leads to a valid file: the account must be the tester's own.
  Require(kind == EntryKind::RegularFile, "The optional tester account must be a regular file.");

  const std::string text = ReadFileLimited(file, MaxAccountFileBytes);
  const std::size_t newline = text.find('\n');
  Require(newline != std::string::npos, "The optional tester account needs two lines.");

  user = text.substr(0, newline);
  RemoveTrailing(user, '\r');
  password = text.substr(newline + 1);
  // The line feed must go before the carriage return: a CRLF file leaves "pass\r\n", then
  // "pass\r", then "pass".
  RemoveTrailing(password, '\n');
  RemoveTrailing(password, '\r');

  // The views carry explicit lengths because a plain literal would end at its NUL. A third line
  // shows up here as a line feed within the password.
  const bool complete = !user.empty() && !password.empty() &&
                        user.find_first_of(std::string_view("\r\0", 2)) == std::string::npos &&
                        password.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
  Require(complete, "The optional tester account file is incomplete.");
  return Account{std::move(user), std::move(password)};
}

}  // namespace KestovaLauncher
