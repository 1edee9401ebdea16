// The one seam between the device and whatever shows it: the SDL2 window or the headless
// runner. The device core knows nothing else of them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/screen.h"

namespace kdev {

class Screen;
struct Image;

// Device keys, named as the platform's virtual-key codes.
enum class Key : unsigned {
    Return = 0x0D,
    Escape = 0x1B,
    Tab = 0x09,
    Space = 0x20,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
    F10 = 0x79,
};

struct InputEvent {
    enum class Kind {
        StylusDown,  // x, y in device pixels
        StylusMove,
        StylusUp,
        KeyDown,  // key; repeat when it is the autorepeat of a held key
        Close,    // the host window's close button: closes the main window
        Command,  // posts WM_COMMAND with `command` to the main window
        Wake,     // the wake descriptor became readable (another instance is asking)
    };
    Kind kind = Kind::Wake;
    int x = 0;
    int y = 0;
    Key key = Key::Return;
    bool shift = false;   // Shift was held with the key
    bool repeat = false;  // the key is held and repeats: the device decides whether it acts
    unsigned command = 0;

    // Front ends report input raw: every press and autorepeat of a key, the stylus wherever
    // the pointer is (off the screen too). The device decides what acts (wm/input_rules.h).
    // Named constructors: every front end, script player and test builds its events with these.
    static InputEvent stylusDown(int x, int y) { return at(Kind::StylusDown, x, y); }
    static InputEvent stylusMove(int x, int y) { return at(Kind::StylusMove, x, y); }
    static InputEvent stylusUp(int x, int y) { return at(Kind::StylusUp, x, y); }
    static InputEvent keyDown(Key k, bool withShift = false) {
        InputEvent e;
        e.kind = Kind::KeyDown;
        e.key = k;
        e.shift = withShift;
        return e;
    }
    static InputEvent keyRepeat(Key k, bool withShift = false) {
        InputEvent e = keyDown(k, withShift);
        e.repeat = true;
        return e;
    }
    static InputEvent closeRequest() { return of(Kind::Close); }
    static InputEvent postCommand(unsigned id) {
        InputEvent e = of(Kind::Command);
        e.command = id;
        return e;
    }
    static InputEvent wakeUp() { return of(Kind::Wake); }

private:
    static InputEvent of(Kind k) {
        InputEvent e;
        e.kind = k;
        return e;
    }
    static InputEvent at(Kind k, int px, int py) {
        InputEvent e = of(k);
        e.x = px;
        e.y = py;
        return e;
    }
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Blocks until the next input event. Returns false when no more input will ever come
    // (a script has ended); the device then closes the main window.
    virtual bool waitEvent(InputEvent& event) = 0;

    // The one presenter, asked by all who want the screen seen: the window manager when the
    // device waits for input, GXEndDraw when the program's drawing is final, and the pacer at
    // each display refresh while the program runs or is held. It presents only when the screen
    // changed since it last did: its generation moved (the device drew, or one of the
    // program's procedures returned), or `programRan` says the program has run since, whose
    // writes into the screen memory nobody sees.
    void show(const Screen& screen, bool programRan = false) {
        if (!programRan && shown_ == screen.generation()) return;
        shown_ = screen.generation();
        present(screen);
    }

    // Shows the screen; only show() calls it (and a front end that wraps another, its own).
    // A front end may coalesce.
    virtual void present(const Screen& screen) = 0;

    // While the program keeps the thread (drawing, or held in slow motion), the front end
    // answers its own events here, at every display refresh: a window's slow-motion keys and
    // its close.
    virtual void answer() {}

    // Another instance asked this one to come to the front.
    virtual void raise() = 0;

    // A descriptor that becomes readable when another instance sends a request; waitEvent
    // returns a Wake event when it does. -1 for none.
    virtual void setWakeDescriptor(int fd) = 0;

    // The program's main window has this class icon: a front end with a window of its own
    // shows it as that window's icon. Others have nothing to show it on.
    virtual void setIcon(const Image& icon) { (void)icon; }

private:
    std::optional<std::uint64_t> shown_;  // the screen's generation last presented
};

}  // namespace kdev
