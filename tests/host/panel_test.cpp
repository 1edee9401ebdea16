// The real panel's pure parts: which bit fields the device can draw into directly, the
// conversion for the others, and pointer axes scaled to device pixels.
#include "fbdev/panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using kdev::PixelFormat;
using khost::PanelFormat;

const PanelFormat kOwn565{16, {0, 5}, {5, 6}, {11, 5}};
const PanelFormat kOwn555{16, {0, 5}, {5, 5}, {10, 5}};
const PanelFormat kRgb565{16, {11, 5}, {5, 6}, {0, 5}};
const PanelFormat kRgb555{16, {10, 5}, {5, 5}, {0, 5}};
const PanelFormat kXrgb8888{32, {16, 8}, {8, 8}, {0, 8}};

TEST(Panel, OnlyTheDevicesOwnOrderIsDrawnDirectly) {
    EXPECT_EQ(khost::directFormat(kOwn565), PixelFormat::Rgb565);
    EXPECT_EQ(khost::directFormat(kOwn555), PixelFormat::Rgb555);
    for (const PanelFormat& other :
         {kRgb565, kRgb555, kXrgb8888, PanelFormat{16, {0, 5}, {5, 5}, {11, 5}},
          PanelFormat{15, {0, 5}, {5, 5}, {10, 5}}, PanelFormat{16, {0, 4}, {5, 6}, {11, 5}}})
        EXPECT_FALSE(khost::directFormat(other));
    EXPECT_EQ(khost::drawingFormat(kRgb555), PixelFormat::Rgb555);
    EXPECT_EQ(khost::drawingFormat(kRgb565), PixelFormat::Rgb565);
    EXPECT_EQ(khost::drawingFormat(kXrgb8888), PixelFormat::Rgb565);
}

TEST(Panel, ConvertsOnlyWhatFitsThePixel) {
    EXPECT_TRUE(khost::PanelConverter::supports(kRgb565));
    EXPECT_TRUE(khost::PanelConverter::supports(kXrgb8888));
    EXPECT_FALSE(khost::PanelConverter::supports(PanelFormat{24, {16, 8}, {8, 8}, {0, 8}}));
    EXPECT_FALSE(khost::PanelConverter::supports(PanelFormat{16, {11, 6}, {5, 6}, {0, 5}}));
    EXPECT_FALSE(khost::PanelConverter::supports(PanelFormat{32, {0, 10}, {10, 10}, {20, 10}}));
    EXPECT_FALSE(khost::PanelConverter::supports(PanelFormat{16, {11, 5}, {5, 6}, {0, 0}}));
}

// Device pixels (red in the low field) to each panel: the channels land in the panel's own
// fields, widened by bit replication.
TEST(Panel, ConversionPutsEachChannelInThePanelsField) {
    struct Case {
        PixelFormat from;
        PanelFormat panel;
        std::uint16_t pixel;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {PixelFormat::Rgb565, kRgb565, 0x001F, 0xF800},  // red
        {PixelFormat::Rgb565, kRgb565, 0xF800, 0x001F},  // blue
        {PixelFormat::Rgb565, kRgb565, 0x07E0, 0x07E0},  // green stays
        {PixelFormat::Rgb565, kRgb565, 0x1234, 0xA222},  // a mixed value, swapped exactly
        {PixelFormat::Rgb555, kRgb555, 0x001F, 0x7C00},
        {PixelFormat::Rgb555, kRgb555, 0x03E0, 0x03E0},
        {PixelFormat::Rgb565, kXrgb8888, 0x001F, 0xFF0000},  // widened to 255
        {PixelFormat::Rgb565, kXrgb8888, 0x0020, 0x000400},  // green 1 of 63 -> 4
        {PixelFormat::Rgb555, kXrgb8888, 0x7C00, 0x0000FF},
        {PixelFormat::Rgb565, kXrgb8888, 0xFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        const khost::PanelConverter converter(c.from, c.panel);
        std::uint16_t row[3] = {0, c.pixel, 0};
        std::uint32_t out[3] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
        converter.convertRow(row + 1, out + 1, 1);
        std::uint32_t got = out[1];
        if (c.panel.bitsPerPixel == 16) {
            std::uint16_t v16;
            std::memcpy(&v16, &out[1], 2);
            got = v16;
            std::uint16_t after;
            std::memcpy(&after, reinterpret_cast<unsigned char*>(&out[1]) + 2, 2);
            EXPECT_EQ(after, 0xDEAD) << "a 16-bit panel's pixel is two bytes";
        }
        EXPECT_EQ(got, c.expected) << std::hex << c.pixel;
        EXPECT_EQ(out[0], 0xDEADBEEFu);
        EXPECT_EQ(out[2], 0xDEADBEEFu);
    }
}

// A 5-5-5 pixel's top bit is no channel's: pixels the device did not pack itself (a bitmap
// copied in) may have it set, and each panel shows them as the same pixel with it clear.
TEST(Panel, FiveFiveFiveIgnoresBitFifteen) {
    struct Case {
        PanelFormat panel;
        std::uint16_t pixel;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {kRgb555, 0x8000, 0x0000},     {kRgb555, 0xFFFF, 0x7FFF},     {kRgb555, 0x801F, 0x7C00},
        {kRgb555, 0xFC00, 0x001F},     {kXrgb8888, 0x8000, 0x000000}, {kXrgb8888, 0xFFFF, 0xFFFFFF},
        {kXrgb8888, 0xFC00, 0x0000FF}, {kXrgb8888, 0x83E0, 0x00FF00},
    };
    for (const Case& c : cases) {
        const khost::PanelConverter converter(PixelFormat::Rgb555, c.panel);
        std::uint32_t out = 0;
        converter.convertRow(&c.pixel, &out, 1);
        if (c.panel.bitsPerPixel == 16) out &= 0xFFFF;
        EXPECT_EQ(out, c.expected) << std::hex << "pixel 0x" << c.pixel << std::dec << " on a "
                                   << c.panel.bitsPerPixel << "-bit panel";
    }
    // Every pixel with bit 15 set converts as it does with bit 15 clear.
    for (const PanelFormat& panel : {kRgb555, kXrgb8888}) {
        const khost::PanelConverter converter(PixelFormat::Rgb555, panel);
        for (unsigned p = 0x8000; p < 0x10000; ++p) {
            const auto set = static_cast<std::uint16_t>(p),
                       clear = static_cast<std::uint16_t>(p & 0x7FFF);
            std::uint32_t fromSet = 0, fromClear = 0;
            converter.convertRow(&set, &fromSet, 1);
            converter.convertRow(&clear, &fromClear, 1);
            ASSERT_EQ(fromSet, fromClear) << std::hex << "pixel 0x" << set << std::dec << " on a "
                                          << panel.bitsPerPixel << "-bit panel";
        }
    }
}

TEST(Panel, AxesScaleFromTheirOwnRangeToDevicePixels) {
    struct Case {
        int value, minimum, maximum, pixels, expected;
    };
    const Case cases[] = {
        {0, 0, 32767, 1024, 0},  // the tablet's ends are the screen's ends
        {32767, 0, 32767, 1024, 1023},
        {16384, 0, 32767, 1024, 511},
        {1024, 0, 32767, 1024, 31},  // 1025 is the first value on pixel 32
        {1025, 0, 32767, 1024, 32},
        {100, 100, 3900, 240, 0},  // a touchscreen whose range starts above 0
        {3900, 100, 3900, 240, 239},
        {2000, 100, 3900, 240, 119},
        {50, 100, 3900, 240, 0},  // outside the range: held at its ends
        {5000, 100, 3900, 240, 239},
        {-10, -100, 100, 320, 143},  // a range around 0
        {7, 5, 5, 320, 0},           // an empty range
        {-2147483647, -2147483647, 2147483647, 8192, 0},
        {2147483647, -2147483647, 2147483647, 8192, 8191},
    };
    for (const Case& c : cases)
        EXPECT_EQ(khost::axisToPixel(c.value, c.minimum, c.maximum, c.pixels), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum;
}

TEST(Panel, ScreenOnProvidedMemoryUsesItsPitch) {
    std::uint16_t memory[4 * 3] = {};
    std::string error;
    auto padded = kdev::Screen::adopt(3, 3, PixelFormat::Rgb565, memory, 8, &error);
    ASSERT_TRUE(padded) << error;
    EXPECT_EQ(padded->geometry().layout, kdev::Layout::Padded);
    EXPECT_EQ(padded->yPitch(), 8);
    padded->set(2, 2, 0x1234);
    EXPECT_EQ(memory[2 * 4 + 2], 0x1234);
    EXPECT_EQ(padded->memoryPixels(), 12u);
    auto normal = kdev::Screen::adopt(4, 3, PixelFormat::Rgb555, memory, 8, &error);
    ASSERT_TRUE(normal) << error;
    EXPECT_EQ(normal->geometry().layout, kdev::Layout::Normal);
    for (int rowBytes : {6, 7, -8})
        EXPECT_FALSE(kdev::Screen::adopt(4, 3, PixelFormat::Rgb565, memory, rowBytes, &error))
            << rowBytes;
    EXPECT_FALSE(kdev::Screen::adopt(0, 3, PixelFormat::Rgb565, memory, 8, &error));
    EXPECT_FALSE(kdev::Screen::adopt(4, 3, PixelFormat::Rgb565, nullptr, 8, &error));
}

}  // namespace

// Whole rows convert as their pixels do one at a time, whatever the row's length (the fast
// paths work in blocks with an overlapping last one), on the panels with a fast path and one
// without, and nothing past the row is written.
TEST(Panel, RowsOfEveryLengthConvertAsTheirPixels) {
    const PanelFormat kBgr233{16, {0, 3}, {3, 3}, {6, 2}};  // no fast path: through the table
    std::vector<std::uint16_t> from(70);
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<std::uint16_t>(i * 40503u + 0x8421u);
    for (const PixelFormat device : {PixelFormat::Rgb565, PixelFormat::Rgb555}) {
        for (const PanelFormat& panel : {kRgb565, kRgb555, kXrgb8888, kBgr233}) {
            const khost::PanelConverter converter(device, panel);
            const std::size_t bytes = panel.bitsPerPixel / 8;
            for (int pixels = 0; pixels <= 70; ++pixels) {
                std::vector<unsigned char> row(bytes * 72, 0xA5), expected(bytes * 72, 0xA5);
                converter.convertRow(from.data(), row.data() + bytes, pixels);
                for (int i = 0; i < pixels; ++i)
                    converter.convertRow(&from[i], expected.data() + bytes * (i + 1), 1);
                ASSERT_EQ(row, expected)
                    << pixels << " pixels onto a " << panel.bitsPerPixel << "-bit panel";
            }
        }
    }
}

// Refused a device, the user is told to join its group only where that lets them open it for
// reading and writing: the kind of device asked for, a group that is not root's, with read and
// write permission.
TEST(Panel, JoiningTheGroupIsAdvisedOnlyWhereItHelps) {
    using khost::DeviceNode;
    using khost::kDrmMajor;
    using khost::kFramebufferMajor;
    const struct {
        DeviceNode node;
        unsigned wanted;
        bool helps;
    } cases[] = {
        {{true, 29, 44, 0660}, kFramebufferMajor, true},
        {{true, 226, 44, 0660}, kDrmMajor, true},
        {{true, 29, 44, 02670}, kFramebufferMajor, true},  // other bits do not matter
        {{true, 29, 0, 0660}, kFramebufferMajor, false},   // root's group
        {{true, 29, 44, 0640}, kFramebufferMajor, false},  // the group may not write
        {{true, 29, 44, 0620}, kFramebufferMajor, false},  // ... or read
        {{true, 29, 44, 0606}, kFramebufferMajor, false},
        {{true, 29, 44, 0660}, kDrmMajor, false},  // a frame buffer given as a DRM card
        {{true, 226, 44, 0660}, kFramebufferMajor, false},
        {{true, 4, 5, 0660}, kFramebufferMajor, false},     // a terminal
        {{false, 29, 44, 0660}, kFramebufferMajor, false},  // a plain file, whatever its numbers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.node.major) + " group " + std::to_string(c.node.group) +
                     " mode " + std::to_string(c.node.mode) + " for " + std::to_string(c.wanted));
        EXPECT_EQ(khost::joiningItsGroupHelps(c.node, c.wanted), c.helps);
    }
}
