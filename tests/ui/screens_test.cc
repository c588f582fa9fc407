/*
 * Checks the launcher's two screens pixel by pixel, at one pixel per logical unit. DrawProgress
 * and DrawPaused each draw one frame on a fresh canvas; the tests then count colours in rectangles
 * and compare labels with SDL's own debug font. Areas that should be empty are checked for plain
 * background, so leftovers of the other screen are noticed. The percentage text and the error
 * wrapping are also tested directly, without drawing.
 */
#include "ui/screens.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame.h"

namespace KestovaLauncher {
namespace {

using namespace Internal;

const std::vector<std::string_view> ThreeButtons = {"Retry", "Play installed", "Exit"};
const std::vector<std::string_view> TwoButtons = {"Retry", "Exit"};

// Without a result DrawScreen shows progress. The buttons are passed all the same, so a test can
// see that they are not drawn.
SurfaceHandle DrawProgress(const Progress& progress) {
  Canvas canvas(LogicalWidth, LogicalHeight);
  DrawScreen(canvas.renderer.get(), progress, std::nullopt, ThreeButtons, 0);
  return canvas.Read();
}

// The presence of a result selects the paused screen, even when its error is empty. Status and
// half-full progress are passed along so that a test would see them if they were drawn.
SurfaceHandle DrawPaused(const std::string& error, const std::vector<std::string_view>& buttons,
                         std::size_t selected, const std::string& status = "Downloading game   1/2") {
  Canvas canvas(LogicalWidth, LogicalHeight);
  DrawScreen(canvas.renderer.get(), Progress{status, 0.5}, Result{{}, {}, 0, error}, buttons, selected);
  return canvas.Read();
}

// Pixels of one colour in the rectangle, as a count.
int CountOf(SDL_Surface* frame, std::uint32_t colour, int x, int y, int w, int h) {
  // The rectangle must lie inside the frame, because PixelAt throws for a pixel outside it.
  int count = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) count += PixelAt(frame, i, j) == colour;
  return count;
}

TEST(ScreensTest, FrameHasTheTitleAndSeparatorOnTheBackground) {
  const SurfaceHandle frame = DrawProgress({"Checking for updates", -1.0});
  EXPECT_EQ(PixelAt(frame.get(), 0, 0), BackgroundColour);
  EXPECT_EQ(PixelAt(frame.get(), 463, 226), BackgroundColour);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 25, "KESTOVA INC.", AccentColour, BackgroundColour), 0);
  // The separator is one pixel high and runs from column 28 to 435, which leaves 28 columns free
  // on either side of the 464. The checks below look at the rows and columns right next to it.
  EXPECT_EQ(CountOf(frame.get(), DimColour, 28, 53, 408, 1), 408);
  EXPECT_EQ(CountOf(frame.get(), DimColour, 0, 52, 464, 1), 0);
  EXPECT_EQ(CountOf(frame.get(), DimColour, 0, 54, 464, 1), 0);
  EXPECT_EQ(PixelAt(frame.get(), 27, 53), BackgroundColour);
  EXPECT_EQ(PixelAt(frame.get(), 436, 53), BackgroundColour);
}

TEST(ScreensTest, ProgressScreenShowsStatusAndCancelFooter) {
  const SurfaceHandle frame = DrawProgress({"Downloading game   3/12", 0.25});
  EXPECT_EQ(TextMismatches(frame.get(), 28, 86, "Downloading game   3/12", LightColour, BackgroundColour), 0);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 186, "B / Esc  Cancel", SecondaryColour, BackgroundColour), 0);
  // Nothing of the paused screen.
  EXPECT_EQ(CountOf(frame.get(), BackgroundColour, 0, 60, 464, 20), 464 * 20);
  // These rows take in the button boxes, which the paused screen has in rows 157 to 180.
  EXPECT_EQ(CountOf(frame.get(), BackgroundColour, 0, 150, 464, 34), 464 * 34);
}

struct BarCase {
  double value;
  int fill;                 // accent pixels in each row of the track
  const char* percentage;   // nullptr: none drawn
};

TEST(ScreensTest, BarFillAndPercentageFollowTheValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const BarCase cases[] = {
      {-1.0, 0, nullptr}, {nan, 0, nullptr},  {0.0, 0, "0%"},     {0.5, 204, "50%"},
      {0.999, 407, "99%"}, {1.0, 408, "100%"}, {0.07, 28, "7%"},
      // Not clamped: the fill runs off the area and the percentage goes past 100.
      {1.5, 436, "150%"},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    const SurfaceHandle frame = DrawProgress({"Downloading game   1/1", c.value});
    for (int y = 111; y < 116; ++y) {
      // The same count over the whole row and over the expected stretch means that the fill starts
      // at column 28, has no gaps and appears nowhere else.
      EXPECT_EQ(CountOf(frame.get(), AccentColour, 0, y, LogicalWidth, 1), c.fill);
      EXPECT_EQ(CountOf(frame.get(), AccentColour, 28, y, c.fill, 1), c.fill);
      // At 1.5 the fill covers the whole track, and 408 - 436 would be negative, hence the max.
      EXPECT_EQ(CountOf(frame.get(), DimColour, 28, y, 408, 1), std::max(0, 408 - c.fill));
    }
    EXPECT_EQ(CountOf(frame.get(), DimColour, 0, 110, LogicalWidth, 1), 0);
    EXPECT_EQ(CountOf(frame.get(), DimColour, 0, 116, LogicalWidth, 1), 0);
    if (c.percentage) {
      EXPECT_EQ(TextMismatches(frame.get(), 28, 133, c.percentage, SecondaryColour, BackgroundColour), 0);
    } else {
      EXPECT_EQ(CountOf(frame.get(), BackgroundColour, 0, 125, LogicalWidth, 20), LogicalWidth * 20);
    }
  }
}

// The multiplication has to stay in float: 0.29f is slightly below 0.29, yet times 100 it rounds
// to exactly 29, while in double it would be 28.9999991 and be cut to 28. Negative zero must not
// print a minus sign.
TEST(ScreensTest, PercentageIsTruncatedInSinglePrecision) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0%"},     {-0.0f, "0%"},        {0.999f, "99%"},   {0.9999999f, "99%"},
      {0.29f, "29%"},   {1.0f, "100%"},       {2.5f, "250%"},
      // Far beyond any integer: the integer part is still printed, exactly.
      {1e30f, "100000003318135351409612647563264%"},
      {std::numeric_limits<float>::infinity(), "inf%"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentText(c.value), c.text) << c.value;
}

struct WrapCase {
  std::string error;
  std::vector<std::string> lines;
};

// A line holds 51 characters, 408 pixels at 8 each, and at most three lines are kept. The break is
// sought in the first 52 bytes, so a space right behind a full line still counts and is dropped.
// Without a space there, the text is cut after 51 bytes.
TEST(ScreensTest, ErrorTextWrapsAtTheLastFittingSpace) {
  const std::string a51(51, 'a');
  const WrapCase cases[] = {
      {"", {}},
      {"Release download failed.", {"Release download failed."}},
      {a51, {a51}},
      {a51 + "b", {a51, "b"}},
      {a51 + " next", {a51, "next"}},
      // Only one space is dropped at a break.
      {a51 + "  b", {a51, " b"}},
      {std::string(40, 'a') + " " + std::string(20, 'b'), {std::string(40, 'a'), std::string(20, 'b')}},
      // The last space among the first 52 bytes, not the first one.
      {"aa bb " + std::string(50, 'c'), {"aa bb", std::string(50, 'c')}},
      {"aa " + std::string(49, 'b') + " c", {"aa", std::string(49, 'b') + " c"}},
      // A leading space of a long text breaks before any byte.
      {" " + std::string(60, 'a'), {"", a51, std::string(9, 'a')}},
      {std::string(200, 'a'), {a51, a51, a51}},
      {a51 + " " + a51 + " " + a51 + " hidden", {a51, a51, a51}},
  };
  for (const WrapCase& c : cases) {
    const std::vector<std::string_view> wrapped = WrapErrorText(c.error);
    EXPECT_EQ(std::vector<std::string>(wrapped.begin(), wrapped.end()), c.lines) << '"' << c.error << '"';
  }
}

TEST(ScreensTest, PausedScreenShowsTheWrappedErrorAndConfirmFooter) {
  // The last space in the first 52 bytes follows "failed.", so the first line ends there. Of the
  // 100 x, 51 fill the second line; the other 49 and " tail" make 54, too long for one line, so
  // the third breaks before "tail".
  const std::string error = "Release download failed. " + std::string(100, 'x') + " tail";
  const SurfaceHandle frame = DrawPaused(error, ThreeButtons, 0);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 77, "Update paused", LightColour, BackgroundColour), 0);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 100, "Release download failed.", SecondaryColour, BackgroundColour), 0);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 112, std::string(51, 'x'), SecondaryColour, BackgroundColour), 0);
  // " tail" would be the fourth line.
  EXPECT_EQ(TextMismatches(frame.get(), 28, 124, std::string(49, 'x'), SecondaryColour, BackgroundColour), 0);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 195, "D-pad  Select    A / Enter  Confirm", SecondaryColour,
                           BackgroundColour), 0);
  // No progress text, track, percentage or fourth error line.
  EXPECT_EQ(CountOf(frame.get(), BackgroundColour, 0, 85, 464, 10), 464 * 10);
  // Between the third error line, which ends at row 131, and the buttons at row 157 nothing may be
  // drawn.
  EXPECT_EQ(CountOf(frame.get(), BackgroundColour, 0, 136, 464, 20), 464 * 20);
}

TEST(ScreensTest, EmptyErrorDrawsNoErrorLine) {
  const SurfaceHandle frame = DrawPaused("", TwoButtons, 0);
  EXPECT_EQ(TextMismatches(frame.get(), 28, 77, "Update paused", LightColour, BackgroundColour), 0);
  // This stretch from below the heading to just above the buttons would also show a bar or
  // percentage from the half-full progress.
  EXPECT_EQ(CountOf(frame.get(), BackgroundColour, 0, 86, 464, 70), 464 * 70);
}

struct ButtonsCase {
  std::vector<std::string_view> buttons;
  std::size_t selected;
};

// Boxes are 128 wide with a gap of 9, so they start at columns 28, 165 and 302. With two buttons
// the third place has to stay background.
TEST(ScreensTest, ButtonsStandInARowWithTheSelectedOneInAccent) {
  const ButtonsCase cases[] = {
      {ThreeButtons, 0}, {ThreeButtons, 1}, {ThreeButtons, 2}, {TwoButtons, 0}, {TwoButtons, 1}};
  for (const ButtonsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buttons.size() << " buttons, selected " << c.selected);
    const SurfaceHandle frame = DrawPaused("Update failed.", c.buttons, c.selected);
    for (std::size_t j = 0; j < 3; ++j) {
      const int x = 28 + 137 * static_cast<int>(j);
      if (j >= c.buttons.size()) {
        EXPECT_EQ(CountOf(frame.get(), BackgroundColour, x, 157, 128, 24), 128 * 24);
        continue;
      }
      const bool selected = j == c.selected;
      const std::uint32_t box = selected ? AccentColour : DimColour;
      const std::uint32_t label = selected ? BackgroundColour : LightColour;
      // Label pixels are counted only inside the label's own cells, because the selected label has
      // the same colour as the background around the box.
      const int labelPixels = CountOf(frame.get(), label, x + 8, 165, 8 * static_cast<int>(c.buttons[j].size()), 8);
      // A missing label would count 0 and still satisfy the box count below, so it is ruled out
      // first.
      EXPECT_GT(labelPixels, 0);
      // Whatever the label does not cover of the 3072 pixels must have the box colour.
      EXPECT_EQ(CountOf(frame.get(), box, x, 157, 128, 24), 128 * 24 - labelPixels);
      EXPECT_EQ(TextMismatches(frame.get(), static_cast<float>(x + 8), 165, c.buttons[j], label, box), 0);
      // The box ends where its 128 units end.
      EXPECT_EQ(PixelAt(frame.get(), x - 1, 157), BackgroundColour);
      EXPECT_EQ(PixelAt(frame.get(), x + 128, 170), BackgroundColour);
      EXPECT_EQ(PixelAt(frame.get(), x, 156), BackgroundColour);
      EXPECT_EQ(PixelAt(frame.get(), x, 181), BackgroundColour);
    }
  }
}

}  // namespace
}  // namespace KestovaLauncher
