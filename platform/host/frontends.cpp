// The table of front ends: a real panel when --fbdev or --drm asks for one, the script runner
// for --headless or --tour, else a window on the desktop.
#include <algorithm>
#include <array>

#include "core/screen.h"
#include "fbdev/panel_frontend.h"
#include "headless/headless.h"
#include "host_frontend.h"
#include "sdl/sdl_frontend.h"
#include "settings.h"

namespace khost {

namespace {

// Each kind's opener: the options as the front end's own, then its own opening (in a build
// without SDL2 or the panel's libraries, a stand-in that says so).
std::unique_ptr<HostFrontEnd> openPanelFrontEnd(FrontEndStart& start,
                                                std::unique_ptr<kdev::Screen>* screen,
                                                std::string* error) {
    const HostOptions& options = start.options;
    PanelOptions panel;
    panel.kind = options.panel == HostOptions::Panel::Drm ? PanelOptions::Kind::Drm
                                                          : PanelOptions::Kind::Fbdev;
    panel.path = options.panelPath;
    panel.format = options.geometry.format;
    panel.layout = options.geometry.layout;
    std::copy(options.touchMatrix.begin(), options.touchMatrix.end(), panel.touchMatrix.m);
    // openPanel leaves nothing changed when it fails, so a null return passes its one-line *error
    // straight up with *screen untouched.
    std::unique_ptr<PanelFrontEnd> opened = openPanel(panel, error);
    if (!opened) return nullptr;
    *screen = opened->takeScreen();
    return opened;
}

std::unique_ptr<HostFrontEnd> openHeadlessFrontEnd(FrontEndStart& start,
                                                   std::unique_ptr<kdev::Screen>* screen,
                                                   std::string* error) {
    // The headless screen is ordinary memory sized by the options' geometry; a null screen means
    // create filled *error, and no front end is made.
    if (!(*screen = kdev::Screen::create(start.options.geometry, error))) return nullptr;
    // A non-empty tour option marks the commands as the tour, so messages name tour steps rather
    // than script lines.
    return std::make_unique<HeadlessFrontEnd>(
        std::move(start.script), start.options.tour.empty() ? HeadlessFrontEnd::Source::Script
                                                            : HeadlessFrontEnd::Source::Tour);
}

std::unique_ptr<HostFrontEnd> openWindowFrontEnd(FrontEndStart& start,
                                                 std::unique_ptr<kdev::Screen>* screen,
                                                 std::string* error) {
    const HostOptions& options = start.options;
    if (!(*screen = kdev::Screen::create(options.geometry, error))) return nullptr;
    SdlOptions sdl;
    sdl.zoom = options.zoom;
    sdl.slow = options.slow;
    sdl.screenshotDir = options.screenshotDir;
    sdl.settingsFolder = settingsFolder();
    std::unique_ptr<HostFrontEnd> window = makeSdlFrontEnd(**screen, sdl, error);
    // The hint is appended to SDL's own message, so the error stays one line naming both the cause
    // and the ways to run without a window.
    if (!window)
        *error +=
            "; run with --headless (and --script FILE) or --tour DIR to use Kestrova "
            "without a window";
    return window;
}

// Order matters: chooseFrontEnd takes the first entry whose test passes, so a panel request wins
// over headless, and the window's test always passes, making it the fallback. Headless runs on the
// virtual clock, the other two on the wall clock.
const std::array<FrontEndKind, 3> kKinds{{
    {"panel", [](const HostOptions& o) { return o.panel != HostOptions::Panel::None; },
     kdev::Pacer::Clock::Wall, true, openPanelFrontEnd},
    {"headless", [](const HostOptions& o) { return o.headless; }, kdev::Pacer::Clock::Virtual,
     false, openHeadlessFrontEnd},
    {"window", [](const HostOptions&) { return true; }, kdev::Pacer::Clock::Wall, true,
     openWindowFrontEnd},
}};

}  // namespace

const FrontEndKind& chooseFrontEnd(const HostOptions& options) {
    for (const FrontEndKind& kind : kKinds)
        if (kind.wanted(options)) return kind;
    // Reached only if no test passes, which the window entry's constant true prevents; the window
    // is then the answer.
    return kKinds.back();
}

}  // namespace khost
