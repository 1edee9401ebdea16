// Watching it draw (--slow, --record): a front end put between the device and the one that
// shows it. It runs the pacer (core/pacer.h), which presents the screen at every display
// refresh while the program runs and slows the program down, and records every presented
// frame with its time as an animated PNG (apng.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "apng.h"
#include "core/frontend.h"
#include "core/output_file.h"
#include "core/pacer.h"

namespace khost {

// What a recording may keep of its frames, compressed: one that outgrows it is given up at
// once, its memory let go, and its file is not written.
constexpr std::uint64_t kRecordLimitBytes = 1ULL << 30;

class Watch final : public kdev::FrontEnd {
public:
    struct Options {
        kdev::Pacer::Clock clock = kdev::Pacer::Clock::Wall;
        int slow = 1;
        int refreshHz = 60;
        std::string record;  // the APNG's path, empty for none
        int stopFd = -1;
        std::uint64_t recordLimit = kRecordLimitBytes;  // see kRecordLimitBytes
    };
    // Null, with "cannot write FILE: reason", when the recording cannot be made.
    static std::unique_ptr<Watch> create(kdev::FrontEnd& shown, const kdev::Screen& screen,
                                         const Options& options, std::string* error);
    ~Watch() override;

    // When the input ends (the script's last line, a stop signal, the window closed) the
    // recording takes the screen as it is then as its last frame: the shutdown that follows
    // is not recorded.
    bool waitEvent(kdev::InputEvent& event) override;
    void present(const kdev::Screen& screen) override;
    void raise() override { shown_.raise(); }
    void setWakeDescriptor(int fd) override { shown_.setWakeDescriptor(fd); }
    void setIcon(const kdev::Image& icon) override { shown_.setIcon(icon); }

    // Ends the pacing and puts the recording in place, its last frame the screen as it was
    // when the input ended (else as it is now). False, with "cannot write FILE: reason", when
    // it could not be written; then no file is left behind.
    bool finish(std::string* error);

    // Whether --record was given (whatever became of it).
    bool records() const { return !recordPath_.empty(); }

private:
    Watch(kdev::FrontEnd& shown, const kdev::Screen& screen, const Options& options);
    std::int64_t tickNow() const;
    void record(std::int64_t tick);

    kdev::FrontEnd& shown_;
    const kdev::Screen& screen_;
    std::unique_ptr<kdev::Pacer> pacer_;
    int refreshHz_;
    std::optional<ApngWriter> recording_;
    kdev::OutputFile file_;
    std::string recordPath_;
    std::uint64_t recordLimit_ = kRecordLimitBytes;
    std::string recordError_;       // why the recording was given up, empty while it is not
    std::int64_t inputEnded_ = -1;  // the tick at which the input ended, -1 while it goes on
};

}  // namespace khost
