/*
 * Turns the evdev nodes in /dev/input into the device's input events. PanelInputs finds event
 * nodes when it is built and later through an inotify watch, and keeps one Device for each node
 * that is a pointer or a keyboard. On each read, every Device drains its node through libevdev
 * into its EvdevTranslator, and the events from all devices are merged by their kernel timestamps.
 * The translator reports keys at once, but reports stylus down, up and move only at SYN_REPORT. A
 * device whose read fails is dropped after its translator lifts any stroke it held down.
 */
#include "fbdev/input.h"
#include "say.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace khost {

namespace {

// Both Enter keys give Return; any other code yields nullopt and the key is ignored.
std::optional<kdev::Key> deviceKey(unsigned code) {
    switch (code) {
        case KEY_ENTER:
        case KEY_KPENTER:
            return kdev::Key::Return;
        case KEY_ESC:
            return kdev::Key::Escape;
        case KEY_TAB:
            return kdev::Key::Tab;
        case KEY_SPACE:
            return kdev::Key::Space;
        case KEY_LEFT:
            return kdev::Key::Left;
        case KEY_RIGHT:
            return kdev::Key::Right;
        case KEY_UP:
            return kdev::Key::Up;
        case KEY_DOWN:
            return kdev::Key::Down;
        case KEY_F10:
            return kdev::Key::F10;
        default:
            return std::nullopt;
    }
}

// evdev's key values: released, pressed, and the kernel's autorepeat while held.
constexpr int kPressed = 1;
// A release (0) matches none of the key branches, so it produces no event.
constexpr int kRepeated = 2;

}  // namespace

EvdevTranslator::EvdevTranslator(const TouchMapping& mapping, bool pointer, bool multiTouch,
                                 TouchAxis x, TouchAxis y, int slot)
    : mapping_(mapping), pointer_(pointer), multiTouch_(multiTouch), x_(x), y_(y), slot_(slot) {}

// The position goes through the calibration matrix to a panel pixel, then through the layout: with
// Mirrored on a 320-wide panel, panel x 10 becomes logical x 309.
PanelPoint EvdevTranslator::logical() const {
    const PanelPoint panel =
        touchToPanel(mapping_.matrix, x_, y_, mapping_.panelWidth, mapping_.panelHeight);
    return panelToLogical(mapping_.layout, mapping_.panelWidth, panel);
}

void EvdevTranslator::handle(unsigned type, unsigned code, int value,
                             std::deque<kdev::InputEvent>* events) {
    // Only the coordinate is stored here; the event waits for SYN_REPORT.
    if (type == EV_ABS && pointer_ && !multiTouch_ && (code == ABS_X || code == ABS_Y)) {
        (code == ABS_X ? x_ : y_).value = value;
        moved_ = true;
    } else if (type == EV_ABS && pointer_ && multiTouch_) {
        // The first contact is the stylus: it goes down when a contact starts while none is
        // followed, and up when that contact ends; other fingers are not followed.
        if (code == ABS_MT_SLOT) {
            slot_ = value;
        } else if (code == ABS_MT_TRACKING_ID) {
            // A contact starts only while none is followed, so a second finger during a stroke
            // changes nothing.
            if (value >= 0 && contact_ < 0) {
                contact_ = slot_;
                down_ = true;
            } else if (value < 0 && contact_ == slot_) {
                contact_ = -1;
                down_ = false;
            }
        } else if ((code == ABS_MT_POSITION_X || code == ABS_MT_POSITION_Y) &&
                   (slot_ == contact_ || contact_ < 0)) {
            (code == ABS_MT_POSITION_X ? x_ : y_).value = value;
            // Positions count from the followed slot, or from any slot while none is followed, so
            // the next contact starts from a current point.
            moved_ = true;
        }
    } else if (type == EV_KEY && (code == BTN_TOUCH || code == BTN_LEFT)) {
        // On multi-touch devices BTN_TOUCH is ignored; down_ follows tracking ids instead.
        if (pointer_ && !multiTouch_) down_ = value != 0;
    } else if (type == EV_KEY && (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT)) {
        (code == KEY_LEFTSHIFT ? leftShift_ : rightShift_) = value != 0;
    } else if (type == EV_KEY && (value == kPressed || value == kRepeated)) {
        // The press and each autorepeat; the device decides whether a repeat acts.
        const bool shift = leftShift_ || rightShift_;
        // Shift is tracked on every device, so shift on one keyboard applies to keys from another.
        if (const auto key = deviceKey(code))
            events->push_back(value == kPressed ? kdev::InputEvent::keyDown(*key, shift)
                                                : kdev::InputEvent::keyRepeat(*key, shift));
    } else if (type == EV_SYN && code == SYN_REPORT) {
        const PanelPoint p = logical();
        // At most one event per report: a report that both presses and moves gives only
        // stylusDown, at the new point.
        if (down_ && !wasDown_)
            events->push_back(kdev::InputEvent::stylusDown(p.x, p.y));
        else if (!down_ && wasDown_)
            events->push_back(kdev::InputEvent::stylusUp(p.x, p.y));
        else if (down_ && moved_)
            events->push_back(kdev::InputEvent::stylusMove(p.x, p.y));
        // This is the state the next report is compared against.
        wasDown_ = down_;
        // A report with no new coordinate produces no move.
        moved_ = false;
    }
}

void EvdevTranslator::gone(std::deque<kdev::InputEvent>* events) {
    // Nothing was reported down, so there is nothing to lift.
    if (!wasDown_) return;
    const PanelPoint p = logical();
    events->push_back(kdev::InputEvent::stylusUp(p.x, p.y));
    down_ = wasDown_ = false;
    contact_ = -1;
}

// ---- Devices in /dev/input ---------------------------------------------------------------

struct PanelInputs::Device {
    std::string path;
    int fd = -1;
    libevdev* dev = nullptr;
    std::optional<EvdevTranslator> translator;

    ~Device() {
        if (dev) libevdev_free(dev);
        if (fd >= 0) close(fd);
    }

    // Each event this device has waiting, with its time in microseconds; false when the
    // device has gone.
    bool pump(std::vector<std::pair<long long, kdev::InputEvent>>* out) {
        std::deque<kdev::InputEvent> made;
        input_event ev;
        // After LIBEVDEV_READ_STATUS_SYNC, sync mode replays the state the kernel dropped until
        // -EAGAIN, then reading returns to normal.
        unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
        long long at = 0;
        for (;;) {
            const int rc = libevdev_next_event(dev, flag, &ev);
            if (rc == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
                flag = LIBEVDEV_READ_FLAG_NORMAL;  // caught up after dropped events
                continue;
            }
            if (rc == -EAGAIN) return true;
            if (rc < 0) {
                translator->gone(&made);
                // These events carry the time of the last event read in this pump, or 0 if none
                // was read, which sorts them first.
                for (; !made.empty(); made.pop_front()) out->emplace_back(at, made.front());
                return false;
            }
            if (rc == LIBEVDEV_READ_STATUS_SYNC) flag = LIBEVDEV_READ_FLAG_SYNC;
            translator->handle(ev.type, ev.code, ev.value, &made);
            // The timestamp is taken after handle, and the events this input made are stamped with
            // it.
            at = static_cast<long long>(ev.input_event_sec) * 1000000 +
                 static_cast<long long>(ev.input_event_usec);
            for (; !made.empty(); made.pop_front()) out->emplace_back(at, made.front());
        }
    }
};

PanelInputs::PanelInputs(const TouchMapping& mapping) : mapping_(mapping) {
    // If inotify fails, nodes present now are still read, but none that appear later.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // IN_ATTRIB lets add retry a node whose permissions change after it was created.
    if (watch_ >= 0) inotify_add_watch(watch_, "/dev/input", IN_CREATE | IN_ATTRIB);
    if (DIR* dir = opendir("/dev/input")) {
        while (dirent* e = readdir(dir)) add(e->d_name);
        closedir(dir);
    }
    if (devices_.empty())
        say("no touchscreen, tablet or keyboard in /dev/input: waiting for one (end with SIGTERM)");
}

PanelInputs::~PanelInputs() {
    if (watch_ >= 0) close(watch_);
}

void PanelInputs::descriptors(std::vector<pollfd>* out) const {
    // watch_ is pushed even when it is -1; poll ignores negative descriptors.
    out->push_back({watch_, POLLIN, 0});
    for (const auto& d : devices_) out->push_back({d->fd, POLLIN, 0});
}

void PanelInputs::read(std::deque<kdev::InputEvent>* events) {
    char buffer[4096] __attribute__((aligned(__alignof__(inotify_event))));
    ssize_t n;
    // The watch is non-blocking, so the loop ends when read returns -1 with EAGAIN.
    while (watch_ >= 0 && (n = ::read(watch_, buffer, sizeof buffer)) > 0)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // Records without a name are skipped but still stepped over by their length.
            if (e->len) add(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    // The devices' events in the order they happened: a key on the keyboard and then a tap on
    // the touch panel reach the device in that order, whichever device is read first.
    std::vector<std::pair<long long, kdev::InputEvent>> timed;
    for (auto it = devices_.begin(); it != devices_.end();)
        it = (*it)->pump(&timed) ? it + 1 : devices_.erase(it);
    // A stable sort keeps events with equal times in device order and in the order each device
    // read them.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, event] : timed) events->push_back(event);
}

void PanelInputs::add(const char* name) {
    if (std::strncmp(name, "event", 5) != 0) return;
    const std::string path = std::string("/dev/input/") + name;
    // A node can be named again by IN_ATTRIB after IN_CREATE; it is opened only once.
    for (const auto& d : devices_)
        if (d->path == path) return;
    auto d = std::make_unique<Device>();
    d->path = path;
    d->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Nothing is stored, so a later IN_ATTRIB on this node tries again.
    if (d->fd < 0) return;  // not ours to read (yet: its permissions may come later)
    if (libevdev_new_from_fd(d->fd, &d->dev) < 0) {
        // This keeps the destructor from freeing it; the destructor still closes fd when d goes
        // out of scope.
        d->dev = nullptr;
        return;
    }
    libevdev* dev = d->dev;
    const bool single =
        libevdev_has_event_code(dev, EV_ABS, ABS_X) && libevdev_has_event_code(dev, EV_ABS, ABS_Y);
    const bool multi = libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_X) &&
                       libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_Y) &&
                       libevdev_has_event_code(dev, EV_ABS, ABS_MT_TRACKING_ID);
    const bool button = libevdev_has_event_code(dev, EV_KEY, BTN_TOUCH) ||
                        libevdev_has_event_code(dev, EV_KEY, BTN_LEFT);
    // A device with both reports its first contact as ABS_X/ABS_Y too: those are followed.
    const bool pointer = (single && button) || multi;
    // A touchscreen with ABS_X, ABS_Y, BTN_TOUCH and multi-touch axes is followed as single-touch.
    // A multi-touch device without ABS_X/ABS_Y or a button is followed by slots.
    const bool multiTouch = pointer && !(single && button);
    const bool keyboard = libevdev_has_event_code(dev, EV_KEY, KEY_ENTER);
    if (!pointer && !keyboard) return;
    auto axis = [&](unsigned code) {
        // A keyboard-only device gets empty axes, which its translator never uses.
        const input_absinfo* a = pointer ? libevdev_get_abs_info(dev, code) : nullptr;
        return a ? TouchAxis{a->value, a->minimum, a->maximum} : TouchAxis{};
    };
    // The starting slot attributes position events that come before any ABS_MT_SLOT to the right
    // contact.
    const int slot = multiTouch ? libevdev_get_current_slot(dev) : 0;
    d->translator.emplace(mapping_, pointer, multiTouch,
                          axis(multiTouch ? ABS_MT_POSITION_X : ABS_X),
                          axis(multiTouch ? ABS_MT_POSITION_Y : ABS_Y), slot);
    devices_.push_back(std::move(d));
}

}  // namespace khost
