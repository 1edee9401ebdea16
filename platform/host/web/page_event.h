// An event from the page (page.js) as the device's input. The page sends each as five
// integers: kind (the InputEvent kinds' numbers, stylus and key only), x, y in device pixels
// (anywhere the pointer is, off the screen too), key (a device key's code) and repeat (1 for a
// held key's autorepeat). Pure, so the tests run it natively.
#pragma once

#include <optional>

#include "core/frontend.h"

namespace khost {

constexpr int kPageEventInts = 5;

// nullopt for a kind or key the page does not send.
inline std::optional<kdev::InputEvent> pageEvent(const int (&e)[kPageEventInts]) {
    using Kind = kdev::InputEvent::Kind;
    switch (static_cast<Kind>(e[0])) {
        case Kind::StylusDown:
            return kdev::InputEvent::stylusDown(e[1], e[2]);
        case Kind::StylusMove:
            return kdev::InputEvent::stylusMove(e[1], e[2]);
        case Kind::StylusUp:
            return kdev::InputEvent::stylusUp(e[1], e[2]);
        case Kind::KeyDown:
            switch (static_cast<kdev::Key>(e[3])) {
                case kdev::Key::Return:
                case kdev::Key::Escape:
                case kdev::Key::Tab:
                case kdev::Key::Space:
                case kdev::Key::Left:
                case kdev::Key::Up:
                case kdev::Key::Right:
                case kdev::Key::Down:
                case kdev::Key::F10: {
                    const auto key = static_cast<kdev::Key>(e[3]);
                    return e[4] ? kdev::InputEvent::keyRepeat(key) : kdev::InputEvent::keyDown(key);
                }
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace khost
