// The title bar: the device's geometry, slow motion, and a notice for a moment.
#include "sdl/sdl_window.h"

namespace khost {

std::string windowTitle(const kdev::Geometry& g) { return "Kestrova - " + geometryName(g); }

void SdlFrontEnd::notice(const std::string& text) {
    if (xWatch_.gone()) return;
    SDL_SetWindowTitle(window_.get(), (title_ + " - " + text).c_str());
    noticeEnds_ = Clock::now() + kNoticeTime;
    if (trace_) kdev::TraceEvent(*trace_, "window_notice").field("text", text);
}

}  // namespace khost
