/*
 * Draws a complete frame from the values passed in and keeps nothing between calls. DrawScreen
 * paints the shared background and title, then picks the paused or the progress body by whether a
 * failure is present. FillBox and DrawLabel set their own colour each time, so drawing order
 * matters only for what covers what.
 */
#include "ui/screens.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace KestovaLauncher::Internal {

namespace {

// Each cast keeps the low eight bits, so shifting is enough to unpack: 0xFFD3E369 gives red 105,
// green 227, blue 211 and alpha 255.
void SetColour(SDL_Renderer* renderer, std::uint32_t colour) {
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 24));
}

// Used on both sides: 464 - 2 * 28 leaves the 408 used as the width of the bar and the title rule.
constexpr float Margin = 28;

void DrawProgressScreen(SDL_Renderer* renderer, const Progress& progress) {
  DrawLabel(renderer, Margin, 86, progress.text, LightColour);
  FillBox(renderer, Margin, 111, 408, 5, DimColour);
  // Negative and NaN both fail this test: neither has a measurable extent.
  if (progress.value >= 0.0) {
    const float value = static_cast<float>(progress.value);
    // SDL's software renderer widens an empty rectangle to one pixel; 0 must stay empty.
    if (value * 408 > 0) FillBox(renderer, Margin, 111, value * 408, 5, AccentColour);
    DrawLabel(renderer, Margin, 133, PercentText(value), SecondaryColour);
  }
  DrawLabel(renderer, Margin, 186, ProgressFooter, SecondaryColour);
}

void DrawPausedScreen(SDL_Renderer* renderer, const Result& failed,
                      std::span<const std::string_view> buttons, std::size_t selected) {
  DrawLabel(renderer, Margin, 77, PausedText, LightColour);
  float y = 100;
  for (std::string_view line : WrapErrorText(failed.error)) {
    DrawLabel(renderer, Margin, y, line, SecondaryColour);
    y += 12;
  }
  float x = Margin;
  // A step of 137 is a 128 wide button and a gap of 9, so three buttons start at 28, 165 and 302
  // and end at 430, inside the right margin.
  for (std::size_t j = 0; j < buttons.size(); ++j, x += 137) {
    const bool isSelected = j == selected;
    FillBox(renderer, x, 157, 128, 24, isSelected ? AccentColour : DimColour);
    DrawLabel(renderer, x + 8, 165, buttons[j], isSelected ? BackgroundColour : LightColour);
  }
  DrawLabel(renderer, Margin, 195, PausedFooter, SecondaryColour);
}

}  // namespace

void FillBox(SDL_Renderer* renderer, float x, float y, float w, float h, std::uint32_t colour) {
  SetColour(renderer, colour);
  const SDL_FRect box{x, y, w, h};
  SDL_RenderFillRect(renderer, &box);
}

void DrawLabel(SDL_Renderer* renderer, float x, float y, std::string_view text, std::uint32_t colour) {
  SetColour(renderer, colour);
  // SDL reads up to a NUL, which a view into a longer text does not have at its end.
  const std::string copy(text);
  SDL_RenderDebugText(renderer, x, y, copy.c_str());
}

std::vector<std::string_view> WrapErrorText(std::string_view error) {
  std::vector<std::string_view> lines;
  std::string_view rest = error;
  while (!rest.empty() && lines.size() < ErrorLineCount) {
    std::size_t cut = rest.size();
    if (rest.size() > ErrorLineBytes) {
      // One byte more than fits is searched, so that a space right behind a full 51-byte line
      // counts as its break. Without any space the line is cut hard at 51.
      cut = rest.substr(0, ErrorLineBytes + 1).rfind(' ');
      if (cut == std::string_view::npos) cut = ErrorLineBytes;
    }
    lines.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    // Only the space at the break is dropped. This also keeps the loop moving when the cut is 0,
    // as with a leading space: an empty line is stored and the space removed.
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return lines;
}

std::string PercentText(float value) {
  // Formatted from the float itself, so a value far above 1 prints its integer part instead
  // of overflowing an integer conversion; adding zero turns -0 into 0.
  const float percent = std::trunc(value * 100.0f) + 0.0f;
  // Enough for the 39 integer digits of the largest finite float. Truncation before this keeps
  // 0.999 at "99%", so "100%" does not appear early.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 0);
  std::string result = error == std::errc{} ? std::string(text, end) : std::string();
  result += '%';
  return result;
}

void DrawScreen(SDL_Renderer* renderer, const Progress& progress, const std::optional<Result>& failed,
                std::span<const std::string_view> buttons, std::size_t selected) {
  FillBox(renderer, 0, 0, LogicalWidth, LogicalHeight, BackgroundColour);
  DrawLabel(renderer, Margin, 25, TitleText, AccentColour);
  FillBox(renderer, Margin, 53, 408, 1, DimColour);
  if (failed)
    DrawPausedScreen(renderer, *failed, buttons, selected);
  else
    DrawProgressScreen(renderer, progress);
  SDL_RenderPresent(renderer);
}

}  // namespace KestovaLauncher::Internal
