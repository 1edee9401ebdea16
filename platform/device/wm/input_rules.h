// What the device makes of the raw input its front ends report, the same for each: a held key
// and a stroke of the stylus. Front ends only translate (a key press, its autorepeat, where the
// pointer is); these rules decide what acts. Defined in input.cpp.
#pragma once

#include <optional>

#include "core/frontend.h"
#include "core/geometry.h"

namespace kdev {

class InputRules {
public:
    // The event the device acts on for a raw one from a front end on a width x height screen,
    // or nullopt when it does nothing:
    // - A held arrow moves on with each repeat; any other held key acts once, when pressed (a
    //   held Return or Escape must not choose or cancel twice).
    // - A stroke starts only on the screen, while no other is on, and is followed to its end:
    //   its moves and its lift are held to the screen's edge. A move to the device pixel the
    //   stylus is already on is none, so a tap that trembles within one pixel stays a tap.
    //   A press off the screen does nothing, nor do its moves and its lift.
    // - A move or lift with no press before it (only a script makes one) is passed as it is.
    std::optional<InputEvent> judge(const InputEvent& raw, int width, int height);

private:
    enum class Stroke {
        None,
        On,       // pressed on the screen, not lifted yet
        Refused,  // pressed off the screen, not lifted yet
    };
    Stroke stroke_ = Stroke::None;
    Point last_;  // where the stroke's stylus is
};

}  // namespace kdev
