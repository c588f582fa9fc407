// The tester account file as the launcher finds it beside itself: the input is the file.
// An accepted account must be the file's own two lines; the sentence of a refusal follows
// from the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "release/file_util.h"
#include "scratch_dir.h"
#include "transfer/account.h"

namespace KestovaLauncher::Fuzz {
namespace {

bool IsAccountText(std::string_view text) {
  return !text.empty() && text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The file is user, line end, password, optional line end, and nothing else; the user name
// and password are non-empty and hold none of CR, LF and NUL.
std::optional<Account> OracleAccount(std::string_view file) {
  for (std::string_view separator : {"\n", "\r\n"}) {
    const std::size_t at = file.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view user = file.substr(0, at);
    std::string_view rest = file.substr(at + separator.size());
    for (std::string_view end : {"\r\n", "\n", "\r"})
      if (rest.ends_with(end)) {
        rest.remove_suffix(end.size());
        break;
      }
    if (IsAccountText(user) && IsAccountText(rest)) return Account{std::string(user), std::string(rest)};
  }
  return std::nullopt;
}

}  // namespace
}  // namespace KestovaLauncher::Fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("KTW_FTPS_USERNAME");
  unsetenv("KTW_FTPS_PASSWORD");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KestovaLauncher;
  using namespace KestovaLauncher::Fuzz;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  WriteScratchFile(ScratchDir() / AccountFileName, file);

  std::optional<Account> expected;
  std::string_view sentence;
  if (size > MaxAccountFileBytes) sentence = "Local launcher file exceeds its size limit.";
  else if (file.find('\n') == std::string_view::npos) sentence = "The optional tester account needs two lines.";
  else if (!(expected = OracleAccount(file))) sentence = "The optional tester account file is incomplete.";

  try {
    const Account account = ResolveFtpsAccount(ScratchDir());
    Check(expected.has_value(), "only a complete file gives an account");
    Check(account.user == expected->user && account.password == expected->password,
          "the account is the file's two lines");
  } catch (const std::exception& error) {
    CheckRefusal(error, {sentence});
  }
  return 0;
}
