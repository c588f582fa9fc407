/*
 * Checks which handles count as standard streams that can be passed on, by installing real ones as
 * the process's own output and error and asking CanPassOnStandardStream about each. The fixture
 * keeps the two original handles; Check installs a handle, asks, and puts the originals back
 * before its result is compared.
 */
#include "platform/platform.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

// The test process's own standard handles, set to each case for the check and then put back.
class StandardStreamTest : public TempDirTest {
 protected:
  StandardStreamTest()
      : output_(::GetStdHandle(STD_OUTPUT_HANDLE)), error_(::GetStdHandle(STD_ERROR_HANDLE)) {}
  ~StandardStreamTest() override { Restore(); }

  // Both streams set to `handle`: what the check says of each.
  std::pair<bool, bool> Check(HANDLE handle) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    ::SetStdHandle(STD_ERROR_HANDLE, handle);
    const std::pair<bool, bool> result{CanPassOnStandardStream(StandardStream::Output),
                                       CanPassOnStandardStream(StandardStream::Error)};
    // Put back at once, so that no case's handle stays installed while results are reported or
    // after the table's handles are closed.
    Restore();
    return result;
  }

 private:
  void Restore() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, output_);
    ::SetStdHandle(STD_ERROR_HANDLE, error_);
  }

  HANDLE output_;
  HANDLE error_;
};

// HANDLE is a void pointer, so a unique_ptr to void with this deleter can own one and close it on
// every way out, an ASSERT that returns early included.
struct HandleClose {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

TEST_F(StandardStreamTest, OnlyAnOpenFilePipeOrDeviceIsPassedOn) {
  const OwnedHandle nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  const OwnedHandle file(::CreateFileW((Dir() / "out.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, 0, nullptr));
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  const OwnedHandle pipeRead(read);
  const OwnedHandle pipeWrite(write);
  const OwnedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Opened and closed only after the table's other handles are open, so none of them can have
  // taken over its value and made it valid again.
  HANDLE closed = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  ::CloseHandle(closed);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE but CreateEventW as null, hence the
  // different checks.
  ASSERT_NE(nul.get(), INVALID_HANDLE_VALUE);
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  ASSERT_NE(event.get(), nullptr);

  struct Case {
    const char* what;
    HANDLE handle;
    bool passedOn;
  };
  const Case cases[] = {
      {"the NUL device", nul.get(), true},
      {"a file", file.get(), true},
      {"a pipe", pipeWrite.get(), true},
      {"no handle", nullptr, false},
      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, false},
      {"a closed handle", closed, false},
      {"a value never opened", reinterpret_cast<HANDLE>(std::uintptr_t{0x7ff0}), false},
      {"an event", event.get(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(c.handle), std::make_pair(c.passedOn, c.passedOn)) << c.what;
}

}  // namespace
}  // namespace KestovaLauncher
