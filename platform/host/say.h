// Kestrova's one voice on standard error. Every one-line message of the host's, and the
// device's reports (core/report.h), goes out here: "kestrova: " before it, or the place it is
// about ("script:3: ..."), anything a terminal would act on escaped, one write a line. Text
// already made printable (common/strings.h) passes unchanged. The stop signals' handler alone
// writes on its own (signals.cpp): only write(2) may be called there.
#pragma once

#include <string_view>

namespace khost {

// "kestrova: LINE".
void say(std::string_view line);
// A line that names its own place ("script:3: ..."), as a compiler names a file's line.
void sayLine(std::string_view line);

// Makes say() the device's report sink.
void hearTheDevice();

}  // namespace khost
