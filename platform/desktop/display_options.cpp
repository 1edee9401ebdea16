/*
 * Registers the display options on a CLI11 app, so parsing writes straight into the caller's
 * GeometryText and zoom. Format and layout are checked against the names in kdev's tables, and
 * zoom is held to decimal digits before its range check.
 */
#include "desktop/display_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "desktop/placement.h"

namespace kdesk {

namespace {

template <class Names>
std::vector<std::string> optionNames(const Names& names) {
    std::vector<std::string> out;
    // Only each entry's option text is kept, as the list IsMember checks against.
    for (const auto& n : names) out.emplace_back(n.option);
    return out;
}

}  // namespace

void addDisplayOptions(CLI::App& app, kdev::GeometryText* text, int* zoom) {
    const std::string zooms = "1 to " + std::to_string(kdev::kMaxZoom);
    app.add_option("--display", text->display,
                   "Display size WxH, each side 1 to " + std::to_string(kdev::kMaxScreenSide))
        ->capture_default_str();
    app.add_option("--format", text->format,
                   "Pixel format; on 555 BitBlt's picture shows false colours, as the program "
                   "always converts it to 565")
        ->check(CLI::IsMember(optionNames(kdev::kFormatNames)))
        ->capture_default_str();
    app.add_option("--layout", text->layout,
                   "Frame-buffer layout: normal, padded (longer rows), mirrored (xPitch -2), "
                   "rotated (xPitch 2*height, yPitch -2)")
        ->check(CLI::IsMember(optionNames(kdev::kLayoutNames)))
        ->capture_default_str();
    // A whole decimal number, leading zeros and all, as every other number the program reads:
    // left to the option library, "010" would be octal 8 and "0x2" hexadecimal.
    const CLI::Validator decimal(
        [zooms](std::string& value) {
            // Rejects empty text and any sign or non-digit, so '-1' and '+2' fail here, with the
            // allowed range in the message.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return "expected a whole number from " + zooms + ", not '" + value + "'";
            // Leading zeros go, but one character always stays: "007" becomes "7", and "000"
            // becomes "0", which the range check then refuses. The empty string returned means the
            // value passed.
            value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
            return std::string();
        },
        "");
    app.add_option("--zoom", *zoom,
                   "Window points (pixels on an unscaled desktop) per device pixel, " + zooms +
                       " (default: the largest up to " + std::to_string(kDefaultMaxZoom) +
                       " that fits the desktop)")
        ->transform(decimal)
        ->check(CLI::Range(1, kdev::kMaxZoom));
}

}  // namespace kdesk
