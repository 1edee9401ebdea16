// The title bar: the device's geometry, slow motion, a recording going on, and a notice for a
// moment.
#include "sdl/sdl_window.h"
#include "watch.h"

namespace khost {

std::string windowTitle(const kdev::Geometry& g) { return "Kestrova - " + geometryName(g); }

void SdlFrontEnd::notice(const std::string& text, Clock::duration time) {
    if (xWatch_.gone()) return;
    SDL_SetWindowTitle(window_.get(), (title_ + " - " + text).c_str());
    noticeEnds_ = Clock::now() + time;
    if (trace_) kdev::TraceEvent(*trace_, "window_notice").field("text", text);
}

void SdlFrontEnd::updateTitle() {
    title_ = windowTitle(screen_->geometry()) +
             (watch_ ? slowTitle(watch_->slow(), watch_->paused()) : slowTitle(options_.slow));
    if (!recordingName_.empty()) title_ += " - recording " + recordingName_;
    if (!xWatch_.gone()) SDL_SetWindowTitle(window_.get(), title_.c_str());
}

}  // namespace khost
