// Slow motion in the window: F7 makes the program ten times slower, F8 ten times faster, also
// while a command draws; F9 (or Pause) holds the program where it is and lets it go again, F6
// lets a held program run one slice; the title shows the factor and the pause.
#pragma once

#include <string>

namespace khost {

// The factor after F7 (slower) or F8 (faster), within kdev::kMinSlow..kdev::kMaxSlow.
int steppedSlow(int slow, bool slower);

// What the title adds for a factor and a pause: " - slow x1000", " - slow x1000 - paused",
// " - paused"; nothing at full speed.
std::string slowTitle(int slow, bool paused = false);

}  // namespace khost
