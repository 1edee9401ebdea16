// Device-independent bitmaps: the header and the uncompressed 1, 4, 8, 24 and 32-bit colour
// rows, for bitmaps and for icons' images alike. Nothing is decoded until the header, the
// palette and every row it promises are known to lie inside the bytes.
#include <limits>

#include "resources/dib_layout.h"
#include "resources/reading.h"

namespace kdev {

namespace reading {

std::optional<DibLayout> layoutDib(Bytes dib, bool icon) {
    Cursor c(dib);
    DibLayout l;
    DibHeader& h = l.header;
    std::uint16_t planes;
    std::uint32_t sizeImage, clrUsed;
    std::int32_t xppm, yppm;
    // The fields read next fill 40 bytes, so a smaller header is refused; any larger one is
    // skipped by starting the palette at headerSize. Bounding it by the size keeps the later
    // subtractions from the size from wrapping.
    if (!c.u32(h.headerSize) || h.headerSize < 40 || h.headerSize > dib.size()) return std::nullopt;
    if (!c.i32(h.width) || !c.i32(h.height) || !c.u16(planes) || !c.u16(h.bitsPerPixel) ||
        !c.u32(h.compression) || !c.u32(sizeImage) || !c.i32(xppm) || !c.i32(yppm) ||
        !c.u32(clrUsed))
        return std::nullopt;
    if (planes != 1 || h.compression != 0) return std::nullopt;
    const unsigned bpp = h.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    if (h.width <= 0 || h.height == 0 || h.height == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    if (icon) {
        // An icon's height counts colour and mask rows together, so it must be positive and even:
        // a height of 64 gives 32 colour rows.
        if (h.height < 0 || h.height % 2 != 0) return std::nullopt;
        l.rows = h.height / 2;
    } else {
        l.topDown = h.height < 0;
        l.rows = h.height < 0 ? -h.height : h.height;
    }
    if (bpp <= 8) {
        if (clrUsed > (1u << bpp)) return std::nullopt;
        // Zero means a full palette: 16 entries at 4 bits, 256 at 8 bits.
        h.paletteEntries = clrUsed ? clrUsed : 1u << bpp;
    } else {
        // A palette after a true-colour header is only a hint for the display; skip it.
        if (clrUsed > 256) return std::nullopt;
        h.paletteEntries = clrUsed;
    }
    l.paletteOffset = h.headerSize;
    // This compares against the bytes that remain instead of adding offsets, so a huge count
    // cannot wrap the sum.
    if (std::size_t{h.paletteEntries} * 4 > dib.size() - l.paletteOffset) return std::nullopt;
    l.bitsOffset = l.paletteOffset + std::size_t{h.paletteEntries} * 4;
    std::uint64_t strideBits = static_cast<std::uint64_t>(h.width) * bpp;
    // Rows are padded to four bytes. A width of 10 at 4 bits is 40 bits, and (40 + 31) / 32 * 4
    // gives 8 bytes. The 64-bit product keeps a wide row from overflowing.
    l.stride = static_cast<std::size_t>((strideBits + 31) / 32 * 4);
    std::size_t available = dib.size() - l.bitsOffset;
    // Width is at least 1 here, so the stride is never zero. Dividing instead of multiplying rows
    // by stride avoids overflow.
    if (l.stride > available || static_cast<std::size_t>(l.rows) > available / l.stride)
        return std::nullopt;
    l.end = l.bitsOffset + l.stride * static_cast<std::size_t>(l.rows);
    return l;
}

Image decodeColour(Bytes dib, const DibLayout& l) {
    const DibHeader& h = l.header;
    Image image;
    image.width = h.width;
    image.height = l.rows;
    const std::size_t count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.pixels.assign(count, 0);
    image.opaque.assign(count, 1);

    std::vector<std::uint32_t> palette(h.paletteEntries);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint8_t* q = dib.data() + l.paletteOffset + 4 * i;
        // Entries are stored blue, green, red, then a spare byte; they are packed with red in the
        // low byte.
        palette[i] = q[2] | q[1] << 8 | static_cast<std::uint32_t>(q[0]) << 16;
    }
    const unsigned bpp = h.bitsPerPixel;
    for (int y = 0; y < image.height; ++y) {
        // Bottom-up bitmaps store the last row first, so output row 0 reads stored row rows - 1.
        const int stored = l.topDown ? y : image.height - 1 - y;
        const std::uint8_t* row =
            dib.data() + l.bitsOffset + l.stride * static_cast<std::size_t>(stored);
        std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            if (bpp <= 8) {
                const unsigned perByte = 8 / bpp;
                // The leftmost pixel sits in the high bits: at 4 bits, x = 3 gives shift 0, the
                // low nibble of byte 1.
                const unsigned shift = 8 - bpp * (1 + x % perByte);
                const unsigned index = (row[x / perByte] >> shift) & ((1u << bpp) - 1);
                // An index past a shortened palette has no colour: black.
                out[x] = index < palette.size() ? palette[index] : 0;
            } else {
                const std::uint8_t* q = row + static_cast<std::size_t>(x) * (bpp / 8);
                // For 32-bit pixels the fourth byte is skipped here; icon alpha is read elsewhere.
                out[x] = q[2] | q[1] << 8 | static_cast<std::uint32_t>(q[0]) << 16;
            }
        }
    }
    return image;
}

}  // namespace reading

std::optional<DibHeader> parseDib(Bytes dib) {
    // As a plain bitmap, a negative height means top-down rows and there is no mask.
    std::optional<reading::DibLayout> l = reading::layoutDib(dib, false);
    if (!l) return std::nullopt;
    return l->header;
}

std::optional<Image> decodeDib(Bytes dib) {
    std::optional<reading::DibLayout> l = reading::layoutDib(dib, false);
    if (!l) return std::nullopt;
    return reading::decodeColour(dib, *l);
}

}  // namespace kdev
