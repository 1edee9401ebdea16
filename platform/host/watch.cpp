/*
 * Stands between the device and the front end that shows it, passing events and frames through
 * while a Pacer keeps time and a Recorder takes frames. Each present, and the end of input, hands
 * the recorder the refresh tick at which that frame is on the glass; once input has ended, later
 * presents are not recorded. finish ends pacing and then stops any recording.
 */
#include "watch.h"

#include <vector>

#include "core/screen.h"
#include "common/strings.h"
#include "say.h"

namespace khost {

Watch::Watch(kdev::FrontEnd& shown, const kdev::Screen& screen, const Options& options)
    : shown_(shown),
      recorder_(screen,
                {options.recordZoom, options.realTime, options.refreshHz, options.recordLimit}),
      recordPath_(options.record) {
    kdev::Pacer::Options pacing;
    pacing.clock = options.clock;
    pacing.refreshHz = options.refreshHz;
    pacing.slow = options.slow;
    pacing.stopFd = options.stopFd;
    pacer_ = std::make_unique<kdev::Pacer>(*this, screen, pacing);
}

Watch::~Watch() = default;

std::unique_ptr<Watch> Watch::create(kdev::FrontEnd& shown, const kdev::Screen& screen,
                                     const Options& options, std::string* error) {
    std::unique_ptr<Watch> watch(new Watch(shown, screen, options));
    // The recording starts at the current tick, after the pacer exists; a failed start gives
    // nullptr, with the reason in *error.
    if (!options.record.empty() && !watch->recorder_.start(options.record, watch->tickNow(), error))
        return nullptr;
    return watch;
}

// A frame presented at time t is on the glass from the refresh after t on.
std::int64_t Watch::tickNow() const { return pacer_ ? pacer_->refreshesBy(pacer_->now()) + 1 : 0; }

bool Watch::waitEvent(kdev::InputEvent& event) {
    if (pacer_) pacer_->running(false);
    const bool more = shown_.waitEvent(event);
    if (pacer_) pacer_->running(true);
    // Only the first end of input sets inputEnded_: with 3 refreshes gone by, tickNow gives 4, and
    // that tick stays the end.
    if (!more && pacer_ && inputEnded_ < 0) {
        inputEnded_ = tickNow();
        record(inputEnded_);
    }
    return more;
}

void Watch::present(const kdev::Screen& screen) {
    shown_.present(screen);
    // Frames are recorded only while pacing runs and input has not ended.
    if (pacer_ && inputEnded_ < 0) record(tickNow());
}

// Relies on pacer_ being set; each caller checks it first.
void Watch::record(std::int64_t tick) {
    // Headless, slow motion only served the recording.
    if (recorder_.frame(tick) && pacer_->clock() == kdev::Pacer::Clock::Virtual) pacer_->setSlow(1);
}

bool Watch::startRecording(const std::string& path, std::string* error) {
    // After finish has reset the pacer, no new recording can start.
    if (!pacer_) {
        if (error) *error = "cannot write " + path + ": the run is ending";
        return false;
    }
    return recorder_.start(path, tickNow(), error);
}

Recorder::Result Watch::stopRecording() {
    // Once the pacer is gone, the recording ends at tick 0.
    const std::int64_t end = pacer_ ? tickNow() : 0;
    if (pacer_ && inputEnded_ < 0) record(end);
    return recorder_.stop(end);
}

bool Watch::finish(std::string* error) {
    // A second call does nothing and succeeds.
    if (!pacer_) return true;
    // The end tick is taken before the pacer is reset, since tickNow gives 0 afterwards.
    const std::int64_t end = inputEnded_ >= 0 ? inputEnded_ : tickNow();
    if (inputEnded_ < 0) record(end);
    pacer_.reset();
    if (!recorder_.active()) return true;
    Recorder::Result result = recorder_.stop(end);
    if (recordPath_.empty()) {
        // A recording a key started, put in place at the end of the run as its key would:
        // said on its own line, and no failure of the run's.
        if (result.whole)
            say("recording saved to " + kdev::printable(result.path));
        else
            say("no recording: " + kdev::printable(result.error));
        return true;
    }
    // Only a recording named in the options can fail the run.
    if (!result.whole && error) *error = result.error;
    return result.whole;
}

}  // namespace khost
