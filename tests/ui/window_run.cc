#include "window_run.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/release_publisher.h"
#include "ui/window.h"

namespace KestovaLauncher {

namespace {

std::atomic<bool> windowEnded{false};
// Only the script's waits end early when the window has gone.
thread_local bool playing = false;

}  // namespace

int RunWindowBeside(const std::filesystem::path& exeDir, const std::filesystem::path& exePath,
                    const std::function<void()>& script) {
  windowEnded = false;
  std::jthread player([&] {
    // SDL keeps an error buffer for every thread that calls it; this one is not SDL's own.
    struct ReleaseSdlThreadState {
      ~ReleaseSdlThreadState() { SDL_CleanupTLS(); }
    } release;
    playing = true;
    script();
    if (WaitUntil([] { return windowEnded.load(); })) return;
    ADD_FAILURE() << "The window did not end after the script.";
    while (!windowEnded) {
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  int code = -1;
  std::exception_ptr failure;
  try {
    code = RunWindow(exeDir, exePath);
  } catch (...) {
    failure = std::current_exception();
  }
  windowEnded = true;
  player.join();
  SDL_Quit();
  if (failure) std::rethrow_exception(failure);
  return code;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The window has ended: whatever has not happened yet, will not.
    if (playing && windowEnded) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void UseVideoDriver(const char* driver) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  // Else SDL may back the window's surface with an OpenGL texture, and Mesa's EGL, loaded for
  // it, leaves allocations behind that the leak checker reports.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The tests' gamepads are SDL's virtual ones. Wine's XInput leaves a thread running in its
  // library after SDL_Quit has unloaded it, which then crashes the test process.
  SDL_SetHint(SDL_HINT_XINPUT_ENABLED, "0");
}

void PushKey(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_EVENT_KEY_DOWN;
  event.key.key = key;
  event.key.down = true;
  if (!SDL_PushEvent(&event)) throw std::runtime_error(SDL_GetError());
}

VirtualGamepad::VirtualGamepad() {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Kestova test gamepad";
  id_ = SDL_AttachVirtualJoystick(&desc);
  if (!id_) throw std::runtime_error(SDL_GetError());
  joystick_ = SDL_OpenJoystick(id_);
  if (!joystick_) {
    SDL_DetachVirtualJoystick(id_);
    throw std::runtime_error(SDL_GetError());
  }
}

VirtualGamepad::~VirtualGamepad() { Unplug(); }

bool VirtualGamepad::IsOpen() const { return SDL_GetGamepadFromID(id_) != nullptr; }

void VirtualGamepad::Press(SDL_GamepadButton button) {
  // SDL reports a button only when its state differs at an update of the window's event pump,
  // so a press waits until the pump has seen the release of the one before and then its own
  // push. The release is not waited for: the press may start a game, and the pump with it.
  const auto seen = [&](bool down) {
    if (WaitUntil([&] { return SDL_GetJoystickButton(joystick_, button) == down; })) return true;
    // A button that makes the window leave is the last one it reads.
    if (!windowEnded) ADD_FAILURE() << "gamepad button " << button << (down ? " down" : " up");
    return false;
  };
  if (!seen(false)) return;
  SDL_SetJoystickVirtualButton(joystick_, button, true);
  if (!seen(true)) return;
  SDL_SetJoystickVirtualButton(joystick_, button, false);
}

void VirtualGamepad::Unplug() {
  if (!joystick_) return;
  SDL_CloseJoystick(joystick_);
  joystick_ = nullptr;
  SDL_DetachVirtualJoystick(id_);
}

std::filesystem::path TestGame() { return KESTOVA_TEST_GAME; }

const std::string& TestGameBytes() {
  static const std::string bytes = ReadBytes(TestGame());
  return bytes;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  SetEnv(name, value);
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value.c_str(), true);
}

ScopedVariable::~ScopedVariable() {
  UnsetEnv(name_);
  SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name_);
}

}  // namespace KestovaLauncher
