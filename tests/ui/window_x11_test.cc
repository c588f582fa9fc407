// The window as a player sees and drives it: a real X server (Xvfb) shows it, keys reach it
// through the server (xdotool), gamepads through SDL's virtual joysticks, and every screen is
// read back from the server and compared pixel for pixel with the frame DrawScreen draws.

#include <memory>
#include <thread>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ftps_server.h"
#include "ui/screens.h"
#include "window_fixture.h"
#include "x_server.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace Internal;
using Strings = std::vector<std::string>;
using Buttons = std::vector<std::string_view>;

const char Title[] = "Kestova Inc.";
const Buttons TwoButtons = {"Retry", "Exit"};
const Buttons ThreeButtons = {"Retry", "Play installed", "Exit"};

// The window pixels that differ from the logical frame scaled by two.
int Mismatches(SDL_Surface* window, SDL_Surface* logical) {
  if (window->w != 2 * logical->w || window->h != 2 * logical->h) return window->w * window->h;
  int mismatches = 0;
  for (int y = 0; y < window->h; ++y)
    for (int x = 0; x < window->w; ++x) mismatches += PixelAt(window, x, y) != PixelAt(logical, x / 2, y / 2);
  return mismatches;
}

class WindowX11Test : public WindowFixture {
 protected:
  void SetUp() override { x_ = std::make_unique<XServer>(); }

  int Run(const std::function<void()>& script) {
    UseVideoDriver("x11");
    return RunWindowBeside(exeDir_, exePath_, script);
  }

  // The script's steps.

  // True when the window exists and is hidden.
  bool IsHidden() {
    const unsigned long window = x_->FindWindow(Title);
    return window != 0 && !x_->IsShown(window);
  }

  // What the window shows now; none while it is hidden or not there. The window is looked up
  // again when it has gone: SDL may replace the X window it made first while it sets up.
  SurfaceHandle Frame() {
    SurfaceHandle frame = x_->Capture(window_);
    if (!frame) {
      window_ = x_->FindWindow(Title);
      frame = x_->Capture(window_);
    }
    return frame;
  }

  // Waits until the window shows the frame; false, with the last difference, when it does not.
  testing::AssertionResult Shows(const Progress& progress, const std::optional<Result>& failed,
                                 const Buttons& buttons = {}, std::size_t selected = 0) {
    Canvas canvas(LogicalWidth, LogicalHeight);
    DrawScreen(canvas.renderer.get(), progress, failed, buttons, selected);
    const SurfaceHandle expected = canvas.Read();
    int last = -1;
    if (WaitUntil([&] {
          const SurfaceHandle frame = Frame();
          last = frame ? Mismatches(frame.get(), expected.get()) : -1;
          return last == 0;
        }))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << (last < 0 ? "the window is not shown"
                                                    : std::to_string(last) + " pixels differ");
  }
  testing::AssertionResult ShowsPaused(const std::string& error, const Buttons& buttons, std::size_t selected) {
    return Shows({}, Result{{}, {}, 0, error}, buttons, selected);
  }

  void Key(const std::string& keysym) { x_->Key(window_, keysym); }

  // The error of the one report of `stage`, once it is there.
  std::string ReportedError(const std::string& stage) {
    std::string error;
    EXPECT_TRUE(WaitUntil([&] {
      for (const std::string& report : Reports())
        if (report.starts_with(stage + ": ")) error = report.substr(stage.size() + 2);
      return !error.empty();
    })) << stage;
    return error;
  }

  std::unique_ptr<XServer> x_;
  unsigned long window_ = 0;
};

// Downloads of the manifest begun, whether or not the server has one: each goes down the
// server's directories from the top. Only while no game file is downloaded.
int ManifestRequests(const FtpsTestServer& server) {
  int count = 0;
  for (const std::string& line : server.ReceivedCommands()) count += line == "CWD viriru";
  return count;
}

TEST_F(WindowX11Test, TheProgressScreenIgnoresArrowsAndConfirm) {
  const FtpsTestServer server;
  PublishRelease(server.Root(), GameRelease());
  FtpsFaults faults;
  faults.stallAfterBytes = 0;
  server.SetFaults(faults);

  const Progress checking{"Checking for launcher updates", -1.0};
  const int code = Run([&] {
    ASSERT_TRUE(Shows(checking, std::nullopt));
    for (const char* key : {"Left", "Right", "Return", "KP_Enter"}) Key(key);
    VirtualGamepad gamepad;
    ASSERT_TRUE(WaitUntil([&] { return gamepad.IsOpen(); }));
    for (const SDL_GamepadButton button :
         {SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, SDL_GAMEPAD_BUTTON_SOUTH})
      gamepad.Press(button);
    // Handled in order: once Escape's effect is seen, everything before it has been handled.
    EXPECT_TRUE(Shows(checking, std::nullopt));
    EXPECT_EQ(ManifestRequests(server), 1);
    Key("Escape");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ManifestRequests(server), 1);
  EXPECT_EQ(Reports(), Strings{});
}

TEST_F(WindowX11Test, EscapeOrClosingTheWindowDuringADownloadLeavesWithZero) {
  const FtpsTestServer server;
  ReleaseDraft draft = GameRelease(std::string(400000, 'g'));
  PublishRelease(server.Root(), draft);
  FtpsFaults faults;
  faults.stallAfterBytes = 100000;
  server.SetFaults(faults);

  const struct {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"Escape", [this] { Key("Escape"); }},
      {"close", [this] { x_->Close(window_); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    window_ = 0;
    const int code = Run([&] {
      // The first file has begun to arrive and the bar shows it; then the server goes silent.
      ASSERT_TRUE(WaitUntil([&] {
        const SurfaceHandle frame = Frame();
        return frame &&
               TextMismatches(frame.get(), 28, 86, "Downloading game   1/2", LightColour, BackgroundColour, 2) == 0 &&
               PixelAt(frame.get(), 2 * 28, 2 * 113) == AccentColour;
      }));
      way.leave();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Reports(), Strings{});
    EXPECT_FALSE(fs::exists(exeDir_ / "data" / "logs"));
  }
}

TEST_F(WindowX11Test, AFailedUpdatePausesWithItsErrorAndTwoButtonsThatWrap) {
  const FileTestServer server(served_);  // serves nothing
  const int code = Run([&] {
    const std::string error = ReportedError("check_release");
    EXPECT_TRUE(error.starts_with("Release download failed. ")) << error;
    ASSERT_TRUE(ShowsPaused(error, TwoButtons, 0));
    const struct {
      const char* key;
      std::size_t selected;
    } steps[] = {{"Left", 1}, {"Right", 0}, {"Right", 1}, {"Left", 0}, {"Left", 1}};
    for (const auto& step : steps) {
      Key(step.key);
      EXPECT_TRUE(ShowsPaused(error, TwoButtons, step.selected)) << step.key << " to " << step.selected;
    }
    Key("Return");  // on "Exit"
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(WindowX11Test, WithACompleteInstalledBuildAGamepadWrapsThreeButtonsAndPlaysIt) {
  const ReleaseDraft installed = GameRelease();
  InstallBuild(exeDir_, installed);
  const FileTestServer server(served_);  // serves nothing
  const fs::path release = Dir() / "end-the-game";
  const ScopedVariable record("KESTOVA_TEST_GAME_RECORD", record_.string());
  const ScopedVariable wait("KESTOVA_TEST_GAME_WAIT", release.string());
  const ScopedVariable exit("KESTOVA_TEST_GAME_EXIT", "4");

  const int code = Run([&] {
    const std::string error = ReportedError("check_release");
    ASSERT_TRUE(ShowsPaused(error, ThreeButtons, 0));
    VirtualGamepad gamepad;
    ASSERT_TRUE(WaitUntil([&] { return gamepad.IsOpen(); }));
    const struct {
      SDL_GamepadButton button;
      std::size_t selected;
    } steps[] = {{SDL_GAMEPAD_BUTTON_DPAD_LEFT, 2},
                 {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 1},
                 {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 2},
                 {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0},
                 {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 1}};
    for (const auto& step : steps) {
      gamepad.Press(step.button);
      EXPECT_TRUE(ShowsPaused(error, ThreeButtons, step.selected)) << "to " << step.selected;
    }
    gamepad.Press(SDL_GAMEPAD_BUTTON_SOUTH);  // "Play installed"
    ASSERT_TRUE(WaitUntil([&] { return GameStarts().size() == 1; }));
    // The window is hidden while the game runs.
    EXPECT_TRUE(IsHidden());
    WriteBytes(release, "");
  });
  EXPECT_EQ(code, 4);
  const auto starts = GameStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(IsGameStart(starts[0], exeDir_));
}

TEST_F(WindowX11Test, RetryWithReturnOrAStartsANewUpdate) {
  const FtpsTestServer server;  // serves nothing until the last retry
  FtpsFaults faults;
  faults.refuseUploads = true;  // so the reports stay to be counted
  server.SetFaults(faults);
  const Progress checking{"Checking for launcher updates", -1.0};
  const int code = Run([&] {
    const std::string error = ReportedError("check_release");
    ASSERT_TRUE(ShowsPaused(error, TwoButtons, 0));
    EXPECT_EQ(ManifestRequests(server), 1);

    Key("Return");
    // A second job, failing as the first did.
    ASSERT_TRUE(WaitUntil([&] { return ManifestRequests(server) == 2 && Reports().size() == 2; }));
    ASSERT_TRUE(ShowsPaused(error, TwoButtons, 0));

    PublishRelease(server.Root(), GameRelease());
    faults.stallAfterBytes = 0;
    server.SetFaults(faults);
    VirtualGamepad gamepad;
    ASSERT_TRUE(WaitUntil([&] { return gamepad.IsOpen(); }));
    gamepad.Press(SDL_GAMEPAD_BUTTON_SOUTH);
    // The new update starts at the task's first progress, then checks the launcher.
    EXPECT_TRUE(Shows(checking, std::nullopt));
    EXPECT_EQ(ManifestRequests(server), 3);
    gamepad.Press(SDL_GAMEPAD_BUTTON_EAST);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(WindowX11Test, ASuccessfulUpdateHidesTheWindowWhileTheGameRuns) {
  PublishRelease(served_, GameRelease());
  const FileTestServer server(served_);
  const fs::path release = Dir() / "end-the-game";
  const ScopedVariable record("KESTOVA_TEST_GAME_RECORD", record_.string());
  const ScopedVariable wait("KESTOVA_TEST_GAME_WAIT", release.string());
  const ScopedVariable exit("KESTOVA_TEST_GAME_EXIT", "3");

  const int code = Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return GameStarts().size() == 1; }));
    EXPECT_TRUE(IsHidden());
    WriteBytes(release, "");
  });
  EXPECT_EQ(code, 3);
}

TEST_F(WindowX11Test, AGameThatCannotStartBringsTheWindowBackPaused) {
  PublishRelease(served_, GameRelease("not a program"));
  const FileTestServer server(served_);
  const int code = Run([&] {
    const std::string error = ReportedError("game_start");
    EXPECT_TRUE(error.starts_with("Could not start the executable. ")) << error;
    // The build is installed now, so it may be played.
    EXPECT_TRUE(ShowsPaused(error, ThreeButtons, 0));
    Key("Escape");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(WindowX11Test, PlayInstalledThatCannotStartPausesAgainWithTheSameButtons) {
  InstallBuild(exeDir_, GameRelease("not a program"));
  const FileTestServer server(served_);  // serves nothing
  const int code = Run([&] {
    const std::string error = ReportedError("check_release");
    ASSERT_TRUE(ShowsPaused(error, ThreeButtons, 0));
    Key("Right");
    ASSERT_TRUE(ShowsPaused(error, ThreeButtons, 1));
    Key("Return");  // "Play installed"
    const std::string startError = ReportedError("game_start");
    EXPECT_TRUE(startError.starts_with("Could not start the executable. ")) << startError;
    // Shown again, with the start's failure in place of the update's.
    EXPECT_TRUE(ShowsPaused(startError, ThreeButtons, 1));
    Key("Escape");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(WindowX11Test, AFailedHandoffPausesWithItsError) {
  PublishRelease(served_, LauncherRelease("not a program"));
  const FileTestServer server(served_);
  const int code = Run([&] {
    const std::string error = ReportedError("launcher_restart");
    EXPECT_TRUE(error.starts_with("Could not start the executable. ")) << error;
    // Nothing was installed: the launcher step comes before any game.
    EXPECT_TRUE(ShowsPaused(error, TwoButtons, 0));
    x_->Close(window_);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(WindowX11Test, GamepadsPluggedInWhileItRunsWorkSideBySideUntilUnplugged) {
  const FileTestServer server(served_);  // serves nothing
  const int code = Run([&] {
    const std::string error = ReportedError("check_release");
    ASSERT_TRUE(ShowsPaused(error, TwoButtons, 0));
    VirtualGamepad first;
    ASSERT_TRUE(WaitUntil([&] { return first.IsOpen(); }));
    first.Press(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_TRUE(ShowsPaused(error, TwoButtons, 1));

    VirtualGamepad second;
    ASSERT_TRUE(WaitUntil([&] { return second.IsOpen(); }));
    second.Press(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_TRUE(ShowsPaused(error, TwoButtons, 0));
    first.Press(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_TRUE(ShowsPaused(error, TwoButtons, 1));

    // Unplugged, the first one is closed; the second one goes on working.
    first.Unplug();
    EXPECT_TRUE(WaitUntil([&] { return !first.IsOpen(); }));
    EXPECT_TRUE(second.IsOpen());
    second.Press(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_TRUE(ShowsPaused(error, TwoButtons, 0));
    second.Press(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_TRUE(ShowsPaused(error, TwoButtons, 1));
    second.Press(SDL_GAMEPAD_BUTTON_SOUTH);  // "Exit"
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace KestovaLauncher
