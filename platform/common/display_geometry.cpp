/*
 * Maps option names to pixel formats and layouts and back, builds the "a, b or c" lists that
 * messages show, parses "WxH" sizes, and turns the three command-line texts into a Geometry.
 * readGeometry checks the display, then the format, then the layout, stops at the first that
 * fails, and writes *geometry only when all three are read.
 */
#include "common/display_geometry.h"

#include <iterator>

#include "common/strings.h"

namespace kdev {

namespace {

// "a, b or c"
template <class Names>
std::string choices(const Names& names) {
    std::string out;
    const std::size_t n = std::size(names);
    for (std::size_t i = 0; i < n; ++i) {
        // Joins with ", " except before the last name, which gets " or ": the four layouts give
        // "normal, padded, mirrored or rotated", and a single name gives just that name.
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += names[i].option;
    }
    return out;
}

}  // namespace

std::optional<PixelFormat> formatNamed(std::string_view option) {
    for (const FormatName& n : kFormatNames)
        if (n.option == option) return n.format;
    return std::nullopt;
}

std::optional<Layout> layoutNamed(std::string_view option) {
    for (const LayoutName& n : kLayoutNames)
        if (n.option == option) return n.layout;
    return std::nullopt;
}

const FormatName& nameOf(PixelFormat format) {
    for (const FormatName& n : kFormatNames)
        if (n.format == format) return n;
    // A format missing from the table falls back to the first entry rather than failing.
    return kFormatNames[0];
}

std::string_view nameOf(Layout layout) {
    for (const LayoutName& n : kLayoutNames)
        if (n.layout == layout) return n.option;
    return kLayoutNames[0].option;
}

std::string formatChoices() { return choices(kFormatNames); }

std::string layoutChoices() { return choices(kLayoutNames); }

bool parseSize(std::string_view text, int maxSide, int* width, int* height) {
    // Splits at the first 'x', so "240x320" gives "240" and "320". Each part must be a decimal
    // number from 1 to maxSide.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    return parseDecimal(text.substr(0, x), 1, maxSide, width) &&
           parseDecimal(text.substr(x + 1), 1, maxSide, height);
}

bool parseDisplaySize(std::string_view text, int* width, int* height) {
    return parseSize(text, kMaxScreenSide, width, height);
}

std::string geometryName(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " " +
           std::string(nameOf(g.format).shown) + " " + std::string(nameOf(g.layout));
}

bool readGeometry(const GeometryText& text, Geometry* geometry, std::string* error) {
    // Filled in a local copy so that *geometry stays untouched when any option is rejected.
    Geometry g;
    if (!parseDisplaySize(text.display, &g.width, &g.height)) {
        *error = "--display: expected WxH with each side 1 to " + std::to_string(kMaxScreenSide) +
                 ", got '" + printable(text.display) + "'";
        return false;
    }
    const std::optional<PixelFormat> format = formatNamed(text.format);
    if (!format) {
        *error = "--format: expected " + formatChoices() + ", got '" + printable(text.format) + "'";
        return false;
    }
    const std::optional<Layout> layout = layoutNamed(text.layout);
    if (!layout) {
        *error = "--layout: expected " + layoutChoices() + ", got '" + printable(text.layout) + "'";
        return false;
    }
    g.format = *format;
    g.layout = *layout;
    *geometry = g;
    return true;
}

}  // namespace kdev
