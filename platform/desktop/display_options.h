// The display's options on a command line, the Linux program's and the Windows build's:
// --display, --format and --layout into text (read by kdev::readGeometry), --zoom (window points
// per device pixel, 1 to kdev::kMaxZoom) into zoom, when app parses.
#pragma once

#include "common/display_geometry.h"

namespace CLI {
class App;
}

namespace kdesk {

void addDisplayOptions(CLI::App& app, kdev::GeometryText* text, int* zoom);

}  // namespace kdesk
