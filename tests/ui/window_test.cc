// The window's set-up, outcomes and leaving, with SDL's offscreen video driver: input goes
// into SDL's event queue and through virtual gamepads, results are read from what the run
// leaves behind. What the window shows is tested against a real X server (window_x11_test).

#include "ui/window.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ftps_server.h"
#include "window_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class WindowTest : public WindowFixture {
 protected:
  // SDL_Quit forgets every hint, so each run sets them again.
  static void UseOffscreenVideo() { UseVideoDriver("offscreen"); }
  void SetUp() override { UseOffscreenVideo(); }

  // Reports have the form "stage: error". Matching the ": " too keeps a stage from matching a
  // longer one that merely begins with its name. Before a report is written the list is empty and
  // the result is false, so scripts can poll this.
  bool HasReportOf(const std::string& stage) const {
    for (const std::string& report : Reports())
      if (report.starts_with(stage + ": ")) return true;
    return false;
  }
};

TEST_F(WindowTest, SetUpFailuresAreRuntimeErrorsWithSdlsText) {
  const struct {
    const char* hint;
    const char* value;
  } cases[] = {{SDL_HINT_VIDEO_DRIVER, "no-such-video-driver"}, {SDL_HINT_RENDER_DRIVER, "no-such-renderer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    UseOffscreenVideo();
    // This overrides one of the hints just set, so each case has exactly one bad driver and the
    // other stays usable.
    SDL_SetHint(c.hint, c.value);
    std::string message = "(no error)";
    try {
      // Called directly rather than through RunWindowBeside, which shuts SDL down before it
      // rethrows; here SDL's error text must still be there for the comparison below.
      RunWindow(exeDir_, exePath_);
    } catch (const std::runtime_error& failure) {
      message = failure.what();
    }
    EXPECT_EQ(message, SDL_GetError());
    // Without this, an empty exception text and an empty SDL error would count as a match.
    EXPECT_NE(message, "");
    SDL_Quit();
    // No update was started.
    EXPECT_FALSE(fs::exists(exeDir_ / "game"));
  }
}

TEST_F(WindowTest, ASuccessfulUpdateStartsTheGameAndEndsWithItsExitCode) {
  const ReleaseDraft draft = GameRelease();
  PublishRelease(served_, draft);
  const FileTestServer server(served_);
  const ScopedVariable record("KESTOVA_TEST_GAME_RECORD", record_.string());
  // The test game inherits this and exits with 3, which has to come back both as the run's result
  // and in the game_exit report.
  const ScopedVariable exit("KESTOVA_TEST_GAME_EXIT", "3");

  // The script does nothing, so the window has to end by itself; if it is still open after a
  // minute, RunWindowBeside fails the test.
  EXPECT_EQ(RunWindowBeside(exeDir_, exePath_, [] {}), 3);
  const auto starts = GameStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(IsGameStart(starts[0], exeDir_)) << testing::PrintToString(starts[0]);
  EXPECT_EQ(Reports(), Strings{"game_exit: Game exited with code 3"});
}

TEST_F(WindowTest, AGameThatCannotStartIsReportedAndTheWindowStaysUntilLeft) {
  PublishRelease(served_, GameRelease("not a program"));
  const FileTestServer server(served_);
  const int code = RunWindowBeside(exeDir_, exePath_, [&] {
    // A failed ASSERT leaves only the script's lambda. RunWindowBeside then still waits for the
    // window and finally makes it quit, so the test cannot hang here.
    ASSERT_TRUE(WaitUntil([&] { return HasReportOf("game_start"); }));
    PushKey(SDLK_ESCAPE);
  });
  EXPECT_EQ(code, 0);
  const Strings reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("game_start: Could not start the executable. ")) << reports[0];
  // Some reason must follow the fixed prefix; its wording is not compared.
  EXPECT_GT(reports[0].size(), std::string("game_start: Could not start the executable. ").size());
}

TEST_F(WindowTest, AStagedLauncherIsHandedOverAndTheWindowEndsWithZero) {
  PublishRelease(served_, LauncherRelease());
  const FileTestServer server(served_);
  const ScopedVariable record("KESTOVA_TEST_GAME_RECORD", record_.string());

  EXPECT_EQ(RunWindowBeside(exeDir_, exePath_, [] {}), 0);
  // The new launcher runs on in the background, told to wait for this one's lock.
  ASSERT_TRUE(WaitUntil([&] { return GameStarts().size() == 1; }));
  // GameStarts adds a start only at its "end" line, so a size of 1 means that the arguments are
  // complete.
  EXPECT_EQ(GameStarts()[0], Strings{"--resume-launcher"});
  // The new launcher now sits at the old one's path, and the old one is kept beside it with
  // ".previous" appended.
  EXPECT_EQ(ReadBytes(exePath_), TestGameBytes());
  EXPECT_EQ(ReadBytes(fs::path(exePath_.string() + ".previous")), "the running launcher");
  EXPECT_EQ(Reports(), Strings{});
}

TEST_F(WindowTest, AFailedHandoffIsReportedAndTheWindowStaysUntilLeft) {
  PublishRelease(served_, LauncherRelease("not a program"));
  const FileTestServer server(served_);
  const int code = RunWindowBeside(exeDir_, exePath_, [&] {
    ASSERT_TRUE(WaitUntil([&] { return HasReportOf("launcher_restart"); }));
    PushKey(SDLK_ESCAPE);
  });
  EXPECT_EQ(code, 0);
  const Strings reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("launcher_restart: Could not start the executable. ")) << reports[0];
  // The running launcher is back in its place.
  EXPECT_EQ(ReadBytes(exePath_), "the running launcher");
}

TEST_F(WindowTest, LeavingDuringADownloadStopsItAndEndsWithZero) {
  const FtpsTestServer server;
  PublishRelease(server.Root(), GameRelease());
  FtpsFaults faults;
  // With 0 the download stalls at its first byte, so the update is still waiting for the manifest
  // when the script leaves.
  faults.stallAfterBytes = 0;
  server.SetFaults(faults);
  // The server's command list keeps growing over all the runs below, so this count is only useful
  // compared with an earlier one.
  const auto manifestRequests = [&] {
    int count = 0;
    for (const std::string& line : server.ReceivedCommands())
      count += line.starts_with("RETR ") && line.ends_with("windows-x86_64.json");
    return count;
  };

  const struct {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"Escape", [] { PushKey(SDLK_ESCAPE); }},
      {"quit", [] {
         SDL_Event quit{};
         quit.type = SDL_EVENT_QUIT;
         SDL_PushEvent(&quit);
       }},
      {"gamepad B", [] {
         // The gamepad belongs to the script and is unplugged when this lambda returns. A press
         // becomes an event only once the window has opened the device, hence the wait.
         VirtualGamepad gamepad;
         ASSERT_TRUE(WaitUntil([&] { return gamepad.IsOpen(); }));
         gamepad.Press(SDL_GAMEPAD_BUTTON_EAST);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // The SDL_Quit at the end of the previous run dropped the hints that SetUp had set.
    UseOffscreenVideo();
    // Taken before the run starts: if the first way left the count at 1, the second leaves only
    // once it reaches 2, so an old request is not mistaken for the new one.
    const int before = manifestRequests();
    const int code = RunWindowBeside(exeDir_, exePath_, [&] {
      ASSERT_TRUE(WaitUntil([&] { return manifestRequests() > before; }));
      way.leave();
    });
    EXPECT_EQ(code, 0);
    // A stopped job writes no report, and no game was started.
    EXPECT_EQ(Reports(), Strings{});
    // A game start is given a session log under data/logs, so a missing directory shows that no
    // launch was prepared.
    EXPECT_FALSE(fs::exists(exeDir_ / "data" / "logs"));
  }
}

}  // namespace
}  // namespace KestovaLauncher
