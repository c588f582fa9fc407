#pragma once

// The gamepads the window has opened, in the order they were opened.

#include <memory>
#include <vector>

#include <SDL3/SDL.h>

namespace KestovaLauncher::Internal {

struct GamepadCloser {
  void operator()(SDL_Gamepad* gamepad) const noexcept { SDL_CloseGamepad(gamepad); }
};
using GamepadHandle = std::unique_ptr<SDL_Gamepad, GamepadCloser>;

// Handles SDL_EVENT_GAMEPAD_REMOVED: closes every handle of the removed device; the others keep
// their order.
void RemoveGamepad(std::vector<GamepadHandle>& gamepads, const SDL_GamepadDeviceEvent& event);

}  // namespace KestovaLauncher::Internal
