// The checked layout of a device-independent bitmap, shared by bitmaps (dib.cpp) and icons
// (icon.cpp): a layout is made only when the header, the palette and every colour row it
// promises lie inside the bytes, so decoding from it never reads past them.
#pragma once

#include <cstddef>
#include <optional>

#include "resources/resources.h"

namespace kdev::reading {

struct DibLayout {
    DibHeader header;
    std::size_t paletteOffset = 0;
    std::size_t bitsOffset = 0;
    std::size_t stride = 0;  // bytes per stored row
    int rows = 0;            // rows of colour (for an icon, half the header's height)
    bool topDown = false;
    std::size_t end = 0;  // first byte after the colour rows
};

// Checks the information header, the palette and that `rows` rows of colour fit. For an icon
// the header's height counts the colour rows and the mask rows together.
std::optional<DibLayout> layoutDib(Bytes dib, bool icon);

// The colour rows of a checked layout, into a top-down, fully opaque image.
Image decodeColour(Bytes dib, const DibLayout& l);

}  // namespace kdev::reading
