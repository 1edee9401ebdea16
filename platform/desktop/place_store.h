// The remembered places: window.conf's text read, a place looked up, a place remembered and the
// file's new text, the same for both desktop front ends. Each reads and replaces the file in
// its own way (host/settings.cpp, win32/window_place.cpp); what the file holds and how large it
// may grow is decided here. A missing, damaged or unwritable file never stops the program:
// callers get at most one line to say about it, made here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_conf.h"
#include "desktop/place.h"

namespace kdesk {

constexpr std::string_view kConfName = "window.conf";
constexpr std::size_t kMaxConfBytes = 64 * 1024;  // a larger file is not ours: damaged
constexpr std::size_t kMaxPlaces = 64;            // the newest are kept

// How a platform's window.conf differs: the order of its lines without words, and its line
// ending.
struct ConfStyle {
    OlderOrder older;
    std::string_view lineEnd;
};
inline constexpr ConfStyle kLinuxConf{OlderOrder::DisplayFirst, "\n"};
inline constexpr ConfStyle kWindowsConf{OlderOrder::DesktopFirst, "\r\n"};

// What was read of window.conf: its places and, when it is damaged, one line that says so.
struct ConfRead {
    std::vector<PlaceEntry> places;
    std::string problem;
};

// The file's bytes (up to kMaxConfBytes + 1 of them: more is a damaged file) as places; `path`
// names the file in the problem.
ConfRead readConf(std::string_view bytes, std::string_view path, ConfStyle style);

// The place remembered for `key`, if any.
std::optional<WindowPlace> findPlace(const std::vector<PlaceEntry>& places, const PlaceKey& key);

// Remembers `place` for `key`: an entry for the same key goes, the new one is last, and the
// oldest go beyond kMaxPlaces.
void rememberPlace(std::vector<PlaceEntry>* places, const PlaceKey& key, const WindowPlace& place);

// The whole file for `places`, with its comment, in the one line format.
std::string confText(const std::vector<PlaceEntry>& places, ConfStyle style);

// The lines callers say: the file cannot be read, a problem as the window opens, a place that
// cannot be kept.
std::string cannotRead(std::string_view path, std::string_view why);
std::string openingWarning(std::string_view problem);
std::string cannotRemember(std::string_view folder, std::string_view why);

}  // namespace kdesk
