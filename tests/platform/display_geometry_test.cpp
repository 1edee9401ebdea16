// The display's geometry as text: what --display, --format and --layout read, the names titles
// show, and the window places remembered for display sizes.
#include "common/display_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kdev::Geometry;
using kdev::GeometryText;
using kdev::Layout;
using kdev::PixelFormat;

// Each case gives the texts of --display, --format and --layout together, with the sizes at both
// ends of the allowed range (1 and 8192 on either side) and each layout name once. readGeometry
// must accept all three texts and fill width, height, format and layout from them.
TEST(DisplayGeometry, ReadsWhatTheOptionsName) {
    // One accepted input (text) and the four fields readGeometry must produce from it.
    struct Case {
        GeometryText text;
        int width, height;
        PixelFormat format;
        Layout layout;
    } cases[] = {
        {{"240x320", "565", "normal"}, 240, 320, PixelFormat::Rgb565, Layout::Normal},
        {{"1x8192", "555", "padded"}, 1, 8192, PixelFormat::Rgb555, Layout::Padded},
        {{"8192x1", "565", "mirrored"}, 8192, 1, PixelFormat::Rgb565, Layout::Mirrored},
        {{"320x240", "555", "rotated"}, 320, 240, PixelFormat::Rgb555, Layout::Rotated},
    };
    for (const Case& c : cases) {
        Geometry g;
        std::string error;
        // ASSERT rather than EXPECT: if the text is refused, the fields are not checked, and the
        // output names the display text and the message it got.
        ASSERT_TRUE(kdev::readGeometry(c.text, &g, &error)) << c.text.display << ": " << error;
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.format, c.format) << c.text.format;
        EXPECT_EQ(g.layout, c.layout) << c.text.layout;
    }
}

// Each bad option yields false and exactly one message that quotes the text as given. An escape
// byte comes back written out as the four characters \x1B, so the message stays one line of plain
// text. Nothing is written into the Geometry on refusal.
TEST(DisplayGeometry, RefusesWithOneLineAndLeavesTheGeometry) {
    // Shared start of every --display message; each case adds the text and the closing quote, so
    // "" gives the line ending in '' and "0x320" ends in '0x320'.
    const std::string size = "--display: expected WxH with each side 1 to 8192, got '";
    struct Case {
        GeometryText text;
        std::string error;
    } cases[] = {
        {{"0x320", "565", "normal"}, size + "0x320'"},
        {{"240x8193", "565", "normal"}, size + "240x8193'"},
        {{"240", "565", "normal"}, size + "240'"},
        {{"x320", "565", "normal"}, size + "x320'"},
        {{"240x", "565", "normal"}, size + "240x'"},
        {{"240x320x2", "565", "normal"}, size + "240x320x2'"},
        {{"-5x10", "565", "normal"}, size + "-5x10'"},
        {{"+5x10", "565", "normal"}, size + "+5x10'"},
        {{" 240x320", "565", "normal"}, size + " 240x320'"},
        {{"", "565", "normal"}, size + "'"},
        {{"\x1b[2J1x1", "565", "normal"}, size + "\\x1B[2J1x1'"},
        {{"240x320", "556", "normal"}, "--format: expected 565 or 555, got '556'"},
        {{"240x320", "565", "Normal"},
         "--layout: expected normal, padded, mirrored or rotated, got 'Normal'"},
    };
    for (const Case& c : cases) {
        // Starts from values no case would produce (7 by 9, rotated), so any field written before
        // the refusal shows up as a changed value.
        Geometry g{7, 9, PixelFormat::Rgb555, Layout::Rotated};
        std::string error;
        EXPECT_FALSE(kdev::readGeometry(c.text, &g, &error)) << c.text.display;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(g.width, 7) << c.error;
        EXPECT_EQ(g.height, 9) << c.error;
        EXPECT_EQ(g.layout, Layout::Rotated) << c.error;
    }
}

// geometryName writes the size, the format with dashes between its bit counts, and the layout
// word. The loops then require that the option tables and the name lookups agree in both
// directions.
TEST(DisplayGeometry, NamesForTitlesAndOptionsRoundTrip) {
    EXPECT_EQ(kdev::geometryName({240, 320, PixelFormat::Rgb565, Layout::Normal}),
              "240x320 5-6-5 normal");
    EXPECT_EQ(kdev::geometryName({1, 8192, PixelFormat::Rgb555, Layout::Rotated}),
              "1x8192 5-5-5 rotated");
    // For each table entry, the option text leads to the format and the format leads back to the
    // same option text.
    for (const kdev::FormatName& n : kdev::kFormatNames) {
        EXPECT_EQ(kdev::formatNamed(n.option), n.format);
        EXPECT_EQ(kdev::nameOf(n.format).option, n.option);
    }
    for (const kdev::LayoutName& n : kdev::kLayoutNames) {
        EXPECT_EQ(kdev::layoutNamed(n.option), n.layout);
        EXPECT_EQ(kdev::nameOf(n.layout), n.option);
    }
    // Only the option spelling is accepted: the dashed spelling that titles show, and the empty
    // text, match nothing.
    EXPECT_FALSE(kdev::formatNamed("5-6-5"));
    EXPECT_FALSE(kdev::layoutNamed(""));
    // These lists are the wording of the choices quoted in the --format and --layout refusals
    // above.
    EXPECT_EQ(kdev::formatChoices(), "565 or 555");
    EXPECT_EQ(kdev::layoutChoices(), "normal, padded, mirrored or rotated");
}

}  // namespace
