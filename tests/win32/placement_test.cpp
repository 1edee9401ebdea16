// The Windows build's window placement: plain arithmetic on rectangles, built and checked here
// with tables of work areas and frames, where the tests under Wine see only one desktop.
#include "../../platform/win32/placement.h"

#include <gtest/gtest.h>

#include <optional>

namespace kwin {
namespace {

constexpr Box kWork{0, 0, 1920, 1040};  // a taskbar along the bottom
constexpr Frame kCaption{8, 31, 8, 8};  // a caption and thin borders
constexpr Frame kUneven{2, 40, 20, 6};  // heavier on the right and the top

TEST(WindowsPlacement, LargestZoomThatFitsTheWorkAreaFrameIncluded) {
    struct Case {
        const char* what;
        int wanted, width, height;
        Frame frame;
        Box usable;
        int zoom;
    };
    const Case cases[] = {
        {"the default 2 fits", kDefaultMaxZoom, 240, 320, kCaption, kWork, 2},
        {"3 fits, 4 is too tall", kMaxZoom, 240, 320, kCaption, kWork, 3},
        {"exactly fits in height", kMaxZoom, 240, 320, kCaption, {0, 0, 1920, 999}, 3},
        {"one point short in height", kMaxZoom, 240, 320, kCaption, {0, 0, 1920, 998}, 2},
        {"exactly fits in width, uneven frame", kMaxZoom, 240, 320, kUneven, {0, 0, 742, 2000}, 3},
        {"one point short in width", kMaxZoom, 240, 320, kUneven, {0, 0, 741, 2000}, 2},
        {"8 is the most", 20, 240, 320, kCaption, {0, 0, 100000, 100000}, 8},
        {"0 and below mean 1", 0, 240, 320, kCaption, kWork, 1},
        {"taller than the work area", kMaxZoom, 240, 1200, kCaption, kWork, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(largestZoom(c.wanted, c.width, c.height, c.frame, c.usable), c.zoom);
    }
}

// The framed window centred, or at the remembered place moved the least to lie in the work area;
// one larger than the work area keeps its caption, its top-left corner, on the desktop.
TEST(WindowsPlacement, TheFramedWindowLiesInTheWorkAreaCaptionFirst) {
    struct Case {
        const char* what;
        int width, height;
        Frame frame;
        Box usable;
        std::optional<Point> at;
        Box placed;
    };
    const Case cases[] = {
        {"centred", 480, 640, kCaption, kWork, std::nullopt, {712, 180, 496, 679}},
        {"centred, an uneven frame as a whole",
         480,
         640,
         kUneven,
         kWork,
         std::nullopt,
         {709, 177, 502, 686}},
        {"centred beside a taskbar on the left",
         480,
         640,
         kCaption,
         {60, 0, 1860, 1080},
         std::nullopt,
         {742, 200, 496, 679}},
        {"at its place", 480, 640, kCaption, kWork, Point{300, 200}, {292, 169, 496, 679}},
        {"off the right", 480, 640, kCaption, kWork, Point{1800, 200}, {1424, 169, 496, 679}},
        {"the caption above the top",
         480,
         640,
         kCaption,
         kWork,
         Point{300, 10},
         {292, 0, 496, 679}},
        {"off the left of a monitor left of the main one",
         480,
         640,
         kCaption,
         {-1280, 0, 1280, 1024},
         Point{-1500, 100},
         {-1280, 69, 496, 679}},
        // Taller than the work area: the caption at its top, wherever it was asked to be.
        {"taller, centred", 480, 1200, kCaption, kWork, std::nullopt, {712, 0, 496, 1239}},
        {"taller, below a taskbar on the top",
         480,
         1200,
         kCaption,
         {0, 40, 1920, 1000},
         std::nullopt,
         {712, 40, 496, 1239}},
        {"taller, at a place low down",
         480,
         1200,
         kCaption,
         kWork,
         Point{100, 500},
         {92, 0, 496, 1239}},
        {"larger both ways",
         2000,
         1200,
         kCaption,
         {-1280, 0, 1280, 1024},
         std::nullopt,
         {-1280, 0, 2016, 1239}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Box b = placeWindow(c.width, c.height, c.frame, c.usable, c.at ? &*c.at : nullptr);
        EXPECT_EQ(b.x, c.placed.x);
        EXPECT_EQ(b.y, c.placed.y);
        EXPECT_EQ(b.width, c.placed.width);
        EXPECT_EQ(b.height, c.placed.height);
    }
}

}  // namespace
}  // namespace kwin
