// The SDL2 front end: the device's screen in a real window on the desktop.
#pragma once

#include <memory>
#include <string>

#include "core/screen.h"
#include "core/trace.h"
#include "host_frontend.h"
#include "options.h"

namespace khost {

struct SdlOptions {
    // Window points per device pixel, 1 to 8; 0: the remembered zoom, else the largest up to 2
    // at which the window fits the desktop. A zoom that does not fit is lowered.
    int zoom = 0;
    // Where the window's place and zoom are remembered (settings.h); empty: nowhere.
    std::string settingsFolder;
    // --slow, for the title; F7 and F8 change it on the active pacer.
    int slow = 1;
    // --screenshot-dir, F12's folder; empty: the rule of screenshotFolder (snapshot.h).
    std::string screenshotDir;
};

// Opens the window; null, with a reason, when no display is available. The window's passing
// notices in its title bar ("zoom 3", "saved ...") also go to the device's trace once it is
// attached, as "window_notice" events: a title shown for two seconds is easy to miss, an event
// is not. Its desktop() is the X display or the Wayland socket it opened on (":0", "unix:0" and
// ":0.0" are one desktop).
std::unique_ptr<HostFrontEnd> makeSdlFrontEnd(const kdev::Screen& screen, const SdlOptions& options,
                                              std::string* error);

}  // namespace khost
