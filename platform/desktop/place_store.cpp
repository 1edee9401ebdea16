/*
 * Turns window.conf's bytes into places and back, and keeps the list of places bounded. readConf
 * parses, findPlace and rememberPlace look up and update the list in memory, confText renders the
 * whole file again, and the last three functions build the messages callers print.
 */
#include "desktop/place_store.h"

#include <algorithm>

namespace kdesk {

ConfRead readConf(std::string_view bytes, std::string_view path, ConfStyle style) {
    ConfRead read;
    // An oversized file yields no places at all, only the problem.
    if (bytes.size() > kMaxConfBytes) {
        read.problem = std::string(path) + " is damaged (larger than " +
                       std::to_string(kMaxConfBytes) + " bytes)";
        return read;
    }
    int damaged = 0;
    // A nonzero line number from readPlaceLines becomes the problem, and the places it returned
    // are kept all the same.
    read.places = readPlaceLines(bytes, style.older, &damaged);
    if (damaged != 0)
        read.problem = std::string(path) + " is damaged at line " + std::to_string(damaged);
    return read;
}

std::optional<WindowPlace> findPlace(const std::vector<PlaceEntry>& places, const PlaceKey& key) {
    for (const PlaceEntry& e : places)
        if (e.key == key) return e.place;
    return std::nullopt;
}

void rememberPlace(std::vector<PlaceEntry>* places, const PlaceKey& key, const WindowPlace& place) {
    std::erase_if(*places, [&](const PlaceEntry& e) { return e.key == key; });
    places->push_back({key, place});
    // Erasing first keeps one entry per key, and trimming from the front drops the oldest: 64
    // entries plus a new key make 65, and the first one goes.
    if (places->size() > kMaxPlaces)
        places->erase(places->begin(),
                      places->begin() + static_cast<std::ptrdiff_t>(places->size() - kMaxPlaces));
}

std::string confText(const std::vector<PlaceEntry>& places, ConfStyle style) {
    std::string text =
        "# Kestrova's window: its place and zoom for each display size on each "
        "desktop size";
    text += style.lineEnd;
    for (const PlaceEntry& e : places) {
        text += placeLineText(e);
        text += style.lineEnd;
    }
    return text;
}

std::string cannotRead(std::string_view path, std::string_view why) {
    return "cannot read " + std::string(path) + ": " + std::string(why);
}

std::string openingWarning(std::string_view problem) {
    return std::string(problem) + "; the window opens at its default place";
}

std::string cannotRemember(std::string_view folder, std::string_view why) {
    return "cannot remember the window's place in " + std::string(folder) + ": " + std::string(why);
}

}  // namespace kdesk
