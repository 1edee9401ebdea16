// The picture: screen memory uploaded to a texture and shown at a whole zoom, letterboxed, at
// most once a display refresh; and the program's icon as the window's.
#include "sdl/sdl_window.h"

#include <algorithm>

#include "gfx/canvas.h"
#include "rgba.h"

namespace khost {

bool SdlFrontEnd::createTexture(std::string* error) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    texture_.reset(SDL_CreateTexture(renderer_.get(), kTextureFormat, SDL_TEXTUREACCESS_STREAMING,
                                     screen_->width(), screen_->height()));
    if (!texture_) {
        *error = "cannot create a " + std::to_string(screen_->width()) + "x" +
                 std::to_string(screen_->height()) + " texture (" + sdlError() + ")";
        return false;
    }
    SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
    return true;
}

// The window stays hidden until there is something to show, so an instance that only hands
// over to another one and exits never flashes an empty window.
void SdlFrontEnd::show() {
    if (shown_ || xWatch_.gone()) return;
    shown_ = true;
    SDL_ShowWindow(window_.get());
    notice(kStartHint, kStartHintTime);
}

// Screen memory to the texture, read through the pitches, each pixel widened to 8 bits a
// channel here (expand5/6), not by the renderer, which rounds differently: the window shows
// exactly the colours of a screenshot.
void SdlFrontEnd::upload() {
    const kdev::Screen& s = *screen_;
    const int w = s.width(), h = s.height();
    staging_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    rows_->frame(s, staging_.data());
    SDL_UpdateTexture(texture_.get(), nullptr, staging_.data(), w * 4);
}

// The picture keeps its shape and its pixels square: letterboxed at the largest whole scale
// that fits, and mouse positions reported in device pixels. A window smaller than the screen
// (a display larger than the desktop) shows it at 1:1 from its top-left corner, so that the
// command bar is in view, where SDL would centre it and cut the bar off; a window point is then
// a device pixel.
void SdlFrontEnd::fitPicture() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    const bool cropped = w < width_ || h < height_;
    if (cropped == cropped_) return;
    cropped_ = cropped;
    if (cropped) {
        SDL_RenderSetLogicalSize(renderer_.get(), 0, 0);
        SDL_RenderSetViewport(renderer_.get(), nullptr);
        SDL_RenderSetScale(renderer_.get(), 1.0f, 1.0f);
    } else {
        SDL_RenderSetLogicalSize(renderer_.get(), width_, height_);
    }
}

void SdlFrontEnd::draw() {
    show();
    if (!visible()) {
        pending_ = true;
        return;
    }
    upload();
    SDL_Renderer* r = renderer_.get();
    fitPicture();
    SDL_SetRenderDrawColor(r, 0x20, 0x20, 0x20, 0xFF);  // the letterbox around the picture
    SDL_RenderClear(r);
    const SDL_Rect corner{0, 0, width_, height_};
    SDL_Texture* shown = keyHelpShown_ && keyHelp_ ? keyHelp_.get() : texture_.get();
    SDL_RenderCopy(r, shown, nullptr, cropped_ ? &corner : nullptr);
    SDL_RenderPresent(r);
    lastDraw_ = Clock::now();
    pending_ = false;
}

// At most one frame per display refresh: a change that comes sooner waits in pending_ until
// the refresh is due (waitEvent draws it if nothing else comes first).
void SdlFrontEnd::present(const kdev::Screen& screen) {
    screen_ = &screen;
    pending_ = true;
    if (!shown_ || Clock::now() - lastDraw_ >= refresh_) draw();
}

// The icon as the window's own, for the title bar and the task bar.
void SdlFrontEnd::setIcon(const kdev::Image& icon) {
    const std::size_t count =
        static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    if (icon.width <= 0 || icon.height <= 0 || icon.pixels.size() != count ||
        icon.opaque.size() != count || xWatch_.gone())
        return;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, icon.width, icon.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    for (int y = 0; y < icon.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     y * surface->pitch);
        for (int x = 0; x < icon.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * icon.width + x;
            row[x] = rgbaOf(icon.pixels[i], icon.opaque[i] ? 0xFF : 0);
        }
    }
    SDL_SetWindowIcon(window_.get(), surface);
    SDL_FreeSurface(surface);
}

}  // namespace khost
