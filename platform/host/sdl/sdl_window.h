// The SDL2 window, shared by the files that make it up, one concern each: opening and closing
// (sdl_frontend.cpp), events and keys (sdl_events.cpp), place, zoom and fullscreen
// (sdl_place.cpp), the picture (sdl_draw.cpp), the title (sdl_title.cpp) and F12
// (sdl_screenshot.cpp). Only those files include it.
#pragma once

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/frontend.h"
#include "core/screen.h"
#include "core/trace.h"
#include "desktop/placement.h"
#include "sdl/slow_keys.h"
#include "sdl/sdl_frontend.h"
#include "sdl/sdl_input.h"
#include "sdl/upload.h"
#include "sdl/x11_watch.h"
#include "settings.h"
#include "snapshot.h"
#include "wake_watcher.h"

namespace khost {

// The desktop's placement (desktop/placement.h) and zoom limit, as the window's files call them.
using kdesk::Area;
using kdesk::Frame;
using kdesk::kDefaultMaxZoom;
using kdesk::keepInside;
using kdesk::kFrameGuess;
using kdesk::minimumSize;
using kdesk::Spot;
using kdesk::tooLargeNotice;
using kdev::kMaxZoom;

using Clock = std::chrono::steady_clock;

constexpr auto kNoticeTime = std::chrono::seconds(2);
// What to do first, in the title for a few seconds after the window opens.
constexpr const char* kStartHint = "tap Tools to begin, F1 for the keys";
constexpr auto kStartHintTime = std::chrono::seconds(4);
// The texture holds B, G, R and an unused byte in memory: the X server's own 32-bit pixels,
// without alpha, so the renderer copies and scales it on every present without converting or
// blending each pixel (an RGBA32 texture costs both).
constexpr Uint32 kTextureFormat =
    SDL_BYTEORDER == SDL_LIL_ENDIAN ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_BGRX8888;

// How long xdg-user-dir may take to name the pictures folder. It is asked as the window opens,
// on a thread of its own, so an F12 normally finds the answer there already.
constexpr auto kPicturesAskLimit = std::chrono::milliseconds(2000);

// SDL's last error as one line.
std::string sdlError();

// Plain ASCII: SDL's X11 title is only right in every locale when it is.
std::string windowTitle(const kdev::Geometry& g);

// The part of display `index` that windows may use (without panels and docks); the whole
// display when the desktop does not say.
Area usableBounds(int index);

// The display whose area holds (x, y); 0 when none does.
int displayAt(int x, int y);

// Owns SDL's video subsystem for the life of the front end.
struct SdlVideo {
    bool ok = false;
    bool abandoned = false;  // left for the end of the process to take down
    SdlVideo() { ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    ~SdlVideo() {
        if (abandoned) return;
        if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

class SdlFrontEnd final : public HostFrontEnd {
public:
    SdlFrontEnd(const kdev::Screen& screen, const SdlOptions& options)
        : screen_(&screen),
          width_(screen.width()),
          height_(screen.height()),
          options_(options),
          title_(windowTitle(screen.geometry()) + slowTitle(options.slow)),
          fromTerminal_(startedFromTerminal()) {
        if (options_.screenshotDir.empty() && !fromTerminal_)
            asker_ =
                std::thread([this] { picturesFolder_ = askPicturesFolder(kPicturesAskLimit); });
    }
    ~SdlFrontEnd() override;

    bool open(std::string* error);

    bool waitEvent(kdev::InputEvent& event) override;
    void present(const kdev::Screen& screen) override;
    void answer() override;
    void raise() override;
    void setWakeDescriptor(int fd) override;
    void setIcon(const kdev::Image& icon) override;
    void attach(kdev::Device& device, Watch* watch) override;
    Desktop desktop() const override;

private:
    bool createTexture(std::string* error);
    bool visible() const {
        return !xWatch_.gone() &&
               !(SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    }
    // The window at its usual size and place: not fullscreen, maximized or minimized.
    bool windowed() const {
        return !(SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED |
                                                      SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
    }
    void show();
    void draw();
    void upload();
    void fitPicture();
    bool translate(const SDL_Event& e, kdev::InputEvent& out);
    bool translateMouse(const SDL_Event& e, kdev::InputEvent& out);
    bool translateKey(const SDL_KeyboardEvent& e, kdev::InputEvent& out);
    void toggleFullscreen();
    void saveScreenshot();
    std::filesystem::path screenshotFolder();
    std::optional<std::filesystem::path> outputFolder(std::string* error);
    bool filterEvent(const SDL_Event& e);

    // Placement and zoom.
    void chooseFirstPlace();
    void placeFirst();
    Spot firstPosition() const;
    int largestZoom(int most) const;
    void learnFrame();
    void keepMinimumSize();
    void setZoom(int zoom);
    void rememberPlace();
    void savePlace();
    void sayAboutSettings(const std::string& line);

    // A word in the title bar for a moment; the title as it stands (geometry, slow motion, a
    // recording going on), taking down any notice.
    void notice(const std::string& text, Clock::duration time = kNoticeTime);
    void updateTitle();

    // F1's keys over the picture (sdl_key_help.cpp).
    bool makeKeyHelp();
    void showKeyHelp(bool shown);

    // Ctrl+R: a recording into F12's folder, started and stopped (sdl_screenshot.cpp).
    void toggleRecording();
    std::optional<std::chrono::milliseconds> untilDue() const;

    const kdev::Screen* screen_;  // the device's; gone before this front end is
    const int width_;             // the screen's size, in device pixels
    const int height_;
    SdlOptions options_;
    std::string title_;
    XWindowWatch xWatch_;  // before the SDL members: see XWindowWatch
    SdlVideo video_;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    std::unique_ptr<SDL_Texture, TextureDeleter> keyHelp_;  // F1's keys, made when first shown
    bool keyHelpShown_ = false;
    std::string recordingName_;            // the file Ctrl+R records into, empty when it does not
    std::unique_ptr<TexturePixels> rows_;  // the screen's pixel values as the texture's
    std::vector<std::uint32_t> staging_;   // the logical screen in RGBA, for the texture

    Uint32 wakeEventType_ = 0;
    Uint32 stopEventType_ = 0;
    std::unique_ptr<WakeWatcher> watcher_;      // after the SDL members: stopped before SDL goes
    std::unique_ptr<WakeWatcher> stopWatcher_;  // a stop signal (signals.h) as an SDL event
    bool wakeOutstanding_ = false;

    bool shown_ = false;
    bool closeSent_ = false;  // the window was destroyed under us and Close has been reported
    bool pending_ = false;    // the screen changed since it was last put on the window
    Clock::time_point lastDraw_{};
    Clock::duration refresh_ = std::chrono::microseconds(16667);
    std::optional<Clock::time_point> noticeEnds_;
    kdev::Trace* trace_ = nullptr;  // the device's, for the notices; it outlives the window
    Watch* watch_ = nullptr;        // slow motion's and the recording's, when the run has one

    Area usable_;  // the usable area of the window's display
    Frame frame_ = kFrameGuess;
    int zoom_ = 1;
    int wantedZoom_ = kDefaultMaxZoom;       // --zoom, else the remembered zoom, else the default
    std::optional<WindowPlace> remembered_;  // from the settings file
    bool settingsSaid_ = false;              // its one line of trouble a run is said
    std::optional<WindowPlace> place_;       // the window's last place while windowed
    Area placeDesktop_;                      // the usable area of place_'s display
    bool cropped_ = false;  // the window is smaller than the screen: shown from its corner

    // F12's folder: the start from a terminal or not, and xdg-user-dir's answer once asked.
    const bool fromTerminal_;
    std::optional<std::string> picturesFolder_;  // set by asker_, read once it has been joined
    std::thread asker_;
};

}  // namespace khost
