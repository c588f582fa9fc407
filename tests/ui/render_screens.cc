// Draws the window's two screens as the window shows them, the logical area at twice its size,
// into PNG files: scripts/render-screens puts them in docs/ for the README.
//   render_screens <directory>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "frame.h"
#include "png_file.h"
#include "ui/screens.h"

namespace {

using namespace KestovaLauncher;
using namespace KestovaLauncher::Internal;

void Render(const std::filesystem::path& file, const Progress& progress, const std::optional<Result>& failed) {
  constexpr std::string_view buttons[] = {"Retry", "Play installed", "Exit"};
  Canvas canvas(2 * LogicalWidth, 2 * LogicalHeight);
  SDL_SetRenderLogicalPresentation(canvas.renderer.get(), LogicalWidth, LogicalHeight,
                                   SDL_LOGICAL_PRESENTATION_LETTERBOX);
  DrawScreen(canvas.renderer.get(), progress, failed, buttons, 0);
  WritePng(canvas.Read().get(), file);
  std::printf("%s\n", file.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_screens <directory>\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    Render(dir / "window-progress.png", {"Downloading game   12/48", 0.62}, std::nullopt);
    Render(dir / "window-paused.png", {},
           Result{"game/0123/Game.exe", {}, 0, "Release download failed. Couldn't connect to server"});
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
