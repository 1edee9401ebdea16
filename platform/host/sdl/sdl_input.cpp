/*
 * Maps SDL input to the device's input. Ten keycodes become nine device keys, with Shift and
 * auto-repeat carried along. The left mouse button becomes the stylus. Anything else yields
 * nullopt, which callers drop.
 */
#include "sdl/sdl_input.h"

namespace khost {

std::optional<kdev::Key> deviceKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return kdev::Key::Return;
        case SDLK_ESCAPE:
            return kdev::Key::Escape;
        case SDLK_TAB:
            return kdev::Key::Tab;
        case SDLK_SPACE:
            return kdev::Key::Space;
        case SDLK_LEFT:
            return kdev::Key::Left;
        case SDLK_UP:
            return kdev::Key::Up;
        case SDLK_RIGHT:
            return kdev::Key::Right;
        case SDLK_DOWN:
            return kdev::Key::Down;
        case SDLK_F10:
            return kdev::Key::F10;
        default:
            return std::nullopt;
    }
}

std::optional<kdev::InputEvent> deviceKeyEvent(const SDL_KeyboardEvent& e) {
    const std::optional<kdev::Key> key = deviceKey(e.keysym.sym);
    if (!key) return std::nullopt;
    // Either Shift key counts.
    const bool shift = (e.keysym.mod & KMOD_SHIFT) != 0;
    return e.repeat ? kdev::InputEvent::keyRepeat(*key, shift)
                    : kdev::InputEvent::keyDown(*key, shift);
}

std::optional<kdev::InputEvent> stylusEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Other buttons never reach the device.
            if (e.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            return e.type == SDL_MOUSEBUTTONDOWN
                       ? kdev::InputEvent::stylusDown(e.button.x, e.button.y)
                       : kdev::InputEvent::stylusUp(e.button.x, e.button.y);
        case SDL_MOUSEMOTION:
            // Motion with the left button up (hovering) is not a stylus event.
            if (!(e.motion.state & SDL_BUTTON_LMASK)) return std::nullopt;
            return kdev::InputEvent::stylusMove(e.motion.x, e.motion.y);
        default:
            return std::nullopt;
    }
}

}  // namespace khost
