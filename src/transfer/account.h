#pragma once

// Which FTPS account the launcher logs in with, and hands to the game.

#include <filesystem>
#include <string>
#include <string_view>

namespace KestovaLauncher {

inline constexpr std::string_view PublicAccountUser = "kestova-alpha";
inline constexpr std::string_view AccountFileName = "launcher-account.txt";

struct Account {
  std::string user;
  std::string password;
};

// The built-in public diagnostics account.
Account PublicAccount();

// The override variables when either is set, else the tester file beside the launcher when
// it exists, else PublicAccount(). Chosen afresh on every call; a broken higher source
// fails instead of falling through to a lower one.
Account ResolveFtpsAccount(const std::filesystem::path& exeDir);

}  // namespace KestovaLauncher
