#pragma once

// Writes a surface as a PNG file (8-bit RGB), for pictures of the window.

#include <filesystem>

#include <SDL3/SDL.h>

namespace KestovaLauncher {

// Throws std::runtime_error when the file cannot be written.
void WritePng(SDL_Surface* surface, const std::filesystem::path& file);

}  // namespace KestovaLauncher
