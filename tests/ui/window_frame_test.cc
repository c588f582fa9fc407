// One frame through a real window: the logical area letterboxed into the 928 x 454 window,
// two window pixels per unit each way, exactly as on the software canvas.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame.h"
#include "window_run.h"
#include "ui/screens.h"

namespace KestovaLauncher {
namespace {

using namespace Internal;

// The deleter lets window_ own the raw SDL window; unique_ptr skips the call when it holds null,
// as after a failed SetUp.
struct WindowDeleter {
  void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};

class WindowFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hints count only if they are set before SDL_Init, and the SDL_Quit in TearDown drops
    // them, so each test sets them anew.
    UseVideoDriver("offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(SDL_CreateWindowAndRenderer("Kestova Inc.", 928, 454, SDL_WINDOW_RESIZABLE, &window, &renderer))
        << SDL_GetError();
    window_.reset(window);
    renderer_.reset(renderer);
    SDL_SetRenderLogicalPresentation(renderer, LogicalWidth, LogicalHeight, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  }
  void TearDown() override {
    // The renderer draws into the window, so it goes first, and both go before SDL_Quit. Reset
    // here, the handles have nothing left to destroy when the fixture itself is destroyed after
    // SDL has shut down.
    renderer_.reset();
    window_.reset();
    SDL_Quit();
  }

  // Pixels of the window frame that differ from the canvas frame scaled by two.
  int Mismatches(const Progress& progress, const std::optional<Result>& failed,
                 const std::vector<std::string_view>& buttons, std::size_t selected) {
    Canvas canvas(LogicalWidth, LogicalHeight);
    DrawScreen(canvas.renderer.get(), progress, failed, buttons, selected);
    const SurfaceHandle expected = canvas.Read();
    DrawScreen(renderer_.get(), progress, failed, buttons, selected);
    const SurfaceHandle frame(SDL_RenderReadPixels(renderer_.get(), nullptr));
    EXPECT_TRUE(frame) << SDL_GetError();
    // No test expects -1, so a frame that could not be read never passes as a match.
    if (!frame) return -1;
    EXPECT_EQ(frame->w, 928);
    EXPECT_EQ(frame->h, 454);
    int mismatches = 0;
    // Integer division maps each two by two block of window pixels to one canvas pixel: x = 6 and
    // x = 7 are both compared with canvas column 3.
    for (int y = 0; y < frame->h; ++y)
      for (int x = 0; x < frame->w; ++x)
        mismatches += PixelAt(frame.get(), x, y) != PixelAt(expected.get(), x / 2, y / 2);
    return mismatches;
  }

  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  RendererHandle renderer_;
};

TEST_F(WindowFrameTest, ProgressScreenFillsTheWindowAtTwiceItsSize) {
  EXPECT_EQ(Mismatches({"Downloading game   2/4", 0.5}, std::nullopt, {}, 0), 0);
}

TEST_F(WindowFrameTest, PausedScreenFillsTheWindowAtTwiceItsSize) {
  // The selected index counts from zero, so 2 highlights "Exit".
  const Result failed{"game/x/Game.exe", {}, 0, "Release download failed. Timeout was reached"};
  EXPECT_EQ(Mismatches({"Downloading game   2/4", 0.5}, failed, {"Retry", "Play installed", "Exit"}, 2), 0);
}

}  // namespace
}  // namespace KestovaLauncher
