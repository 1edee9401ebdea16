// A panel as its driver hands it over: memory mapped into the process, its size, its row
// pitch and how its pixels are laid out. fbdev.cpp and drm.cpp each open one; the front end
// (panel_frontend.cpp) makes it the device's screen.
#pragma once

#include <memory>
#include <string>

#include "core/screen.h"
#include "fbdev/panel.h"

namespace khost {

struct PanelMemory {
    unsigned char* pixels = nullptr;  // the first visible pixel
    int width = 0, height = 0;        // in pixels, as the panel is mounted
    int pitch = 0;                    // bytes from one row to the next
    PanelFormat format;
};

class PanelDevice {
public:
    virtual ~PanelDevice() = default;
    virtual const PanelMemory& memory() const = 0;
    // The panel's memory changed: a driver that scans out only on request is told.
    virtual void flush() {}
};

// A Linux frame buffer (/dev/fbN). Its driver is first asked for the device's own 16-bit
// layout in `wanted` (red in the low bits, blue in the top field), then for any 16-bit layout;
// what it had is put back on every way out (console.h). nullptr with one line in *error.
std::unique_ptr<PanelDevice> openFbdev(const std::string& path, kdev::PixelFormat wanted,
                                       std::string* error);

// A DRM/KMS card (/dev/dri/cardN): a dumb buffer shown on its first connected screen, in the
// device's own layout where the card takes it, else 16-bit RGB or 32-bit XRGB. nullptr with one
// line in *error.
std::unique_ptr<PanelDevice> openDrm(const std::string& path, kdev::PixelFormat wanted,
                                     std::string* error);

// "cannot open /dev/fb0: Permission denied (it belongs to group video; add your user to it)",
// from errno after a failed open of path; the group only where joining it would help, for a
// device of wantedMajor (kFramebufferMajor, kDrmMajor).
std::string openError(const std::string& path, unsigned wantedMajor);

}  // namespace khost
