// The desktop window's placement arithmetic, the SDL window's and the Windows build's, with
// tables of desktops, frames and zooms: what the real-window tests (an X window manager, Wine)
// check once each, here for every edge.
#include "desktop/placement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kdesk {
namespace {

constexpr Area k1024{0, 0, 1024, 768};
constexpr Area k1600{0, 0, 1600, 1200};
constexpr Area kPanelled{0, 30, 1920, 1020};  // a panel along the top
constexpr Area kSecond{1920, 0, 1280, 1024};  // a second monitor to the right
constexpr Frame kNone{0, 0, 0, 0};
constexpr Frame kThick{10, 40, 10, 10};
// Windows: the frame AdjustWindowRectEx gives, below a taskbar's work area.
constexpr Area kTaskbarBelow{0, 0, 1920, 1040};
constexpr Frame kCaption{8, 31, 8, 8};  // a caption and thin borders
constexpr Frame kUneven{2, 40, 20, 6};  // heavier on the right and the top

TEST(DesktopPlacement, LargestZoomThatFitsFrameAndTitleIncluded) {
    struct Case {
        const char* what;
        Area usable;
        int w, h;
        Frame frame;
        int most;
        int zoom;
    };
    const Case cases[] = {
        {"the default 2 fits", k1024, 240, 320, kFrameGuess, 2, 2},
        {"3 is too tall by the frame", k1024, 240, 320, kFrameGuess, 8, 2},
        {"exactly fits without a frame", {0, 0, 720, 960}, 240, 320, kNone, 8, 3},
        {"one point short with the frame", {0, 0, 727, 995}, 240, 320, kFrameGuess, 8, 2},
        {"exactly fits with the frame", {0, 0, 728, 996}, 240, 320, kFrameGuess, 8, 3},
        {"a large desktop", k1600, 240, 320, kFrameGuess, 8, 3},
        {"8 is the most", {0, 0, 100000, 100000}, 240, 320, kNone, 20, 8},
        {"0 and below mean 1", k1600, 240, 320, kNone, 0, 1},
        {"a display as large as the desktop", k1024, 1024, 768, kFrameGuess, 2, 1},
        {"a display larger than the desktop", k1024, 2000, 2000, kNone, 8, 1},
        {"a thick frame", k1600, 240, 320, kThick, 8, 3},
        {"a panel takes its height", kPanelled, 640, 480, kFrameGuess, 8, 2},
        {"3 fits a work area, 4 is too tall", kTaskbarBelow, 240, 320, kCaption, 8, 3},
        {"exactly fits in height, a caption", {0, 0, 1920, 999}, 240, 320, kCaption, 8, 3},
        {"one point short in height, a caption", {0, 0, 1920, 998}, 240, 320, kCaption, 8, 2},
        {"exactly fits in width, uneven frame", {0, 0, 742, 2000}, 240, 320, kUneven, 8, 3},
        {"one point short in width, uneven frame", {0, 0, 741, 2000}, 240, 320, kUneven, 8, 2},
        {"taller than the work area", kTaskbarBelow, 240, 1200, kCaption, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(largestZoom(c.usable, c.w, c.h, c.frame, c.most), c.zoom);
        EXPECT_TRUE(c.zoom == 1 || fitsIn(c.usable, c.w * c.zoom, c.h * c.zoom, c.frame));
    }
}

TEST(DesktopPlacement, KeepInsidePullsTheFramedWindowOntoTheDesktopTitleBarFirst) {
    struct Case {
        const char* what;
        Area usable;
        int x, y, w, h;
        Frame frame;
        Spot at;
    };
    const Case cases[] = {
        {"inside stays", k1024, 100, 100, 480, 640, kFrameGuess, {100, 100}},
        {"off the right", k1024, 900, 100, 480, 640, kFrameGuess, {1024 - 4 - 480, 100}},
        {"off the bottom", k1024, 100, 700, 480, 640, kFrameGuess, {100, 768 - 4 - 640}},
        {"the title bar above the top", k1024, 100, 0, 480, 640, kFrameGuess, {100, 32}},
        {"off the left", k1024, -50, 100, 480, 640, kFrameGuess, {4, 100}},
        {"below a panel", kPanelled, 10, 10, 480, 640, kFrameGuess, {10, 62}},
        {"on the second monitor", kSecond, 0, 0, 480, 640, kFrameGuess, {1924, 32}},
        {"too large: the top-left corner on the desktop",
         k1024,
         300,
         300,
         2000,
         2000,
         kFrameGuess,
         {4, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Spot at = keepInside(c.usable, c.x, c.y, c.w, c.h, c.frame);
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

TEST(DesktopPlacement, FirstPositionIsTheRememberedPlaceOnlyWhereAllOfItFits) {
    // Centred: the frame's outer box in the middle of the usable area.
    const Spot centre = centredIn(k1024, 480, 640, kFrameGuess);
    EXPECT_EQ(centre.x, 4 + (1024 - 8 - 480) / 2);
    EXPECT_EQ(centre.y, 32 + (768 - 36 - 640) / 2);
    EXPECT_EQ(centredIn(kSecond, 480, 640, kFrameGuess).x, 1920 + 4 + (1280 - 8 - 480) / 2);

    struct Case {
        const char* what;
        Area usable;
        std::optional<WindowPlace> remembered;
        int zoom;
        Spot at;
    };
    const Case cases[] = {
        {"kept where it fits", k1024, WindowPlace{2, 100, 100}, 2, {100, 100}},
        {"kept on the second monitor", kSecond, WindowPlace{2, 2000, 40}, 2, {2000, 40}},
        // Partly off the desktop (saved on a larger one): centred, not pushed to an edge.
        {"partly off the desktop", k1024, WindowPlace{2, 900, 100}, 2, centre},
        {"its title bar off the top", k1024, WindowPlace{2, 100, 10}, 2, centre},
        // Saved at zoom 3 and opened at 2 (the desktop is smaller, or --zoom): its corner was
        // chosen for another size.
        {"saved at another zoom", k1024, WindowPlace{3, 100, 100}, 2, centre},
        {"nothing remembered", k1024, std::nullopt, 2, centre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstPosition(c.usable, c.remembered, c.zoom, 480, 640, kFrameGuess), c.at);
    }
}

// A frame heavier on one side (a title bar at the side, a thick border on the left) is centred
// as a whole: the framed window has as much desktop to its left as to its right, and above as
// below, within a point. Then a remembered place that the heavier side pushes off is not kept.
TEST(DesktopPlacement, AnUnevenFrameIsCentredAsAWhole) {
    constexpr Frame kHeavyLeft{40, 32, 4, 4};
    constexpr Frame kHeavyRight{4, 4, 40, 32};
    struct Case {
        const char* what;
        Area usable;
        int w, h;
        Frame frame;
        Spot at;
    };
    const Case cases[] = {
        {"heavier on the left and top", k1024, 480, 640, kHeavyLeft, {290, 78}},
        {"heavier on the right and bottom", k1024, 480, 640, kHeavyRight, {254, 50}},
        {"on the second monitor", kSecond, 480, 640, kHeavyLeft, {2338, 206}},
        {"odd room left over, below a panel",
         {0, 30, 1001, 1001},
         240,
         320,
         {1, 10, 6, 0},
         {378, 375}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Spot at = centredIn(c.usable, c.w, c.h, c.frame);
        EXPECT_EQ(at, c.at) << at.x << "," << at.y;
        const int left = at.x - c.frame.left - c.usable.x;
        const int right = c.usable.x + c.usable.w - (at.x + c.w + c.frame.right);
        const int above = at.y - c.frame.top - c.usable.y;
        const int below = c.usable.y + c.usable.h - (at.y + c.h + c.frame.bottom);
        EXPECT_GE(left, 0);
        EXPECT_GE(above, 0);
        EXPECT_LE(std::abs(left - right), 1) << left << " left, " << right << " right";
        EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";
    }

    // Right against the desktop's right edge with a thin right border: kept. With a thick one,
    // the same corner leaves the frame off the desktop: centred.
    const WindowPlace edge{2, 1024 - 4 - 480, 100};
    EXPECT_EQ(firstPosition(k1024, edge, 2, 480, 640, kHeavyLeft), (Spot{edge.x, edge.y}));
    EXPECT_EQ(firstPosition(k1024, edge, 2, 480, 640, kHeavyRight), (Spot{254, 50}));
}

// The framed window's own rectangle, as Windows places it: centred, or at a client place moved the
// least to lie in the work area; one larger than the work area keeps its caption, its top-left
// corner, on the desktop.
TEST(DesktopPlacement, TheFramedWindowLiesInTheWorkAreaCaptionFirst) {
    struct Case {
        const char* what;
        int w, h;
        Frame frame;
        Area usable;
        std::optional<Spot> at;  // the client area's; none: centred
        Area framed;
    };
    const Case cases[] = {
        {"centred", 480, 640, kCaption, kTaskbarBelow, std::nullopt, {712, 180, 496, 679}},
        {"centred, an uneven frame as a whole",
         480,
         640,
         kUneven,
         kTaskbarBelow,
         std::nullopt,
         {709, 177, 502, 686}},
        {"centred beside a taskbar on the left",
         480,
         640,
         kCaption,
         {60, 0, 1860, 1080},
         std::nullopt,
         {742, 200, 496, 679}},
        {"at its place", 480, 640, kCaption, kTaskbarBelow, Spot{300, 200}, {292, 169, 496, 679}},
        {"off the right",
         480,
         640,
         kCaption,
         kTaskbarBelow,
         Spot{1800, 200},
         {1424, 169, 496, 679}},
        {"the caption above the top",
         480,
         640,
         kCaption,
         kTaskbarBelow,
         Spot{300, 10},
         {292, 0, 496, 679}},
        {"off the left of a monitor left of the main one",
         480,
         640,
         kCaption,
         {-1280, 0, 1280, 1024},
         Spot{-1500, 100},
         {-1280, 69, 496, 679}},
        // Taller than the work area: the caption at its top, wherever it was asked to be.
        {"taller, centred", 480, 1200, kCaption, kTaskbarBelow, std::nullopt, {712, 0, 496, 1239}},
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
         kTaskbarBelow,
         Spot{100, 500},
         {92, 0, 496, 1239}},
        {"larger both ways",
         2000,
         1200,
         kCaption,
         {-1280, 0, 1280, 1024},
         std::nullopt,
         {-1280, 0, 2016, 1239}},
        {"a dialog, no frame of its own counted",
         300,
         200,
         {},
         k1024,
         Spot{900, 700},
         {724, 568, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Spot client = c.at ? keepInside(c.usable, c.at->x, c.at->y, c.w, c.h, c.frame)
                                 : centredIn(c.usable, c.w, c.h, c.frame);
        const Area framed = framedArea(client, c.w, c.h, c.frame);
        EXPECT_EQ(framed, c.framed)
            << framed.x << "," << framed.y << " " << framed.w << "x" << framed.h;
    }
}

// A display larger than the desktop even at zoom 1 is said in one line; one that fits, not.
TEST(DesktopPlacement, ADisplayLargerThanTheDesktopIsSaidInOneLine) {
    struct Case {
        Area usable;
        int w, h;
        bool said;
    };
    const Case cases[] = {
        {k1024, 1024, 768, true},  // the frame and the panels do not leave room
        {{0, 0, 1024, 738}, 1016, 702, false},
        {{0, 0, 1024, 738}, 1017, 702, true},
        {{0, 0, 1024, 738}, 1016, 703, true},
        {k1600, 240, 320, false},
        {k1024, 300, 1500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::string line = tooLargeNotice(c.usable, c.w, c.h, kFrameGuess);
        EXPECT_EQ(!line.empty(), c.said) << line;
        if (!c.said) continue;
        EXPECT_NE(line.find(std::to_string(c.w) + "x" + std::to_string(c.h) + " display"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h)),
                  std::string::npos)
            << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST(DesktopPlacement, MinimumSizeIsTheScreenAtZoomOneOrWhatTheDesktopHolds) {
    EXPECT_EQ(minimumSize(k1600, 240, 320, kFrameGuess), (Spot{240, 320}));
    EXPECT_EQ(minimumSize(Area{0, 0, 200, 150}, 240, 320, kFrameGuess), (Spot{192, 114}));
    EXPECT_EQ(minimumSize(Area{0, 0, 5, 5}, 240, 320, kThick), (Spot{1, 1}));
}

}  // namespace
}  // namespace kdesk
