// Where the window is and how large: its first place (remembered, else centred), the frame the
// window manager puts around it, the zoom, the place remembered for the next start, and
// fullscreen.
#include "sdl/sdl_window.h"
#include "say.h"

#include <algorithm>
#include <cstdio>

#include "common/strings.h"

namespace khost {

Area usableBounds(int index) {
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0) {
        if (SDL_GetDisplayBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0) r = {0, 0, 1024, 768};
    }
    return {r.x, r.y, r.w, r.h};
}

int displayAt(int x, int y) {
    const SDL_Point p{x, y};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0 && SDL_PointInRect(&p, &r)) return i;
    }
    return 0;
}

// What the window opens with: --zoom, else the remembered zoom, else the largest up to 2; a
// remembered place where it still fits the desktop, else centred on the first display. A place
// is remembered for a display size on a desktop of a size: the first display whose usable area
// has that size and holds the place is the one. Until the window manager has said what frame it
// puts around the window, a guess of it is used.
void SdlFrontEnd::chooseFirstPlace() {
    usable_ = usableBounds(0);
    if (!options_.settingsFolder.empty()) {
        std::string warning;
        for (int i = 0; i < std::max(SDL_GetNumVideoDisplays(), 1); ++i) {
            const Area usable = usableBounds(i);
            std::optional<WindowPlace> place = loadWindowPlace(
                options_.settingsFolder, {width_, height_, usable.w, usable.h}, &warning);
            if (place && displayAt(place->x, place->y) == i) {
                remembered_ = place;
                usable_ = usable;
                break;
            }
        }
        if (!warning.empty()) sayAboutSettings(warning);
    }
    wantedZoom_ = options_.zoom > 0 ? options_.zoom
                  : remembered_     ? remembered_->zoom
                                    : kDefaultMaxZoom;
    zoom_ = largestZoom(wantedZoom_);
}

// The client area's place at zoom_: the remembered one if the window had that zoom there and
// fits there, else centred.
Spot SdlFrontEnd::firstPosition() const {
    return kdesk::firstPosition(usable_, remembered_, zoom_, width_ * zoom_, height_ * zoom_,
                                frame_);
}

// Before the window is shown: with the frame the window manager will put around it, the
// largest zoom up to the one wanted at which it fits (a --zoom that has to be lowered is said
// so, on one line), and the place where all of it, title bar first, is on the desktop.
void SdlFrontEnd::placeFirst() {
    if (std::optional<Frame> frame = xWatch_.askFrame(window_.get())) frame_ = *frame;
    zoom_ = largestZoom(wantedZoom_);
    const std::string tooLarge = tooLargeNotice(usable_, width_, height_, frame_);
    if (!tooLarge.empty())
        say(tooLarge);
    else if (options_.zoom > zoom_)
        say(std::string("--zoom ") + std::to_string(options_.zoom) + " does not fit the desktop (" +
            std::to_string(usable_.w) + "x" + std::to_string(usable_.h) + " usable); using zoom " +
            std::to_string(zoom_));
    // The position last: SDL moves the window again for the minimum size, and reads an
    // unmapped window's position back as its frame's.
    keepMinimumSize();
    SDL_SetWindowSize(window_.get(), width_ * zoom_, height_ * zoom_);
    const Spot at = firstPosition();
    SDL_SetWindowPosition(window_.get(), at.x, at.y);
}

int SdlFrontEnd::largestZoom(int most) const {
    return kdesk::largestZoom(usable_, width_, height_, frame_, most);
}

// The window's frame and display as they are now.
void SdlFrontEnd::learnFrame() {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_.get(), &top, &left, &bottom, &right) == 0)
        frame_ = Frame{left, top, right, bottom};
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    usable_ = usableBounds(display >= 0 ? display : 0);
}

// The window cannot be made smaller than the device screen at zoom 1, so that all of it stays
// in view (as far as the desktop allows).
void SdlFrontEnd::keepMinimumSize() {
    const Spot least = minimumSize(usable_, width_, height_, frame_);
    int oldW = 0, oldH = 0;
    SDL_GetWindowMinimumSize(window_.get(), &oldW, &oldH);
    if (oldW != least.x || oldH != least.y)
        SDL_SetWindowMinimumSize(window_.get(), least.x, least.y);
}

// Ctrl+1 to Ctrl+8 (zoom), Ctrl+0 (0: the largest that fits).
void SdlFrontEnd::setZoom(int zoom) {
    const Uint32 flags = SDL_GetWindowFlags(window_.get());
    if (flags & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_.get(), 0);
    if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) SDL_RestoreWindow(window_.get());
    learnFrame();
    const int fitting = largestZoom(zoom == 0 ? kMaxZoom : zoom);
    if (zoom > fitting)
        notice("zoom " + std::to_string(zoom) + " does not fit, zoom " + std::to_string(fitting));
    else
        notice("zoom " + std::to_string(fitting));
    zoom_ = fitting;
    const int w = width_ * zoom_, h = height_ * zoom_;
    SDL_SetWindowSize(window_.get(), w, h);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_.get(), &x, &y);
    const Spot kept = keepInside(usable_, x, y, w, h, frame_);
    if (kept.x != x || kept.y != y) SDL_SetWindowPosition(window_.get(), kept.x, kept.y);
    rememberPlace();
    draw();
}

// Where the window is while it is windowed, with the zoom its size shows.
void SdlFrontEnd::rememberPlace() {
    if (!shown_ || !windowed()) return;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_.get(), &x, &y);
    SDL_GetWindowSize(window_.get(), &w, &h);
    const int zoom = std::clamp(std::min(w / width_, h / height_), 1, kMaxZoom);
    place_ = WindowPlace{zoom, x, y};
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    placeDesktop_ = usableBounds(display >= 0 ? display : 0);
}

void SdlFrontEnd::savePlace() {
    if (!place_ || options_.settingsFolder.empty()) return;
    std::string error;
    const PlaceKey key{width_, height_, placeDesktop_.w, placeDesktop_.h};
    if (!saveWindowPlace(options_.settingsFolder, key, *place_, &error)) sayAboutSettings(error);
}

// Whatever is wrong with the settings file (damaged, a folder in its place, in a folder that
// cannot be written) costs one line a run, the first found: a damaged file in a read-only
// folder is said at the start, and its place that cannot be saved at the end says no more.
void SdlFrontEnd::sayAboutSettings(const std::string& line) {
    if (settingsSaid_) return;
    settingsSaid_ = true;
    say(kdev::printable(line));
}

void SdlFrontEnd::toggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN;
    if (SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        say(std::string("cannot switch fullscreen (") + sdlError() + ")");
    draw();
}

}  // namespace khost
