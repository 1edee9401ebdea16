// Input translation: SDL's mouse and keyboard events as the device's stylus and keys. The
// window's own keys (zoom, fullscreen, F12) are the window's (sdl_frontend.cpp).
#pragma once

#include <SDL.h>

#include <optional>

#include "core/frontend.h"

namespace khost {

// The device key an SDL key stands for, if any.
std::optional<kdev::Key> deviceKey(SDL_Keycode key);

// A key press, or its autorepeat, as a device key press. The device decides whether a
// repeat acts.
std::optional<kdev::InputEvent> deviceKeyEvent(const SDL_KeyboardEvent& e);

// The left mouse button as the stylus: its press, its release, and moves while it is held. The
// renderer's logical size has already turned window positions into device pixels; the
// letterbox lies outside 0..width-1, 0..height-1, and such points are reported as they are:
// the device decides what a stroke is.
std::optional<kdev::InputEvent> stylusEvent(const SDL_Event& e);

}  // namespace khost
