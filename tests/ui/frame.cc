/*
 * Turns drawings into comparable pixels for the screen tests. A Canvas pairs a surface with a
 * software renderer that draws into it; ReferenceText draws a label alone on such a canvas, and
 * TextMismatches counts where a frame departs from it. Failures to create or read pixels become
 * std::runtime_error.
 */
#include "frame.h"

#include <stdexcept>
#include <string>

#include "ui/screens.h"

namespace KestovaLauncher {

std::uint32_t PixelAt(SDL_Surface* surface, int x, int y) {
  Uint8 r = 0, g = 0, b = 0, a = 0;
  if (!SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a)) throw std::runtime_error(SDL_GetError());
  return Internal::PackColour(r, g, b, a);
}

// The surface comes first because the renderer draws into it; as the earlier member it is also
// destroyed last.
Canvas::Canvas(int w, int h) : surface(SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32)) {
  if (!surface) throw std::runtime_error(SDL_GetError());
  renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
  if (!renderer) throw std::runtime_error(SDL_GetError());
}

SurfaceHandle Canvas::Read() const {
  SurfaceHandle read(SDL_RenderReadPixels(renderer.get(), nullptr));
  if (!read) throw std::runtime_error(SDL_GetError());
  return read;
}

namespace {

// Undoes the packing: 0xff0000ff gives red 255, green 0, blue 0 and alpha 255.
void SetColour(SDL_Renderer* renderer, std::uint32_t colour) {
  SDL_SetRenderDrawColor(renderer, colour & 0xff, colour >> 8 & 0xff, colour >> 16 & 0xff, colour >> 24);
}

}  // namespace

SurfaceHandle ReferenceText(int w, int h, float x, float y, std::string_view text,
                            std::uint32_t colour, std::uint32_t under) {
  Canvas canvas(w, h);
  SetColour(canvas.renderer.get(), under);
  SDL_RenderClear(canvas.renderer.get());
  SetColour(canvas.renderer.get(), colour);
  SDL_RenderDebugText(canvas.renderer.get(), x, y, std::string(text).c_str());
  return canvas.Read();
}

int TextMismatches(SDL_Surface* frame, float x, float y, std::string_view text, std::uint32_t colour,
                   std::uint32_t under, int scale) {
  const SurfaceHandle reference =
      ReferenceText(frame->w / scale, frame->h / scale, x, y, text, colour, under);
  const int left = static_cast<int>(x), top = static_cast<int>(y);
  const int width = static_cast<int>(text.size()) * SDL_DEBUG_TEXT_FONT_CHARACTER_SIZE;
  int mismatches = 0;
  // One reference pixel stands for scale x scale frame pixels: at scale 2, reference (28, 25) is
  // compared with frame (56, 50) to (57, 51). Text reaching past the frame's edge makes PixelAt
  // throw.
  for (int j = top; j < top + SDL_DEBUG_TEXT_FONT_CHARACTER_SIZE; ++j)
    for (int i = left; i < left + width; ++i)
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx)
          if (PixelAt(frame, i * scale + dx, j * scale + dy) != PixelAt(reference.get(), i, j))
            ++mismatches;
  return mismatches;
}

}  // namespace KestovaLauncher
