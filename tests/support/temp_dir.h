#pragma once

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

namespace KestovaLauncher {

// A fresh directory per test, removed with everything in it when the test ends.
class TempDirTest : public ::testing::Test {
 protected:
  TempDirTest();
  ~TempDirTest() override;

  const std::filesystem::path& Dir() const { return dir_; }
  // Writes `bytes` to Dir()/relative, creating parent directories, and returns the path.
  std::filesystem::path WriteFile(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace KestovaLauncher
