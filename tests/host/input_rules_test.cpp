// One rule for a held key and for a stroke, whichever front end the input comes from: the same
// raw input (keys pressed, held and let go; a pointer pressed, moved and lifted), through each
// front end's own translation, makes the device act the same.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/frontend.h"
#include "test_device.h"
#include "web/page_event.h"
#if KESTROVA_HAVE_SDL
#include "sdl/sdl_input.h"
#endif
#if KESTROVA_HAVE_PANEL
#include <linux/input-event-codes.h>

#include "fbdev/input.h"
#endif

namespace {

constexpr int kWidth = 240, kHeight = 320;

// One step of raw input as a user makes it, at device pixels.
struct Raw {
    enum Kind { Press, Repeat, Release, Down, Move, Up, OtherDown, OtherUp } kind;
    kdev::Key key = kdev::Key::Return;  // Press, Repeat, Release
    int x = 0, y = 0;                   // the pointer steps: where the pointer is
};
Raw press(kdev::Key k) { return {Raw::Press, k}; }
Raw repeat(kdev::Key k) { return {Raw::Repeat, k}; }
Raw release(kdev::Key k) { return {Raw::Release, k}; }
Raw down(int x, int y) { return {Raw::Down, {}, x, y}; }
Raw move(int x, int y) { return {Raw::Move, {}, x, y}; }
Raw up(int x, int y) { return {Raw::Up, {}, x, y}; }
// Another button of the pointer (a mouse's right button, a pen's barrel button) pressed or
// let go where the pointer is.
Raw otherDown(int x, int y) { return {Raw::OtherDown, {}, x, y}; }
Raw otherUp(int x, int y) { return {Raw::OtherUp, {}, x, y}; }

bool onScreen(const Raw& r) { return r.x >= 0 && r.y >= 0 && r.x < kWidth && r.y < kHeight; }

using Events = std::vector<kdev::InputEvent>;

// A front end's translation of raw steps, or nullopt where it cannot be given one of them.
struct FrontEnd {
    const char* name;
    std::function<std::optional<Events>(const std::vector<Raw>&)> translate;
};

#if KESTROVA_HAVE_SDL
SDL_Keycode sdlKey(kdev::Key k) {
    switch (k) {
        case kdev::Key::Return:
            return SDLK_RETURN;
        case kdev::Key::Escape:
            return SDLK_ESCAPE;
        case kdev::Key::Tab:
            return SDLK_TAB;
        case kdev::Key::Space:
            return SDLK_SPACE;
        case kdev::Key::Left:
            return SDLK_LEFT;
        case kdev::Key::Up:
            return SDLK_UP;
        case kdev::Key::Right:
            return SDLK_RIGHT;
        case kdev::Key::Down:
            return SDLK_DOWN;
        case kdev::Key::F10:
            return SDLK_F10;
    }
    return SDLK_UNKNOWN;
}

// The window: SDL's events, positions already in device pixels (the renderer's logical size),
// the letterbox off the screen. The window hands key presses and mouse events to these.
std::optional<Events> throughTheWindow(const std::vector<Raw>& steps) {
    Events out;
    Uint32 held = 0;  // the mouse buttons held, as SDL reports them with a motion
    for (const Raw& r : steps) {
        SDL_Event e{};
        switch (r.kind) {
            case Raw::Press:
            case Raw::Repeat:
            case Raw::Release:
                e.type = r.kind == Raw::Release ? SDL_KEYUP : SDL_KEYDOWN;
                e.key.repeat = r.kind == Raw::Repeat;
                e.key.keysym.sym = sdlKey(r.key);
                break;
            case Raw::Down:
            case Raw::Up:
            case Raw::OtherDown:
            case Raw::OtherUp: {
                const bool pressed = r.kind == Raw::Down || r.kind == Raw::OtherDown;
                e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.button =
                    r.kind == Raw::Down || r.kind == Raw::Up ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
                const Uint32 mask = SDL_BUTTON(e.button.button);
                if (!pressed && !(held & mask)) return std::nullopt;  // never let go unpressed
                held = pressed ? held | mask : held & ~mask;
                e.button.x = r.x;
                e.button.y = r.y;
                break;
            }
            case Raw::Move:
                e.type = SDL_MOUSEMOTION;
                e.motion.state = held;
                e.motion.x = r.x;
                e.motion.y = r.y;
                break;
        }
        const std::optional<kdev::InputEvent> ev = e.type == SDL_KEYDOWN
                                                       ? khost::deviceKeyEvent(e.key)
                                                   : e.type == SDL_KEYUP ? std::nullopt
                                                                         : khost::stylusEvent(e);
        if (ev) out.push_back(*ev);
    }
    return out;
}
#endif

#if KESTROVA_HAVE_PANEL
unsigned evdevKey(kdev::Key k) {
    switch (k) {
        case kdev::Key::Return:
            return KEY_ENTER;
        case kdev::Key::Escape:
            return KEY_ESC;
        case kdev::Key::Tab:
            return KEY_TAB;
        case kdev::Key::Space:
            return KEY_SPACE;
        case kdev::Key::Left:
            return KEY_LEFT;
        case kdev::Key::Up:
            return KEY_UP;
        case kdev::Key::Right:
            return KEY_RIGHT;
        case kdev::Key::Down:
            return KEY_DOWN;
        case kdev::Key::F10:
            return KEY_F10;
    }
    return KEY_RESERVED;
}

// The panel: a tablet and keyboard in one evdev device, its axes ten steps a device pixel, so
// a pen moving within one pixel changes its axes and stays on that pixel. Off the screen the
// axes report past their range; a touch cannot start there.
std::optional<Events> throughThePanel(const std::vector<Raw>& steps) {
    khost::TouchMapping mapping;
    mapping.panelWidth = kWidth;
    mapping.panelHeight = kHeight;
    khost::EvdevTranslator tablet(mapping, true, false, {0, 0, kWidth * 10 - 10},
                                  {0, 0, kHeight * 10 - 10});
    std::deque<kdev::InputEvent> out;
    int jitter = 0;  // where within the device pixel the pen is
    bool penDown = false;
    auto report = [&](unsigned type, unsigned code, int value) {
        tablet.handle(type, code, value, &out);
    };
    for (const Raw& r : steps) {
        switch (r.kind) {
            case Raw::Press:
            case Raw::Repeat:
            case Raw::Release:
                report(EV_KEY, evdevKey(r.key),
                       r.kind == Raw::Press    ? 1
                       : r.kind == Raw::Repeat ? 2
                                               : 0);
                break;
            case Raw::Down:
            case Raw::Move:
            case Raw::Up:
                // A pen is not pressed again before it lifts, nor pressed off the screen.
                if (r.kind == Raw::Down && (penDown || !onScreen(r))) return std::nullopt;
                if (r.kind != Raw::Move) penDown = r.kind == Raw::Down;
                jitter = (jitter + 3) % 10;
                report(EV_ABS, ABS_X, r.x * 10 + jitter);
                report(EV_ABS, ABS_Y, r.y * 10 + jitter);
                if (r.kind != Raw::Move) report(EV_KEY, BTN_LEFT, r.kind == Raw::Down);
                break;
            case Raw::OtherDown:
            case Raw::OtherUp:
                report(EV_KEY, BTN_RIGHT, r.kind == Raw::OtherDown);
                break;
        }
        report(EV_SYN, SYN_REPORT, 0);
    }
    return Events(out.begin(), out.end());
}
#endif

// The page: what page.js sends for the browser's events (the device key's code by
// KeyboardEvent.key, the primary pointer's device pixel), read as the page's front end reads
// it. The page's pointer events come from its canvas, so a press is always on the screen; a
// mouse's second button pressed or let go during a stroke comes as a pointermove where the
// pointer is, and a press of it alone is not the primary button's; a second pointer pressed
// during a stroke is not followed.
std::optional<Events> throughThePage(const std::vector<Raw>& steps) {
    Events out;
    bool stroke = false;
    auto send = [&](int kind, int x, int y, int key, int isRepeat) {
        const int e[khost::kPageEventInts] = {kind, x, y, key, isRepeat};
        if (const auto ev = khost::pageEvent(e)) out.push_back(*ev);
    };
    for (const Raw& r : steps) {
        switch (r.kind) {
            case Raw::Press:
            case Raw::Repeat:
                send(3, 0, 0, static_cast<int>(r.key), r.kind == Raw::Repeat);
                break;
            case Raw::Release:
                break;
            case Raw::Down:
                if (!onScreen(r)) return std::nullopt;
                if (stroke) break;  // another pointer while the stylus is held: not followed
                stroke = true;
                send(0, r.x, r.y, 0, 0);
                break;
            case Raw::Move:
            case Raw::OtherDown:
            case Raw::OtherUp:
                if (stroke) send(1, r.x, r.y, 0, 0);
                break;
            case Raw::Up:
                if (stroke) send(2, r.x, r.y, 0, 0);
                stroke = false;
                break;
        }
    }
    return out;
}

// A headless script: its down, move and up lines are the stylus as they say, its key lines key
// presses; it has no autorepeat and no other button.
std::optional<Events> throughAScript(const std::vector<Raw>& steps) {
    Events out;
    for (const Raw& r : steps) {
        switch (r.kind) {
            case Raw::Press:
                out.push_back(kdev::InputEvent::keyDown(r.key));
                break;
            case Raw::Release:
                break;
            case Raw::Down:
                out.push_back(kdev::InputEvent::stylusDown(r.x, r.y));
                break;
            case Raw::Move:
                out.push_back(kdev::InputEvent::stylusMove(r.x, r.y));
                break;
            case Raw::Up:
                out.push_back(kdev::InputEvent::stylusUp(r.x, r.y));
                break;
            case Raw::Repeat:
            case Raw::OtherDown:
            case Raw::OtherUp:
                return std::nullopt;
        }
    }
    return out;
}

// What the program's window was told: a key's message and key, or a stylus message and its
// client point.
struct Told {
    UINT message;
    int a, b;
    bool operator==(const Told&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Told& t) {
    return os << "{0x" << std::hex << t.message << std::dec << ", " << t.a << ", " << t.b << "}";
}

std::vector<Told> g_told;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case WM_KEYDOWN:
            g_told.push_back({message, static_cast<int>(first), 0});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            g_told.push_back(
                {message, static_cast<short>(LOWORD(second)), static_cast<short>(second >> 16)});
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window, message, first, second);
}

// The device with one window filling its screen, given the events and then a close.
std::vector<Told> deviceActsOn(const Events& events) {
    g_told.clear();
    TestDevice dev{kdev::Geometry{kWidth, kHeight}};
    WNDCLASSW wc{};
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = dev.instance();
    wc.lpszClassName = u"Recorder";
    RegisterClassW(&wc);
    if (!CreateWindowExW(0, u"Recorder", u"", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                         dev.instance(), nullptr))
        ADD_FAILURE() << "no window";
    for (const kdev::InputEvent& e : events) dev.frontEnd().push(e);
    dev.frontEnd().close();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    return g_told;
}

Told key(kdev::Key k) { return {WM_KEYDOWN, static_cast<int>(k), 0}; }
Told stylusDown(int x, int y) { return {WM_LBUTTONDOWN, x, y}; }
Told stylusMove(int x, int y) { return {WM_MOUSEMOVE, x, y}; }
Told stylusUp(int x, int y) { return {WM_LBUTTONUP, x, y}; }

TEST(InputRules, EveryFrontEndsRawInputMakesTheDeviceActTheSame) {
    using K = kdev::Key;
    const std::vector<FrontEnd> frontEnds = {
#if KESTROVA_HAVE_SDL
        {"window", throughTheWindow},
#endif
#if KESTROVA_HAVE_PANEL
        {"panel", throughThePanel},
#endif
        {"page", throughThePage},
        {"script", throughAScript},
    };
    struct Case {
        const char* what;
        std::vector<Raw> steps;
        std::vector<Told> told;
    };
    const Case cases[] = {
        {"a held key other than an arrow acts once, when pressed",
         {press(K::Return), repeat(K::Return), repeat(K::Return), release(K::Return),
          press(K::Escape), repeat(K::Escape), release(K::Escape), press(K::Space),
          repeat(K::Space), release(K::Space), press(K::Tab), repeat(K::Tab), release(K::Tab)},
         {key(K::Return), key(K::Escape), key(K::Space), key(K::Tab)}},
        {"a held arrow moves on with each repeat",
         {press(K::Down), repeat(K::Down), repeat(K::Down), release(K::Down), press(K::Left),
          release(K::Left)},
         {key(K::Down), key(K::Down), key(K::Down), key(K::Left)}},
        {"keys pressed again and again act each time",
         {press(K::Return), release(K::Return), press(K::Return), release(K::Return)},
         {key(K::Return), key(K::Return)}},
        {"a press that trembles within one device pixel is a tap",
         {down(50, 60), move(50, 60), move(50, 60), up(50, 60)},
         {stylusDown(50, 60), stylusUp(50, 60)}},
        {"a stroke is followed off the screen, held to its edge",
         {down(10, 300), move(20, 310), move(-40, 400), move(-50, 500), up(-60, 600)},
         {stylusDown(10, 300), stylusMove(20, 310), stylusMove(0, 319), stylusUp(0, 319)}},
        {"a stroke is followed past the far edges too",
         {down(230, 5), move(300, -9), up(239, 0), down(0, 0), up(0, 0)},
         {stylusDown(230, 5), stylusMove(239, 0), stylusUp(239, 0), stylusDown(0, 0),
          stylusUp(0, 0)}},
        {"a press off the screen starts no stroke; the next one on it does",
         {down(-5, 100), move(30, 100), up(30, 100), down(240, 100), up(239, 100), down(100, 320),
          up(100, 319), down(30, 100), up(30, 100)},
         {stylusDown(30, 100), stylusUp(30, 100)}},
        {"a pointer hovering or another button neither starts, moves nor ends a stroke",
         {move(60, 70), otherDown(70, 80), otherUp(70, 80), down(70, 80), otherDown(70, 80),
          move(90, 100), otherUp(90, 100), up(90, 100)},
         {stylusDown(70, 80), stylusMove(90, 100), stylusUp(90, 100)}},
        {"a second press during a stroke is not a new stroke",
         {down(10, 10), down(50, 50), up(50, 50)},
         {stylusDown(10, 10), stylusUp(50, 50)}},
    };
    for (const Case& c : cases) {
        int tried = 0;
        for (const FrontEnd& f : frontEnds) {
            SCOPED_TRACE(std::string(c.what) + ", through the " + f.name);
            const std::optional<Events> events = f.translate(c.steps);
            if (!events) continue;  // input this front end never has
            ++tried;
            EXPECT_EQ(deviceActsOn(*events), c.told);
        }
        EXPECT_GE(tried, 1) << c.what;
    }
}

// A script may move or lift the stylus with no press before it: that reaches the window as the
// script says, as it always has. Only a script does: the other front ends report a pointer only
// while it is pressed.
TEST(InputRules, AScriptsMoveOrLiftWithNoPressIsAsItSays) {
    EXPECT_EQ(deviceActsOn({kdev::InputEvent::stylusMove(5, 6), kdev::InputEvent::stylusMove(5, 6),
                            kdev::InputEvent::stylusUp(200, 7)}),
              (std::vector<Told>{stylusMove(5, 6), stylusMove(5, 6), stylusUp(200, 7)}));
}

// The page's events are read as page.js sends them; a kind or key it never sends is nothing.
TEST(InputRules, ThePagesEventsAreReadAsSent) {
    const int repeatedReturn[khost::kPageEventInts] = {3, 0, 0, 0x0D, 1};
    const auto held = khost::pageEvent(repeatedReturn);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->kind, kdev::InputEvent::Kind::KeyDown);
    EXPECT_EQ(held->key, kdev::Key::Return);
    EXPECT_TRUE(held->repeat);
    const int offTheScreen[khost::kPageEventInts] = {2, -3, 400, 0, 0};
    const auto lift = khost::pageEvent(offTheScreen);
    ASSERT_TRUE(lift);
    EXPECT_EQ(lift->kind, kdev::InputEvent::Kind::StylusUp);
    EXPECT_EQ(std::pair(lift->x, lift->y), std::pair(-3, 400));
    for (const auto& e : std::vector<std::vector<int>>{{3, 0, 0, 0x41, 0},
                                                       {3, 0, 0, -1, 0},
                                                       {4, 0, 0, 0, 0},
                                                       {6, 0, 0, 0, 0},
                                                       {-1, 0, 0, 0, 0}}) {
        SCOPED_TRACE(e[0] * 1000 + e[3]);
        const int raw[khost::kPageEventInts] = {e[0], e[1], e[2], e[3], e[4]};
        EXPECT_FALSE(khost::pageEvent(raw));
    }
}

}  // namespace
