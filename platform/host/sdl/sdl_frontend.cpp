// The SDL2 front end: the device's screen in a window on the desktop, the left mouse button as
// the stylus and the keyboard as the device keys. This file opens and closes the window; the
// others named in sdl_window.h do the rest.
#include "sdl/sdl_window.h"
#include "say.h"

#include <cstdio>
#include <cstring>

#include "core/device.h"
#include "signals.h"

namespace khost {

namespace {

// The displays the environment names, for a message that says which could not be reached:
// "the X display :5", "the Wayland display wayland-0", or both.
std::string namedDisplays() {
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    std::string names;
    if (x && *x) names = "the X display " + std::string(x);
    if (wayland && *wayland)
        names += (names.empty() ? "" : " nor ") + std::string("the Wayland display ") + wayland;
    return names.empty() ? "no display" : names;
}

// An SDL event of type `type`, pushed from the wake watcher's thread.
std::function<void()> pushEvent(Uint32 type) {
    return [type] {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    };
}

}  // namespace

std::string sdlError() {
    std::string e = SDL_GetError();
    for (char& c : e)
        if (c == '\n' || c == '\r') c = ' ';
    return e.empty() ? "unknown error" : e;
}

SdlFrontEnd::~SdlFrontEnd() {
    if (asker_.joinable()) asker_.join();
    if (xWatch_.gone()) {
        // SDL would wait for ever to see a window that no longer exists unmapped. The end of
        // the process takes down what is left, the X connection among it.
        watcher_.reset();
        (void)texture_.release();
        (void)renderer_.release();
        (void)window_.release();
        video_.abandoned = true;
        return;
    }
    if (window_ && shown_) {
        rememberPlace();
        savePlace();
    }
}

bool SdlFrontEnd::open(std::string* error) {
    if (!video_.ok) {
        *error = "cannot reach " + namedDisplays() + " to open a window (" + sdlError() + ")";
        return false;
    }
    const int w = width_, h = height_;
    chooseFirstPlace();
    // Window managers put the frame's corner where a new window asks to be.
    const Spot at = firstPosition();
    window_.reset(SDL_CreateWindow(
        title_.c_str(), at.x - frame_.left, at.y - frame_.top, w * zoom_, h * zoom_,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) {
        *error = "cannot open a window (" + sdlError() + ")";
        return false;
    }

    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) {
        *error = "cannot draw in a window (" + sdlError() + ")";
        return false;
    }
    // After the renderer, which may have made the window anew.
    xWatch_.watch(window_.get());
    placeFirst();

    // See fitPicture.
    SDL_RenderSetLogicalSize(renderer_.get(), w, h);
    SDL_RenderSetIntegerScale(renderer_.get(), SDL_TRUE);
    if (!createTexture(error)) return false;
    rows_ = std::make_unique<TexturePixels>(*screen_);

    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        refresh_ = std::chrono::microseconds(1000000 / mode.refresh_rate);

    wakeEventType_ = SDL_RegisterEvents(2);
    if (wakeEventType_ == static_cast<Uint32>(-1)) {
        *error = "cannot register an SDL event (" + sdlError() + ")";
        return false;
    }
    stopEventType_ = wakeEventType_ + 1;
    if (stopDescriptor() >= 0) {
        stopWatcher_ = std::make_unique<WakeWatcher>(stopDescriptor(), pushEvent(stopEventType_));
        if (!stopWatcher_->running()) {
            *error = "cannot watch for signals";
            return false;
        }
    }
    SDL_StopTextInput();
    // Seen as the events arrive, also while a command draws (present() pumps them then).
    SDL_SetEventFilter(
        [](void* self, SDL_Event* e) {
            return static_cast<SdlFrontEnd*>(self)->filterEvent(*e) ? 1 : 0;
        },
        this);
    return true;
}

// Slow motion's keys and a close while a command draws or is held (filterEvent).
void SdlFrontEnd::answer() { SDL_PumpEvents(); }

void SdlFrontEnd::raise() {
    if (xWatch_.gone()) return;
    show();
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_.get());
    SDL_RaiseWindow(window_.get());
}

void SdlFrontEnd::setWakeDescriptor(int fd) {
    watcher_.reset();
    wakeOutstanding_ = false;
    if (fd < 0) return;
    watcher_ = std::make_unique<WakeWatcher>(fd, pushEvent(wakeEventType_));
    if (!watcher_->running()) {
        say("cannot watch for other instances; a second start will not raise this one");
        watcher_.reset();
    }
}

std::unique_ptr<HostFrontEnd> makeSdlFrontEnd(const kdev::Screen& screen, const SdlOptions& options,
                                              std::string* error) {
    // Only a desktop will do. Left to itself SDL would fall back to an invisible offscreen
    // window; a choice made in SDL_VIDEODRIVER is left alone.
    if (!SDL_getenv("SDL_VIDEODRIVER")) {
        if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
            if (error)
                *error =
                    "no display available to open a window (neither DISPLAY nor WAYLAND_DISPLAY is "
                    "set)";
            return nullptr;
        }
        // Only the systems named in the environment are tried, so none complains of another.
        const char* drivers = !SDL_getenv("WAYLAND_DISPLAY") ? "x11"
                              : !SDL_getenv("DISPLAY")       ? "wayland"
                                                             : "x11,wayland";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    }
    // SIGINT and SIGTERM are the host's (signals.h), with SIGHUP, not a quit of SDL's own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click on the window is a tap, also the one that gives the window the focus. Left to
    // itself SDL drops a press that it reads within 10 ms of a focus change: the click that
    // activates the window under a click-to-focus window manager, or, with no window manager,
    // a first click read together with the focus SDL gives a window as it is shown. Whether
    // the tap is lost would depend on when the program got round to reading its events.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
#ifdef SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE
    // Closing the window is the device's Close, delivered once, not a quit of SDL's own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
#endif
    auto frontEnd = std::make_unique<SdlFrontEnd>(screen, options);
    std::string reason;
    if (!frontEnd->open(&reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    return frontEnd;
}

void SdlFrontEnd::attach(kdev::Device& device, Watch* watch) {
    trace_ = &device.trace();
    watch_ = watch;
}

Desktop SdlFrontEnd::desktop() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return {};
    if (std::strcmp(driver, "x11") == 0) {
        const char* display = SDL_getenv("DISPLAY");
        if (!display || !*display) return {};
        return {x11DesktopKey(display), display};
    }
    if (std::strcmp(driver, "wayland") == 0) {
        const char* socket = SDL_getenv("WAYLAND_DISPLAY");
        const std::string name = socket && *socket ? socket : "wayland-0";
        return {"wayland-" + name, name};
    }
    // Other video drivers (offscreen, dummy) show on no desktop that another process shares.
    return {};
}

}  // namespace khost
