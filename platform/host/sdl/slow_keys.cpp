/*
 * Steps the slow-motion factor tenfold within kdev's limits, and builds the title's suffix for the
 * factor and pause.
 */
#include "sdl/slow_keys.h"

#include <algorithm>

#include "core/pacer.h"

namespace khost {

int steppedSlow(int slow, bool slower) {
    // Multiplying as long long keeps slow*10 from overflowing int before the clamp; dividing 5
    // gives 0, which the clamp lifts to kMinSlow.
    const long long next = slower ? static_cast<long long>(slow) * 10 : slow / 10;
    return static_cast<int>(std::clamp<long long>(next, kdev::kMinSlow, kdev::kMaxSlow));
}

std::string slowTitle(int slow, bool paused) {
    return (slow > 1 ? " - slow x" + std::to_string(slow) : std::string()) +
           (paused ? " - paused" : "");
}

}  // namespace khost
