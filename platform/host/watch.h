// Watching it draw (--slow, --record): a front end put between the device and the one that
// shows it. It runs the pacer (core/pacer.h), which presents the screen at every display
// refresh while the program runs and slows the program down, and records every presented
// frame with its time as an animated PNG (recorder.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/frontend.h"
#include "core/pacer.h"
#include "recorder.h"

namespace khost {

class Watch final : public kdev::FrontEnd {
public:
    struct Options {
        kdev::Pacer::Clock clock = kdev::Pacer::Clock::Wall;
        int slow = 1;
        int refreshHz = 60;
        std::string record;  // the APNG's path, empty for none
        int stopFd = -1;
        std::uint64_t recordLimit = kRecordLimitBytes;  // see kRecordLimitBytes
        int recordZoom = 1;                             // --record-zoom
        bool realTime = false;  // --real-time: pauses are not cut to a second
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
    void answer() override { shown_.answer(); }
    void raise() override { shown_.raise(); }
    void setWakeDescriptor(int fd) override { shown_.setWakeDescriptor(fd); }
    void setIcon(const kdev::Image& icon) override { shown_.setIcon(icon); }

    // Ends the pacing and puts the recording in place, its last frame the screen as it was
    // when the input ended (else as it is now). False, with "cannot write FILE: reason", when
    // it could not be written; then no file is left behind.
    bool finish(std::string* error);

    // Slow motion, for a front end's keys (core/pacer.h): none once finish() has run.
    bool pacing() const { return pacer_ != nullptr; }
    int slow() const { return pacer_ ? pacer_->slow() : 1; }
    void setSlow(int slow) {
        if (pacer_) pacer_->setSlow(slow);
    }
    bool paused() const { return pacer_ && pacer_->paused(); }
    void setPaused(bool paused) {
        if (pacer_) pacer_->setPaused(paused);
    }
    void step() {
        if (pacer_) pacer_->step();
    }
    // The input waited this long (a script's idle): the virtual clock moves on as much.
    void advance(std::int64_t nanos) {
        if (pacer_) pacer_->advance(nanos);
    }

    // Whether --record was given (whatever became of it).
    bool records() const { return !recordPath_.empty(); }

    // A recording started and stopped while the program runs (a key in the window), with
    // --record-zoom and --real-time as given: its first frame is the screen as it is now, its
    // last the screen when it stops. Not while --record's recording or another one goes on
    // (false, with "cannot write FILE: reason", as when the file cannot be made).
    bool startRecording(const std::string& path, std::string* error);
    bool recording() const { return recorder_.active(); }
    // Whether the file is whole (else nothing is left behind, and `error` says why).
    Recorder::Result stopRecording();

private:
    Watch(kdev::FrontEnd& shown, const kdev::Screen& screen, const Options& options);
    std::int64_t tickNow() const;
    void record(std::int64_t tick);

    kdev::FrontEnd& shown_;
    std::unique_ptr<kdev::Pacer> pacer_;
    Recorder recorder_;
    std::string recordPath_;
    std::int64_t inputEnded_ = -1;  // the tick at which the input ended, -1 while it goes on
};

}  // namespace khost
