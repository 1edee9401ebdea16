// A desktop window's remembered place and what it is remembered for: the one shape both
// desktop front ends (the SDL window, the Windows build) keep in window.conf.
#pragma once

namespace kdesk {

// The window's client area at (x, y) on the desktop, `zoom` window points per device pixel.
struct WindowPlace {
    int zoom = 1;
    int x = 0;
    int y = 0;
    bool operator==(const WindowPlace&) const = default;
};

// What a place is remembered for: the device's display size, and the size of the desktop the
// window was on (the SDL window: its display's work area, without panels and docks; Windows:
// all monitors together). A place saved on a 1024x768 desktop is not the one wanted on a
// 1920x1080 one.
struct PlaceKey {
    int width = 0;
    int height = 0;
    int desktopWidth = 0;
    int desktopHeight = 0;
    bool operator==(const PlaceKey&) const = default;
};

// One remembered place.
struct PlaceEntry {
    PlaceKey key;
    WindowPlace place;
    bool operator==(const PlaceEntry&) const = default;
};

}  // namespace kdesk
