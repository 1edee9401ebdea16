// The window's picture of the screen: the texture's pixels are RgbaRows's (the same colours as
// every other picture of the screen) on every layout and format, whatever the width.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/screen.h"
#include "rgba.h"
#if KESTROVA_HAVE_SDL
#include "sdl/upload.h"
#endif

namespace {

#if KESTROVA_HAVE_SDL
TEST(WindowUpload, TheTextureHoldsWhatRgbaRowsGives) {
    for (const kdev::Layout layout : {kdev::Layout::Normal, kdev::Layout::Padded,
                                      kdev::Layout::Mirrored, kdev::Layout::Rotated}) {
        for (const kdev::PixelFormat format :
             {kdev::PixelFormat::Rgb565, kdev::PixelFormat::Rgb555}) {
            // Widths of 1, 31, 32, 33 and 70 give rows of many lengths, around 32 and on either
            // side of it.
            for (const int width : {1, 31, 32, 33, 70}) {
                SCOPED_TRACE(testing::Message() << kdev::nameOf(layout) << ", width " << width);
                std::string error;
                auto screen = kdev::Screen::create({width, 3, format, layout}, &error);
                ASSERT_TRUE(screen) << error;
                // Each pixel takes bits 8 to 23 of a value stepped as v * 40503 + 1, wrapping in
                // 32 bits, so neighbours differ. The first pixel is 0x1234 >> 8 = 0x12.
                std::uint32_t v = 0x1234;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x, v = v * 40503u + 1)
                        screen->set(x, y, static_cast<std::uint16_t>(v >> 8));
                const khost::RgbaRows rows(*screen, khost::RgbaRows::Order::bgra);
                std::vector<std::uint32_t> expected(static_cast<std::size_t>(width) * 3);
                // Rows are laid end to end, row y at y * width, with no padding, so the texture
                // must be tightly packed too.
                for (int y = 0; y < 3; ++y) rows.row(*screen, y, &expected[y * width]);
                // One sentinel word past the frame's width * 3 pixels catches a write beyond it.
                // It is removed before the comparison.
                std::vector<std::uint32_t> texture(expected.size() + 1, 0xDEADBEEF);
                khost::TexturePixels(*screen).frame(*screen, texture.data());
                EXPECT_EQ(texture.back(), 0xDEADBEEFu) << "written past the frame";
                texture.pop_back();
                EXPECT_EQ(texture, expected);
            }
        }
    }
}
#endif

}  // namespace
