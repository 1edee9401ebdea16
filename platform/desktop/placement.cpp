/*
 * Computes window positions and sizes from the usable area, the frame and the screen size. fitsIn
 * is the test that largestZoom and tooLargeNotice share, and keepInside is the clamp behind
 * centredIn and firstPosition.
 */
#include "desktop/placement.h"

#include <algorithm>

#include "common/display_geometry.h"

namespace kdesk {

bool fitsIn(const Area& usable, int w, int h, const Frame& f) {
    return w + f.left + f.right <= usable.w && h + f.top + f.bottom <= usable.h;
}

Spot keepInside(const Area& usable, int x, int y, int w, int h, const Frame& f) {
    // min comes first and max second, so when the window is too large, max wins and the top-left
    // sticks to usable.x + f.left. On a 1000-wide area with kFrameGuess and w = 1200, min gives
    // -204 and max gives 4.
    x = std::max(std::min(x, usable.x + usable.w - f.right - w), usable.x + f.left);
    y = std::max(std::min(y, usable.y + usable.h - f.bottom - h), usable.y + f.top);
    return {x, y};
}

Spot centredIn(const Area& usable, int w, int h, const Frame& f) {
    return keepInside(usable, usable.x + f.left + (usable.w - f.left - f.right - w) / 2,
                      usable.y + f.top + (usable.h - f.top - f.bottom - h) / 2, w, h, f);
}

int largestZoom(const Area& usable, int screenW, int screenH, const Frame& f, int most) {
    int zoom = std::clamp(most, 1, kdev::kMaxZoom);
    while (zoom > 1 && !fitsIn(usable, screenW * zoom, screenH * zoom, f)) --zoom;
    return zoom;
}

Spot firstPosition(const Area& usable, const std::optional<WindowPlace>& remembered, int zoom,
                   int w, int h, const Frame& f) {
    if (remembered && remembered->zoom == zoom) {
        const Spot at{remembered->x, remembered->y};
        // A remembered place counts only if keepInside leaves it unchanged, that is, only if all
        // of the framed window already lies inside.
        if (keepInside(usable, at.x, at.y, w, h, f) == at) return at;
    }
    return centredIn(usable, w, h, f);
}

Area framedArea(const Spot& client, int w, int h, const Frame& f) {
    return {client.x - f.left, client.y - f.top, w + f.left + f.right, h + f.top + f.bottom};
}

std::string tooLargeNotice(const Area& usable, int screenW, int screenH, const Frame& f) {
    if (fitsIn(usable, screenW, screenH, f)) return {};
    return "the " + std::to_string(screenW) + "x" + std::to_string(screenH) +
           " display does not fit the desktop (" + std::to_string(usable.w) + "x" +
           std::to_string(usable.h) +
           " usable) even at zoom 1; the window shows its top-left part, the command bar in "
           "view";
}

Spot minimumSize(const Area& usable, int screenW, int screenH, const Frame& f) {
    return {std::clamp(usable.w - f.left - f.right, 1, screenW),
            std::clamp(usable.h - f.top - f.bottom, 1, screenH)};
}

}  // namespace kdesk
