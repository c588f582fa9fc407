/*
 * Drops the handles whose SDL instance id matches the removed device; erasing a handle also closes
 * it.
 */
#include "ui/gamepads.h"

namespace KestovaLauncher::Internal {

void RemoveGamepad(std::vector<GamepadHandle>& gamepads, const SDL_GamepadDeviceEvent& event) {
  std::erase_if(gamepads, [&](const GamepadHandle& gamepad) {
    return SDL_GetGamepadID(gamepad.get()) == event.which;
  });
}

}  // namespace KestovaLauncher::Internal
