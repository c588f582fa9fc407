#pragma once

// The two screens of the launcher window, drawn from plain values with filled rectangles and
// SDL's debug font on a fixed logical area that the renderer letterboxes into the window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL3/SDL.h>

#include "update/job.h"

namespace KestovaLauncher::Internal {

inline constexpr int LogicalWidth = 464;
inline constexpr int LogicalHeight = 227;

// Packed colours: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
constexpr std::uint32_t PackColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   std::uint8_t alpha) {
  return std::uint32_t{red} | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16 |
         std::uint32_t{alpha} << 24;
}
inline constexpr std::uint32_t BackgroundColour = PackColour(12, 21, 23, 255);
inline constexpr std::uint32_t AccentColour = PackColour(105, 227, 211, 255);
inline constexpr std::uint32_t DimColour = PackColour(27, 42, 45, 255);
inline constexpr std::uint32_t LightColour = PackColour(223, 235, 235, 255);
inline constexpr std::uint32_t SecondaryColour = PackColour(174, 191, 193, 255);

inline constexpr char TitleText[] = "KESTOVA INC.";
inline constexpr char PausedText[] = "Update paused";
inline constexpr char ProgressFooter[] = "B / Esc  Cancel";
inline constexpr char PausedFooter[] = "D-pad  Select    A / Enter  Confirm";

inline constexpr std::size_t ErrorLineBytes = 51;
inline constexpr std::size_t ErrorLineCount = 3;

void FillBox(SDL_Renderer* renderer, float x, float y, float w, float h, std::uint32_t colour);
void DrawLabel(SDL_Renderer* renderer, float x, float y, std::string_view text, std::uint32_t colour);

// The lines the paused screen shows of an error: at most ErrorLineCount lines of at most
// ErrorLineBytes bytes, broken at the last space that fits. Views into `error`.
std::vector<std::string_view> WrapErrorText(std::string_view error);

// The integer percentage of a progress value of 0 or more, as the progress screen shows it.
std::string PercentText(float value);

// One whole frame: the progress screen without `failed`, else the paused screen with the
// buttons, `selected` drawn in the accent colour. Ends with SDL_RenderPresent.
void DrawScreen(SDL_Renderer* renderer, const Progress& progress, const std::optional<Result>& failed,
                std::span<const std::string_view> buttons, std::size_t selected);

}  // namespace KestovaLauncher::Internal
