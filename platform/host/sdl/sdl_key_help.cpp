// F1: the window's keys over the picture. The window draws them into a picture of its own, in
// the device's typeface at the device's pixel size, and shows it in place of the device's
// screen until the next key or tap; the device's screen memory is never touched.
#include "sdl/sdl_window.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "gfx/canvas.h"
#include "gfx/text.h"

namespace khost {

namespace {

struct KeyLine {
    std::u16string_view keys;
    std::u16string_view what;
};

constexpr std::u16string_view kHeading = u"Keys";
constexpr std::u16string_view kFirst = u"Tap Tools for the drawing commands.";
constexpr std::u16string_view kLast = u"Any key or tap closes this.";
constexpr std::array<KeyLine, 12> kKeys{{
    {u"F1", u"these keys"},
    {u"F10", u"the Tools menu"},
    {u"Return, Esc", u"choose, cancel"},
    {u"arrows", u"move in menus"},
    {u"F12", u"screenshot"},
    {u"Ctrl+R", u"record, stop"},
    {u"F7, F8", u"slower, faster"},
    {u"F9, Pause", u"hold, let go"},
    {u"F6", u"one step when held"},
    {u"Ctrl+1..8", u"zoom"},
    {u"Ctrl+0", u"largest zoom"},
    {u"Alt+Enter", u"full screen"},
}};

constexpr std::uint32_t kBackground = 0x202020;  // the letterbox's grey, as a COLORREF
constexpr std::uint32_t kText = 0xFFFFFF;
constexpr std::uint32_t kKeyText = 0x80E0FF;  // the key names in a warm yellow
constexpr int kMargin = 6;

}  // namespace

// The keys drawn into a screen of the device's size (5-6-5, of its own), then into a texture.
bool SdlFrontEnd::makeKeyHelp() {
    std::string error;
    std::unique_ptr<kdev::Screen> page = kdev::Screen::create(
        kdev::Geometry{width_, height_, kdev::PixelFormat::Rgb565, kdev::Layout::Normal}, &error);
    if (!page) return false;
    kdev::Canvas canvas(*page);
    canvas.fillRect(kdev::Rect{0, 0, width_, height_}, kBackground);
    const kdev::Font& font = kdev::Font::ui();
    int keysWidth = 0;
    for (const KeyLine& line : kKeys) keysWidth = std::max(keysWidth, font.measure(line.keys));
    int y = kMargin;
    font.draw(canvas, kMargin, y, kHeading, kKeyText);
    y += font.lineHeight();
    font.draw(canvas, kMargin, y, kFirst, kText);
    y += font.lineHeight() * 3 / 2;
    const int whatX = kMargin + keysWidth + font.averageCharWidth();
    for (const KeyLine& line : kKeys) {
        font.draw(canvas, kMargin, y, line.keys, kKeyText);
        font.draw(canvas, whatX, y, line.what, kText);
        y += font.lineHeight();
    }
    font.draw(canvas, kMargin, y + font.lineHeight() / 2, kLast, kText);
    keyHelp_.reset(SDL_CreateTexture(renderer_.get(), kTextureFormat, SDL_TEXTUREACCESS_STATIC,
                                     width_, height_));
    if (!keyHelp_) return false;
    SDL_SetTextureScaleMode(keyHelp_.get(), SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(keyHelp_.get(), SDL_BLENDMODE_NONE);
    TexturePixels rows(*page);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) *
                                      static_cast<std::size_t>(height_));
    rows.frame(*page, pixels.data());
    SDL_UpdateTexture(keyHelp_.get(), nullptr, pixels.data(), width_ * 4);
    return true;
}

void SdlFrontEnd::showKeyHelp(bool shown) {
    if (shown == keyHelpShown_) return;
    if (shown && !keyHelp_ && !makeKeyHelp()) return;
    keyHelpShown_ = shown;
    if (trace_) kdev::TraceEvent(*trace_, "window_key_help").field("shown", shown);
    draw();
}

}  // namespace khost
