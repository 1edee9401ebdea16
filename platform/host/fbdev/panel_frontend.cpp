// The panel front end: the driver's memory made the device's screen (directly where its pixels
// are the device's own, else through a conversion on present), the console taken, and input
// from evdev.
#include "fbdev/panel_frontend.h"
#include "say.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <vector>

#include "common/strings.h"
#include "fbdev/console.h"
#include "fbdev/input.h"
#include "fbdev/panel_device.h"
#include "signals.h"

namespace khost {

namespace {

void note(const std::string& line) { say(line); }

class Panel : public PanelFrontEnd {
public:
    ~Panel() override {
        inputs_.reset();
        screen_.reset();
        restoreConsole();
        device_.reset();
    }

    std::unique_ptr<kdev::Screen> takeScreen() override { return std::move(screen_); }

    bool waitEvent(kdev::InputEvent& event) override {
        std::vector<pollfd> fds;
        for (;;) {
            if (!events_.empty()) {
                event = events_.front();
                events_.pop_front();
                return true;
            }
            fds.clear();
            fds.push_back({stopDescriptor(), POLLIN, 0});
            fds.push_back({wakeFd_, POLLIN, 0});
            inputs_->descriptors(&fds);
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds[0].revents) return false;  // a stop signal ends the input
            if (fds[1].revents) {
                event = kdev::InputEvent::wakeUp();
                return true;
            }
            inputs_->read(&events_);
        }
    }

    void present(const kdev::Screen& screen) override {
        if (converter_) {
            // The device's memory lies as the panel's does (kdev::Screen::create gives a
            // rotated or mirrored screen the same physical rows): row for row, nothing turned.
            const PanelMemory& m = device_->memory();
            const std::uint16_t* from = screen.memory();
            unsigned char* to = m.pixels;
            for (int y = 0; y < m.height; ++y, from += m.width, to += m.pitch)
                converter_->convertRow(from, to, m.width);
        }
        device_->flush();
    }

    void raise() override {}
    void setWakeDescriptor(int fd) override { wakeFd_ = fd; }

    bool open(const PanelOptions& options, std::string* error) {
        // The console first: one in text mode takes the depth the driver is then asked for as
        // its own, and would put that back when it returns to text mode after ours.
        std::string consoleNote;
        const bool console = takeConsole(&consoleNote);
        device_ = options.kind == PanelOptions::Kind::Drm
                      ? openDrm(options.path, options.format, error)
                      : openFbdev(options.path, options.format, error);
        if (!device_) {
            restoreConsole();
            return false;
        }
        const PanelMemory& m = device_->memory();
        const kdev::Layout layout =
            options.layout == kdev::Layout::Padded ? kdev::Layout::Normal : options.layout;
        if (const auto direct = directFormat(m.format)) {
            screen_ = kdev::Screen::adopt(m.width, m.height, *direct,
                                          reinterpret_cast<std::uint16_t*>(m.pixels), m.pitch,
                                          error, layout);
        } else {
            const kdev::PixelFormat drawing = drawingFormat(m.format);
            const bool turned = layout == kdev::Layout::Rotated;
            screen_ = kdev::Screen::create(
                {turned ? m.height : m.width, turned ? m.width : m.height, drawing, layout}, error);
            converter_ = std::make_unique<PanelConverter>(drawing, m.format);
            note(kdev::printable(options.path) + ": the panel's " +
                 std::to_string(m.format.bitsPerPixel) +
                 "-bit pixels are not the device's; drawing into memory of its own, copied to "
                 "the panel on every change");
        }
        if (!screen_) {
            *error = kdev::printable(options.path) + ": " + *error;
            device_.reset();
            restoreConsole();
            return false;
        }
        if (!console) note(consoleNote);
        TouchMapping mapping;
        mapping.panelWidth = m.width;
        mapping.panelHeight = m.height;
        mapping.layout = layout;
        mapping.matrix = options.touchMatrix;
        inputs_ = std::make_unique<PanelInputs>(mapping);
        return true;
    }

private:
    std::unique_ptr<PanelDevice> device_;
    std::unique_ptr<kdev::Screen> screen_;
    std::unique_ptr<PanelConverter> converter_;
    std::unique_ptr<PanelInputs> inputs_;
    std::deque<kdev::InputEvent> events_;
    int wakeFd_ = -1;
};

}  // namespace

std::unique_ptr<PanelFrontEnd> openPanel(const PanelOptions& options, std::string* error) {
    auto panel = std::make_unique<Panel>();
    if (!panel->open(options, error)) return nullptr;
    return panel;
}

}  // namespace khost
