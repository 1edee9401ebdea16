// The window's picture for one present: the device's screen as the texture's 32-bit pixels (B,
// G, R and a filler byte 0xFF in memory, the X server's own order), apart from SDL, so that it
// can be timed and checked without a window.
#pragma once

#include <cstdint>

#include "core/screen.h"
#include "rgba.h"

namespace khost {

class TexturePixels {
public:
    explicit TexturePixels(const kdev::Screen& screen)
        : rows_(screen, RgbaRows::Order::bgra), format_(screen.geometry().format) {}

    // Every logical row of the screen (the one given to the constructor, or one of the same
    // format), top to bottom, into out[0 .. width * height - 1]: the pixels RgbaRows gives in
    // that order, rows width pixels apart.
    void frame(const kdev::Screen& screen, std::uint32_t* out) const;

private:
    RgbaRows rows_;
    kdev::PixelFormat format_;
};

}  // namespace khost
