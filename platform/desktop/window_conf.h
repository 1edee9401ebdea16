// window.conf's lines, where both desktop front ends remember their window's place: one place a
// line, with blank lines, '#' comments, spaces or tabs between the words, LF or CRLF endings,
// and a byte-order mark at the start skipped (editors on Windows may write one). A line is
//   display 240x320 desktop 1920x1050 zoom 2 at 560 280
// the display's size, the desktop's (each side 1 to kMaxPlaceSide), the zoom (1 to
// kdev::kMaxZoom) and the client area's top-left (within kMaxPlaceCoordinate either way).
//
// Files written before still count. Their lines named the same five things without the words,
// the two sizes in the order their platform wrote them ("240x320 1920x1050 2 560 280" on
// Linux, "1920x1050 240x320 2 560 280" on Windows); older Linux lines named the display alone
// ("240x320 2 560 280") and are valid but for no desktop, so passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/place.h"

namespace kdesk {

constexpr int kMaxPlaceSide = 100000;
constexpr int kMaxPlaceCoordinate = 1000000;

// Which size came first in a platform's lines without words.
enum class OlderOrder { DisplayFirst, DesktopFirst };

// The places of text, a later one for the same key replacing an earlier one; *damagedLine is
// the first line (from 1) that is neither a place, a comment nor blank, 0 when there is none.
std::vector<PlaceEntry> readPlaceLines(std::string_view text, OlderOrder older, int* damagedLine);

// The line for one place, without a line ending.
std::string placeLineText(const PlaceEntry& entry);

}  // namespace kdesk
