// F12: a PNG of the device's screen in the folder its rule names (snapshot.h).
#include "sdl/sdl_window.h"
#include "say.h"

#include <cstdio>
#include <cstdlib>

#include "common/strings.h"
#include "watch.h"

namespace khost {

std::filesystem::path SdlFrontEnd::screenshotFolder() {
    if (asker_.joinable()) asker_.join();  // at most kPicturesAskLimit after the start
    ScreenshotFolderRule rule;
    rule.option = options_.screenshotDir;
    rule.fromTerminal = fromTerminal_;
    rule.pictures = picturesFolder_;
    const char* home = std::getenv("HOME");
    rule.home = home ? home : "";
    return khost::screenshotFolder(rule);
}

// F12: the whole path said on stderr, and for a moment in the title bar, where the user is
// looking.
// The folder F12 and Ctrl+R write into, made when needed; empty (the current folder) or the
// folder, else nullopt with the reason in *error.
std::optional<std::filesystem::path> SdlFrontEnd::outputFolder(std::string* error) {
    const std::filesystem::path folder = screenshotFolder();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);  // no error when it is already there
        if (ec) {
            *error = "cannot make the folder " + folder.string() + ": " + ec.message();
            return std::nullopt;
        }
    }
    return folder;
}

void SdlFrontEnd::saveScreenshot() {
    std::string error;
    const std::optional<std::filesystem::path> folder = outputFolder(&error);
    const std::filesystem::path path = screenshotPath(folder.value_or(""));
    if (folder && writePng(path.string(), *screen_, &error)) {
        // The folder's name may hold anything, escape sequences included.
        const std::string shown = kdev::printable(path.string());
        say(std::string("screenshot saved to ") + shown);
        notice("saved " + shown);
    } else {
        say(std::string("cannot save a screenshot: ") + kdev::printable(error));
        notice("screenshot not saved");
    }
}

// Ctrl+R: a recording of what the window shows, from the screen as it is now, into F12's
// folder as kestrova-recording-YYYYMMDD-HHMMSS.png; the title names it while it goes on.
// Ctrl+R again (or the end of the run) puts it in place. Said on stderr like a screenshot.
void SdlFrontEnd::toggleRecording() {
    if (!watch_) return;
    std::string error;
    if (!recordingName_.empty() || watch_->recording()) {
        const Recorder::Result result = watch_->stopRecording();
        recordingName_.clear();
        updateTitle();
        if (result.whole) {
            const std::string shown = kdev::printable(result.path);
            say(std::string("recording saved to ") + shown);
            notice("recording saved to " + shown);
        } else {
            say(std::string("no recording: ") + kdev::printable(result.error));
            notice("recording not saved");
        }
        return;
    }
    const std::optional<std::filesystem::path> folder = outputFolder(&error);
    const std::filesystem::path path = screenshotPath(folder.value_or(""), "kestrova-recording");
    if (!folder || !watch_->startRecording(path.string(), &error)) {
        say(std::string("cannot record: ") + kdev::printable(error));
        notice("not recording");
        return;
    }
    const std::string shown = kdev::printable(path.string());
    say(std::string("recording to ") + shown);
    recordingName_ = kdev::printable(path.filename().string());
    updateTitle();
    if (trace_) kdev::TraceEvent(*trace_, "window_notice").field("text", "recording " + shown);
}

}  // namespace khost
