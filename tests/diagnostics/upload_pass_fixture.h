#pragma once

// A launcher directory for upload passes, with the pass's standard error as its outcome.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "diagnostics/upload_pass.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {

inline const std::string StemA = "0123456789abcdef0123456789abcdef";
inline const std::string StemB = "fedcba9876543210fedcba9876543210";
inline const std::string PendingNote = std::string(ReportsPending) + "\n";

class UploadPendingReportsTest : public TempDirTest {
 protected:
  std::filesystem::path Reports() const { return Dir() / "data" / "launcher-reports"; }
  std::filesystem::path Report(const std::string& name, std::string_view content) const {
    return WriteFile(std::filesystem::path("data") / "launcher-reports" / name, content);
  }

  // The pass's standard error.
  std::string Pass() const {
    ::testing::internal::CaptureStderr();
    UploadPendingReports(Dir());
    return ::testing::internal::GetCapturedStderr();
  }

  // An account file that is a directory fails every account choice, so a pass that makes a
  // client at all says so.
  void BreakTheAccountChoice() const {
    std::filesystem::create_directory(Dir() / "launcher-account.txt");
  }
};

}  // namespace KestovaLauncher
