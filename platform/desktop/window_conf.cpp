/*
 * Reads and writes the place lines of window.conf. readPlaceLines cuts the text into lines and
 * each line into words, then tries three forms in turn: the worded form, the five-word form with
 * its sizes in the order `older` gives, and the four-word display-only form. The first two forms
 * yield entries, the third is accepted and dropped, and anything else marks the first damaged
 * line. placeLineText writes only the worded form, so a file rewritten from its entries reads back
 * through parseLine.
 */
#include "desktop/window_conf.h"

#include <algorithm>

#include "common/display_geometry.h"
#include "common/strings.h"

namespace kdesk {

namespace {

// Splits on spaces and tabs only, so runs of them give no empty word; each view points into line's
// storage: "  a\tb " gives {"a", "b"}.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        found.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return found;
}

bool parseSize(std::string_view text, int* width, int* height) {
    return kdev::parseSize(text, kMaxPlaceSide, width, height);
}

bool parsePlace(std::string_view zoom, std::string_view x, std::string_view y, WindowPlace* place) {
    return kdev::parseDecimal(zoom, 1, kdev::kMaxZoom, &place->zoom) &&
           kdev::parseDecimal(x, -kMaxPlaceCoordinate, kMaxPlaceCoordinate, &place->x) &&
           kdev::parseDecimal(y, -kMaxPlaceCoordinate, kMaxPlaceCoordinate, &place->y);
}

// "display WxH desktop WxH zoom Z at X Y"
bool parseLine(const std::vector<std::string_view>& w, PlaceEntry* e) {
    PlaceKey& k = e->key;
    return w.size() == 9 && w[0] == "display" && parseSize(w[1], &k.width, &k.height) &&
           w[2] == "desktop" && parseSize(w[3], &k.desktopWidth, &k.desktopHeight) &&
           w[4] == "zoom" && w[6] == "at" && parsePlace(w[5], w[7], w[8], &e->place);
}

// "WxH WxH Z X Y", the sizes in `older` order.
bool parseOlderLine(const std::vector<std::string_view>& w, OlderOrder older, PlaceEntry* e) {
    PlaceKey& k = e->key;
    // Pointers to the key's fields in the order the older line names them; swapping the arrays for
    // DesktopFirst makes "1920x1050 240x320 2 560 280" fill desktop 1920x1050 and display 240x320.
    int* display[2] = {&k.width, &k.height};
    int* desktop[2] = {&k.desktopWidth, &k.desktopHeight};
    if (older == OlderOrder::DesktopFirst) std::swap(display, desktop);
    return w.size() == 5 && parseSize(w[0], display[0], display[1]) &&
           parseSize(w[1], desktop[0], desktop[1]) && parsePlace(w[2], w[3], w[4], &e->place);
}

// "WxH Z X Y": the display alone.
bool isOldestLine(const std::vector<std::string_view>& w) {
    // Parses into a throwaway entry: a display-only line names no desktop, so it can't key a
    // place, yet it must not count as damaged.
    PlaceEntry ignored;
    return w.size() == 4 && parseSize(w[0], &ignored.key.width, &ignored.key.height) &&
           parsePlace(w[1], w[2], w[3], &ignored.place);
}

}  // namespace

std::vector<PlaceEntry> readPlaceLines(std::string_view text, OlderOrder older, int* damagedLine) {
    std::vector<PlaceEntry> places;
    *damagedLine = 0;
    text = kdev::withoutByteOrderMark(text);
    for (int number = 1; !text.empty(); ++number) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // Steps past the newline, or to the end when the last line has none, so the loop ends
        // without an empty extra line.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> w = words(line);
        // A word is never empty, so w[0][0] always exists; a first word starting with '#' makes a
        // comment even with no space after it.
        if (w.empty() || w[0][0] == '#') continue;
        PlaceEntry e;
        if (parseLine(w, &e) || parseOlderLine(w, older, &e)) {
            // Erasing before appending keeps one entry per key: the last line for a key wins and
            // takes its position in the order from that last line.
            std::erase_if(places, [&](const PlaceEntry& o) { return o.key == e.key; });
            places.push_back(e);
        } else if (!isOldestLine(w) && *damagedLine == 0) {
            *damagedLine = number;
        }
    }
    return places;
}

std::string placeLineText(const PlaceEntry& e) {
    auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    return "display " + size(e.key.width, e.key.height) + " desktop " +
           size(e.key.desktopWidth, e.key.desktopHeight) + " zoom " + std::to_string(e.place.zoom) +
           " at " + std::to_string(e.place.x) + " " + std::to_string(e.place.y);
}

}  // namespace kdesk
