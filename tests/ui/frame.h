#pragma once

// Frames of the launcher window as pixels: drawn by a software renderer over a surface of the
// logical size, or read back from a real window, and compared with what SDL itself draws.

#include <cstdint>
#include <memory>
#include <string_view>

#include <SDL3/SDL.h>

namespace KestovaLauncher {

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const noexcept { SDL_DestroySurface(surface); }
};
using SurfaceHandle = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};
using RendererHandle = std::unique_ptr<SDL_Renderer, RendererDeleter>;

// The packed colour (red in the lowest byte) of one pixel.
std::uint32_t PixelAt(SDL_Surface* surface, int x, int y);

// A software renderer over a fresh surface of w x h pixels.
struct Canvas {
  Canvas(int w, int h);
  SurfaceHandle surface;
  RendererHandle renderer;
  // What the renderer has drawn so far, read back through SDL_RenderReadPixels.
  SurfaceHandle Read() const;
};

// `text` as SDL's debug font draws it at (x, y) in `colour` over a box of `under`, on a canvas
// of its own: the reference a frame's label is compared with.
SurfaceHandle ReferenceText(int w, int h, float x, float y, std::string_view text,
                            std::uint32_t colour, std::uint32_t under);

// How many pixels of the cells of `text` at (x, y) differ from the reference, `scale` window
// pixels per logical unit.
int TextMismatches(SDL_Surface* frame, float x, float y, std::string_view text, std::uint32_t colour,
                   std::uint32_t under, int scale = 1);

}  // namespace KestovaLauncher
