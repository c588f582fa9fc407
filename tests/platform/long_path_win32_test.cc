/*
 * Checks the conversion between ordinary Windows paths and the extended-length form, in both
 * directions, on text alone.
 */
#include "platform/platform.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// Forward slashes and dot parts must be resolved while adding the prefix, because Windows does not
// normalize extended paths. A network share gets the UNC form, and a prefixed path must not be
// prefixed twice.
TEST(ExtendedLengthPath, PrefixesAbsolutePathsAndKeepsPrefixedOnes) {
  const std::pair<std::wstring, std::wstring> forms[] = {
      {L"C:\\Games\\Kestova", L"\\\\?\\C:\\Games\\Kestova"},
      {L"C:/Games/Kestova/game", L"\\\\?\\C:\\Games\\Kestova\\game"},
      {L"C:\\Games\\.\\Kestova\\x\\..", L"\\\\?\\C:\\Games\\Kestova"},
      {L"\\\\server\\share\\Kestova", L"\\\\?\\UNC\\server\\share\\Kestova"},
      {L"\\\\?\\C:\\Games\\Kestova", L"\\\\?\\C:\\Games\\Kestova"},
  };
  for (const auto& [path, extended] : forms) {
    EXPECT_EQ(ExtendedLengthPath(path).native(), extended);
  }
}

// Paths without the prefix, the empty one included, pass through unchanged.
TEST(OrdinaryPath, UndoesTheExtendedForm) {
  const std::pair<std::wstring, std::wstring> forms[] = {
      {L"\\\\?\\C:\\Games\\Kestova\\game\\Game.exe", L"C:\\Games\\Kestova\\game\\Game.exe"},
      {L"\\\\?\\UNC\\server\\share\\Kestova", L"\\\\server\\share\\Kestova"},
      {L"C:\\Games\\Kestova", L"C:\\Games\\Kestova"},
      {L"", L""},
  };
  for (const auto& [path, ordinary] : forms) EXPECT_EQ(OrdinaryPath(path).native(), ordinary);
}

}  // namespace
}  // namespace KestovaLauncher
