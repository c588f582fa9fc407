#include "ui/window.h"

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "diagnostics/report.h"
#include "session/game_launch.h"
#include "session/handoff.h"
#include "session/update_task.h"
#include "ui/gamepads.h"
#include "ui/screens.h"

namespace KestovaLauncher {

namespace {

using Internal::GamepadHandle;
using Internal::TaskSnapshot;
using Internal::UpdateTask;

inline constexpr char WindowTitle[] = "Kestova Inc.";
// Twice the logical area of 464 by 227, so the window opens at an exact scale of 2 without bars.
inline constexpr int WindowWidth = 928;
inline constexpr int WindowHeight = 454;
// The longest wait for input before the next frame, which redraws progress about 30 times a second
// when no events arrive.
inline constexpr Sint32 FrameWaitMs = 33;

inline constexpr std::string_view RetryLabel = "Retry";
inline constexpr std::string_view PlayInstalledLabel = "Play installed";
inline constexpr std::string_view ExitLabel = "Exit";

struct WindowDestroyer {
  void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct RendererDestroyer {
  void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};
using WindowHandle = std::unique_ptr<SDL_Window, WindowDestroyer>;
using RendererHandle = std::unique_ptr<SDL_Renderer, RendererDestroyer>;

// What an input means, whichever device it came from.
enum class Input { None, Leave, Left, Right, Confirm };

Input InputOf(const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_QUIT:
      return Input::Leave;
    case SDL_EVENT_KEY_DOWN:
      switch (event.key.key) {
        case SDLK_ESCAPE: return Input::Leave;
        case SDLK_LEFT: return Input::Left;
        case SDLK_RIGHT: return Input::Right;
        case SDLK_RETURN: return Input::Confirm;
        default: return Input::None;
      }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      switch (event.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_EAST: return Input::Leave;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return Input::Left;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return Input::Right;
        case SDL_GAMEPAD_BUTTON_SOUTH: return Input::Confirm;
        default: return Input::None;
      }
    default:
      return Input::None;
  }
}

// How the drain goes on after one event.
enum class Flow { NextEvent, EndFrame, Return };

}  // namespace

int RunWindow(const std::filesystem::path& exeDir, const std::filesystem::path& exePath) {
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) throw std::runtime_error(SDL_GetError());
  SDL_Window* createdWindow = nullptr;
  SDL_Renderer* createdRenderer = nullptr;
  if (!SDL_CreateWindowAndRenderer(WindowTitle, WindowWidth, WindowHeight, SDL_WINDOW_RESIZABLE,
                                   &createdWindow, &createdRenderer))
    throw std::runtime_error(SDL_GetError());
  // Declared in the reverse of the tear-down order: the task is stopped and joined first, the
  // window destroyed last, also when a failure passes through.
  const WindowHandle window(createdWindow);
  const RendererHandle renderer(createdRenderer);
  SDL_SetRenderLogicalPresentation(renderer.get(), Internal::LogicalWidth, Internal::LogicalHeight,
                                   SDL_LOGICAL_PRESENTATION_LETTERBOX);

  std::vector<GamepadHandle> gamepads;
  auto task = std::make_unique<UpdateTask>(exeDir);
  std::optional<Result> failed;
  std::size_t selected = 0;
  // Filled again in each pass and read by the input handler through `buttonCount`, so the handler
  // acts on the buttons that were last drawn.
  std::array<std::string_view, 3> labels{};
  std::size_t buttonCount = 0;
  int exitCode = 0;

  // A launch action that fails brings the window back and pauses it with the failure's text.
  const auto reportLaunchFailure = [&](std::string_view stage, const std::exception& failure,
                                       Result& result) {
    SDL_ShowWindow(window.get());
    result.error = failure.what();
    WriteDiagnosticReport(exeDir, stage, result.error, {}, {});
  };

  const auto handle = [&](const SDL_Event& event) -> Flow {
    if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
      // The handle must be kept, since SDL sends button events only for opened gamepads. A device
      // that fails to open is passed over and the others go on working.
      GamepadHandle gamepad(SDL_OpenGamepad(event.gdevice.which));
      if (gamepad) gamepads.push_back(std::move(gamepad));
      return Flow::NextEvent;
    }
    if (event.type == SDL_EVENT_GAMEPAD_REMOVED) {
      Internal::RemoveGamepad(gamepads, event.gdevice);
      return Flow::NextEvent;
    }
    const Input input = InputOf(event);
    if (input == Input::Leave) {
      exitCode = 0;
      return Flow::Return;
    }
    // Leaving works at any time, but the buttons exist only while paused; during an update the
    // other inputs are dropped here.
    if (!failed || input == Input::None) return Flow::NextEvent;
    if (input == Input::Left) {
      // Adding the count first keeps the unsigned value from wrapping below zero: with 3 buttons,
      // left from 0 gives (0 + 3 - 1) % 3 = 2.
      selected = (selected + buttonCount - 1) % buttonCount;
      return Flow::NextEvent;
    }
    if (input == Input::Right) {
      selected = (selected + 1) % buttonCount;
      return Flow::NextEvent;
    }
    // Exit is recognised by being last, not by a fixed index: index 1 is Exit with two buttons but
    // "Play installed" with three. This test therefore has to precede the launch below.
    if (selected == buttonCount - 1) {
      exitCode = 0;
      return Flow::Return;
    }
    if (selected == 0) {
      task = std::make_unique<UpdateTask>(exeDir);
      failed.reset();
      // Ends the drain so that the next pass reads the new task and redraws; events still queued
      // wait until then.
      return Flow::EndFrame;
    }
    SDL_HideWindow(window.get());
    try {
      exitCode = LaunchGame(exeDir, failed->gameExecutable);
      return Flow::Return;
    } catch (const std::exception& failure) {
      // Only the error text of `failed` changes, so its executable and the current selection stay
      // valid and the player can try again.
      reportLaunchFailure("game_start", failure, *failed);
      return Flow::NextEvent;
    }
  };

  for (;;) {
    TaskSnapshot snapshot = task->Snapshot();
    // While paused, a result still held by the task must not be acted on again, or the launch
    // would be repeated in each frame.
    if (snapshot.result && !failed) {
      Result& result = *snapshot.result;
      if (!result.error.empty()) {
        failed = std::move(result);
      } else if (!result.stagedLauncher.empty()) {
        // A staged launcher takes precedence over the game: when both are set, the game is not
        // started from this process.
        try {
          SelfUpdateHandoff(exePath, result.stagedLauncher, false);
          return 0;
        } catch (const std::exception& failure) {
          reportLaunchFailure("launcher_restart", failure, result);
          failed = std::move(result);
        }
      } else {
        SDL_HideWindow(window.get());
        try {
          return LaunchGame(exeDir, result.gameExecutable);
        } catch (const std::exception& failure) {
          reportLaunchFailure("game_start", failure, result);
          // The result keeps its executable, so the paused screen can offer "Play installed" after
          // a failed start.
          failed = std::move(result);
        }
      }
    }

    // Retry has to be first and Exit last, as the input handler tells them apart by position. The
    // middle button appears only when there is an executable to start.
    buttonCount = 0;
    labels[buttonCount++] = RetryLabel;
    if (failed && !failed->gameExecutable.empty()) labels[buttonCount++] = PlayInstalledLabel;
    labels[buttonCount++] = ExitLabel;
    Internal::DrawScreen(renderer.get(), snapshot.progress, failed,
                         std::span(labels.data(), buttonCount), selected);

    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, FrameWaitMs)) continue;
    // The wait has already taken one event off the queue, so that one is handled before more are
    // polled. Draining the rest here keeps a burst of input from costing one frame per event.
    do {
      const Flow flow = handle(event);
      if (flow == Flow::Return) return exitCode;
      if (flow == Flow::EndFrame) break;
    } while (SDL_PollEvent(&event));
  }
}

}  // namespace KestovaLauncher
