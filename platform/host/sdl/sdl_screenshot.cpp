// F12: a PNG of the device's screen in the folder its rule names (snapshot.h).
#include "sdl/sdl_window.h"

#include <cstdio>
#include <cstdlib>

#include "core/strings.h"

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
void SdlFrontEnd::saveScreenshot() {
    const std::filesystem::path folder = screenshotFolder();
    std::string error;
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);  // no error when it is already there
        if (ec) error = "cannot make the folder " + folder.string() + ": " + ec.message();
    }
    const std::filesystem::path path = screenshotPath(folder);
    if (error.empty() && writePng(path.string(), *screen_, &error)) {
        // The folder's name may hold anything, escape sequences included.
        const std::string shown = kdev::printable(path.string());
        std::fprintf(stderr, "kestrova: screenshot saved to %s\n", shown.c_str());
        notice("saved " + shown);
    } else {
        std::fprintf(stderr, "kestrova: cannot save a screenshot: %s\n",
                     kdev::printable(error).c_str());
        notice("screenshot not saved");
    }
}

}  // namespace khost
