// The window's events: each SDL event becomes a device input event, a key of the window's own,
// or nothing; slow motion's keys act as the events arrive.
#include "sdl/sdl_window.h"
#include "say.h"

#include <algorithm>
#include <cstdio>

#include "watch.h"
#include "sdl/slow_keys.h"

namespace khost {

namespace {

using Kind = kdev::InputEvent::Kind;

}  // namespace

// Slow motion's keys (F7, F8, F9 or Pause, F6) act at once, also while the program draws or is
// held; a close (the window manager's, or another X client destroying the window) ends slow
// motion and a pause, so the command finishes and the close is not kept waiting. False drops
// the event. Runs as each event arrives.
bool SdlFrontEnd::filterEvent(const SDL_Event& e) {
    // A new size changes how the picture is shown before the mouse events that come after it
    // are turned into device pixels: SDL does that as each event arrives, not as it is read.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && renderer_)
        fitPicture();
    Watch* pacer = watch_;
    if (!pacer || !pacer->pacing()) return true;
    const bool destroyed = e.type == SDL_SYSWMEVENT && xWatch_.destroyedBy(e);
    const bool closing = e.type == SDL_QUIT || destroyed ||
                         (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
    const SDL_Keycode sym = e.type == SDL_KEYDOWN ? e.key.keysym.sym : SDLK_UNKNOWN;
    const bool key =
        sym == SDLK_F7 || sym == SDLK_F8 || sym == SDLK_F9 || sym == SDLK_PAUSE || sym == SDLK_F6;
    if (!closing && !key) return true;
    if (key && e.key.repeat && sym != SDLK_F6) return false;
    if (closing) {
        pacer->setSlow(1);
        pacer->setPaused(false);
    } else if (sym == SDLK_F9 || sym == SDLK_PAUSE) {
        pacer->setPaused(!pacer->paused());
    } else if (sym == SDLK_F6) {
        pacer->step();
    } else {
        pacer->setSlow(steppedSlow(pacer->slow(), sym == SDLK_F7));
    }
    updateTitle();
    return closing;
}

// How long waitEvent may sleep before it has something of its own to do: a frame to draw or
// a notice to take down; nullopt: until the next event.
std::optional<std::chrono::milliseconds> SdlFrontEnd::untilDue() const {
    std::optional<Clock::time_point> due;
    if (pending_ && visible()) due = lastDraw_ + refresh_;
    if (noticeEnds_ && (!due || *noticeEnds_ < *due)) due = noticeEnds_;
    if (!due) return std::nullopt;
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()),
                    std::chrono::milliseconds(0));
}

bool SdlFrontEnd::waitEvent(kdev::InputEvent& event) {
    if (wakeOutstanding_ && watcher_) {
        // The device has served the requests of the last Wake.
        wakeOutstanding_ = false;
        watcher_->rearm();
    }
    for (;;) {
        if (xWatch_.gone() && !closeSent_) {
            closeSent_ = true;
            event = kdev::InputEvent{};
            event.kind = Kind::Close;
            return true;
        }
        if (noticeEnds_ && Clock::now() >= *noticeEnds_) {
            noticeEnds_.reset();
            if (!xWatch_.gone()) SDL_SetWindowTitle(window_.get(), title_.c_str());
        }
        if (pending_ && visible() && Clock::now() - lastDraw_ >= refresh_) draw();
        SDL_Event e;
        if (const auto wait = untilDue()) {
            if (!SDL_WaitEventTimeout(&e, static_cast<int>(wait->count()))) continue;
        } else if (!SDL_WaitEvent(&e)) {
            say(std::string("lost the window's events (") + sdlError() + ")");
            return false;
        }
        if (e.type == stopEventType_) return false;  // the input ends: the device closes
        if (translate(e, event)) return true;
    }
}

bool SdlFrontEnd::translate(const SDL_Event& e, kdev::InputEvent& out) {
    out = kdev::InputEvent{};
    if (e.type == wakeEventType_) {
        wakeOutstanding_ = true;
        out.kind = Kind::Wake;
        return true;
    }
    switch (e.type) {
        case SDL_QUIT:
            out.kind = Kind::Close;
            return true;
        case SDL_SYSWMEVENT:
            // Another X client destroyed the window: the same as closing it.
            if (!closeSent_ && xWatch_.destroyedBy(e)) {
                closeSent_ = true;
                out.kind = Kind::Close;
                return true;
            }
            return false;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out.kind = Kind::Close;
                    return true;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    if (shown_) draw();
                    rememberPlace();
                    return false;
                case SDL_WINDOWEVENT_MOVED:
                    rememberPlace();
                    return false;
                default:
                    return false;
            }
        case SDL_RENDER_DEVICE_RESET: {
            std::string error;
            if (!createTexture(&error)) say(error);
            if (texture_) draw();
            return false;
        }
        case SDL_RENDER_TARGETS_RESET:
            draw();
            return false;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            return translateMouse(e, out);
        case SDL_KEYDOWN:
            return translateKey(e.key, out);
        default:
            return false;
    }
}

// The window's own keys (Alt+Enter, F12, Ctrl+digit) first; then the device keys.
bool SdlFrontEnd::translateKey(const SDL_KeyboardEvent& e, kdev::InputEvent& out) {
    const SDL_Keysym& k = e.keysym;
    // F1 shows the keys; the next key takes them down and does nothing else. A modifier alone
    // is not a key yet, and slow motion's keys have acted already (filterEvent).
    if (k.sym == SDLK_F1 || keyHelpShown_) {
        const bool modifier = k.sym == SDLK_LCTRL || k.sym == SDLK_RCTRL || k.sym == SDLK_LSHIFT ||
                              k.sym == SDLK_RSHIFT || k.sym == SDLK_LALT || k.sym == SDLK_RALT ||
                              k.sym == SDLK_LGUI || k.sym == SDLK_RGUI;
        if (!e.repeat && !modifier) showKeyHelp(!keyHelpShown_);
        return false;
    }
    if (k.sym == SDLK_r && (k.mod & KMOD_CTRL) && !(k.mod & (KMOD_ALT | KMOD_SHIFT | KMOD_GUI))) {
        if (!e.repeat) toggleRecording();
        return false;
    }
    if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
        if (!e.repeat) toggleFullscreen();
        return false;
    }
    if (k.sym == SDLK_F12) {
        if (!e.repeat) saveScreenshot();
        return false;
    }
    if ((k.mod & KMOD_CTRL) && !(k.mod & (KMOD_ALT | KMOD_SHIFT | KMOD_GUI))) {
        // By position, so that every keyboard layout has them where the digits are.
        int digit = -1;
        if (k.scancode >= SDL_SCANCODE_1 && k.scancode <= SDL_SCANCODE_9)
            digit = k.scancode - SDL_SCANCODE_1 + 1;
        else if (k.scancode >= SDL_SCANCODE_KP_1 && k.scancode <= SDL_SCANCODE_KP_9)
            digit = k.scancode - SDL_SCANCODE_KP_1 + 1;
        else if (k.scancode == SDL_SCANCODE_0 || k.scancode == SDL_SCANCODE_KP_0)
            digit = 0;
        if (digit >= 0 && digit <= kMaxZoom) {
            if (!e.repeat) setZoom(digit);
            return false;
        }
    }
    const std::optional<kdev::InputEvent> key = deviceKeyEvent(e);
    if (!key) return false;
    out = *key;
    return true;
}

bool SdlFrontEnd::translateMouse(const SDL_Event& e, kdev::InputEvent& out) {
    // A tap on F1's keys takes them down and goes no further: the device never sees its press.
    if (keyHelpShown_ && e.type == SDL_MOUSEBUTTONDOWN) {
        showKeyHelp(false);
        return false;
    }
    const std::optional<kdev::InputEvent> stylus = stylusEvent(e);
    if (!stylus) return false;
    out = *stylus;
    return true;
}

}  // namespace khost
