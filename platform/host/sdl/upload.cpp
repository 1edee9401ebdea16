#include "sdl/upload.h"

#include <bit>
#include <cstddef>

namespace khost {

namespace {

// A device pixel as the texture's on a little-endian host: 0xFF, R, G, B from the top byte
// down, each channel widened by bit replication (expand5, expand6) exactly as RgbaRows's table
// does. Every bit of a channel is a copy of one bit of the device's pixel, so a few shifts and
// masks make it, in 16-bit halves, which the vector code computes eight or sixteen at a time.
inline std::uint32_t textureFrom565(std::uint16_t p) {
    const auto red = static_cast<std::uint16_t>(0xFF00 | (p << 3 & 0xF8) | (p >> 2 & 0x07));
    const auto greenBlue = static_cast<std::uint16_t>((p << 5 & 0xFC00) | (p >> 1 & 0x0300) |
                                                      (p >> 8 & 0xF8) | p >> 13);
    return static_cast<std::uint32_t>(red) << 16 | greenBlue;
}
inline std::uint32_t textureFrom555(std::uint16_t p) {
    const auto red = static_cast<std::uint16_t>(0xFF00 | (p << 3 & 0xF8) | (p >> 2 & 0x07));
    const auto greenBlue = static_cast<std::uint16_t>((p << 6 & 0xF800) | (p << 1 & 0x0700) |
                                                      (p >> 7 & 0xF8) | (p >> 12 & 0x07));
    return static_cast<std::uint32_t>(red) << 16 | greenBlue;
}

// On x86-64 the loops are also built for AVX2 (twice the pixels an instruction of the base
// SSE2) and the loader picks the one for the processor (ELF targets; elsewhere one build).
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define KHOST_TEXTURE_CLONES __attribute__((target_clones("default", "avx2")))
#else
#define KHOST_TEXTURE_CLONES
#endif

// One row through f, in blocks of 32 pixels with a fixed count, which the compiler turns into
// vector code; the last block ends at the row's last pixel, overlapping the one before and
// converting a few pixels twice to the same values. Rows narrower than a block go pixel by
// pixel.
template <std::uint32_t (*f)(std::uint16_t)>
inline void textureRowBlocks(const std::uint16_t* __restrict in, std::uint32_t* __restrict out,
                             int width) {
    const int block = 32;
    if (width < block) {
        for (int j = 0; j < width; ++j) out[j] = f(in[j]);
        return;
    }
    for (int j = 0;; j += block) {
        if (j > width - block) j = width - block;
        for (int k = 0; k < block; ++k) out[j + k] = f(in[j + k]);
        if (j == width - block) break;
    }
}

KHOST_TEXTURE_CLONES void textureRow565(const std::uint16_t* __restrict in,
                                        std::uint32_t* __restrict out, int width) {
    textureRowBlocks<textureFrom565>(in, out, width);
}
KHOST_TEXTURE_CLONES void textureRow555(const std::uint16_t* __restrict in,
                                        std::uint32_t* __restrict out, int width) {
    textureRowBlocks<textureFrom555>(in, out, width);
}

}  // namespace

void TexturePixels::frame(const kdev::Screen& screen, std::uint32_t* out) const {
    const int w = screen.width(), h = screen.height();
    // A row whose pixels lie side by side goes through the shifts and masks; a mirrored or
    // rotated screen's is read through its pitch from the table.
    const kdev::PixelFormat format = screen.geometry().format;
    const bool sideBySide =
        std::endian::native == std::endian::little && screen.xPitch() == 2 && format == format_;
    for (int y = 0; y < h; ++y, out += w) {
        if (!sideBySide)
            rows_.row(screen, y, out);
        else if (format == kdev::PixelFormat::Rgb565)
            textureRow565(screen.at(0, y), out, w);
        else
            textureRow555(screen.at(0, y), out, w);
    }
}

}  // namespace khost
