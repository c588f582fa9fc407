#pragma once

// The window run as the launcher runs it, on the test's own thread, while a script beside it
// plays the user: it presses keys, plugs gamepads in and out, and waits for what the window
// shows or does.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <SDL3/SDL.h>

namespace KestovaLauncher {

// RunWindow(exeDir, exePath) on this thread with `script` on another; SDL is shut down once
// both have ended. A script that ends while the window still runs gets a minute for the
// window to end too; then the test fails and the window is told to quit.
int RunWindowBeside(const std::filesystem::path& exeDir, const std::filesystem::path& exePath,
                    const std::function<void()>& script);

// True once `condition` holds; false after `limit`, and in a script also as soon as the window
// has ended.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// The next SDL_Init uses this video driver and SDL's software renderer, whose pixels are
// exact. SDL_Quit forgets it again.
void UseVideoDriver(const char* driver);

// The key-down SDL delivers for a key, put into SDL's event queue.
void PushKey(SDL_Keycode key);

// A gamepad plugged in through SDL's virtual joysticks: SDL reports it as added, its buttons
// as gamepad buttons and its removal, as for a real one.
class VirtualGamepad {
 public:
  VirtualGamepad();
  ~VirtualGamepad();
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;

  SDL_JoystickID Id() const { return id_; }
  // True while some part of the launcher has the gamepad open.
  bool IsOpen() const;
  // Down, then up; returns once SDL has turned the down into an event.
  void Press(SDL_GamepadButton button);
  void Unplug();

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

// The test game (tests/support/test_game.cc) and its bytes, as a release serves them.
std::filesystem::path TestGame();
const std::string& TestGameBytes();

// Sets a variable of the launcher's environment, which the game's is copied from, and clears
// it again when the object goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

}  // namespace KestovaLauncher
