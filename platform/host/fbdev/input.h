// The panel's input from evdev (libevdev): touchscreens, tablets and keyboards as they come and
// go in /dev/input. A touch lands on the device pixel shown under it, through the calibration
// matrix and the panel's layout; a key's press and its autorepeat are reported as such (the
// device decides what acts).
#pragma once

#include <poll.h>

#include <deque>
#include <memory>
#include <vector>

#include "core/frontend.h"
#include "core/screen.h"
#include "fbdev/panel.h"

namespace khost {

// How a touch on the panel becomes a device pixel.
struct TouchMapping {
    int panelWidth = 1, panelHeight = 1;
    kdev::Layout layout = kdev::Layout::Normal;
    TouchMatrix matrix;
};

// One input device's events (evdev's type, code and value) as the device's input: a pointer
// (a touchscreen or tablet; one that reports only multi-touch positions is a stylus too, its
// first contact) and the keys. Pure, so the tests run it without a kernel.
class EvdevTranslator {
public:
    // The device's absolute X and Y ranges (its ABS_X/ABS_Y, or for a multi-touch-only
    // device its ABS_MT_POSITION_X/Y); multiTouch says which it reports; slot is the
    // multi-touch slot current when it was opened.
    EvdevTranslator(const TouchMapping& mapping, bool pointer, bool multiTouch, TouchAxis x,
                    TouchAxis y, int slot = 0);
    void handle(unsigned type, unsigned code, int value, std::deque<kdev::InputEvent>* events);
    // The device has gone (unplugged, or its reading failed): a stroke it held down lifts
    // where it was, so that the device's next stroke, from any device, can start.
    void gone(std::deque<kdev::InputEvent>* events);

private:
    PanelPoint logical() const;
    TouchMapping mapping_;
    bool pointer_, multiTouch_;
    TouchAxis x_, y_;
    bool down_ = false, wasDown_ = false, moved_ = false;
    bool leftShift_ = false, rightShift_ = false;
    int slot_ = 0, contact_ = -1;  // multi-touch: the current slot, the followed contact's slot
};

class PanelInputs {
public:
    explicit PanelInputs(const TouchMapping& mapping);
    ~PanelInputs();
    PanelInputs(const PanelInputs&) = delete;
    PanelInputs& operator=(const PanelInputs&) = delete;

    // Descriptors to wait on for input.
    void descriptors(std::vector<pollfd>* out) const;
    // Reads what is waiting, devices that appeared included, into events.
    void read(std::deque<kdev::InputEvent>* events);

    struct Device;

private:
    void add(const char* name);
    TouchMapping mapping_;
    int watch_ = -1;
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace khost
