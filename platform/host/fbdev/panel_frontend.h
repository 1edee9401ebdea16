// The real frame-buffer front end: a Linux panel through fbdev (/dev/fbN, fbdev.cpp) or DRM/KMS
// (a dumb buffer on /dev/dri/cardN, drm.cpp), input from evdev (input.cpp), the virtual console
// in graphics mode while it runs (console.cpp). Where the panel's pixels are the device's own
// format the panel's memory is the screen memory, seen through the layout's pitches; otherwise
// the device draws into memory of its own, converted on present.
#pragma once

#include <memory>
#include <string>

#include "core/frontend.h"
#include "core/screen.h"
#include "fbdev/panel.h"
#include "host_frontend.h"

namespace khost {

struct PanelOptions {
    enum class Kind { Fbdev, Drm } kind = Kind::Fbdev;
    std::string path;                                      // /dev/fb0, /dev/dri/card0
    kdev::PixelFormat format = kdev::PixelFormat::Rgb565;  // the device's format to ask for
    kdev::Layout layout = kdev::Layout::Normal;  // how the panel is mounted (Rotated: portrait
                                                 // device on a landscape panel)
    TouchMatrix touchMatrix;                     // the touch panel's calibration
};

class PanelFrontEnd : public HostFrontEnd {
public:
    // The screen the device draws into; taken once, before the device is made.
    virtual std::unique_ptr<kdev::Screen> takeScreen() = 0;
};

// Opens the panel and the input devices and puts the console in graphics mode. nullptr with
// one line in *error (no permission, naming the device's group; not a frame buffer; a depth it
// cannot draw; the mapping failing): nothing is left changed then.
std::unique_ptr<PanelFrontEnd> openPanel(const PanelOptions& options, std::string* error);

}  // namespace khost
