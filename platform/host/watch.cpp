#include "watch.h"

#include <vector>

#include "core/screen.h"

namespace khost {

Watch::Watch(kdev::FrontEnd& shown, const kdev::Screen& screen, const Options& options)
    : shown_(shown),
      screen_(screen),
      refreshHz_(options.refreshHz),
      recordPath_(options.record),
      recordLimit_(options.recordLimit) {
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
    if (!options.record.empty()) {
        if (!watch->file_.open(options.record, error)) return nullptr;
        std::vector<std::uint32_t> rgb(65536);
        for (std::size_t v = 0; v < rgb.size(); ++v)
            rgb[v] = screen.unpack(static_cast<std::uint16_t>(v));
        watch->recording_.emplace(screen.width(), screen.height(), std::move(rgb),
                                  options.refreshHz);
    }
    return watch;
}

// A frame presented at time t is on the glass from the refresh after t on.
std::int64_t Watch::tickNow() const { return pacer_ ? pacer_->refreshesBy(pacer_->now()) + 1 : 0; }

bool Watch::waitEvent(kdev::InputEvent& event) {
    if (pacer_) pacer_->running(false);
    const bool more = shown_.waitEvent(event);
    if (pacer_) pacer_->running(true);
    if (!more && pacer_ && inputEnded_ < 0) {
        inputEnded_ = tickNow();
        record(inputEnded_);
    }
    return more;
}

void Watch::present(const kdev::Screen& screen) {
    shown_.present(screen);
    if (pacer_ && inputEnded_ < 0) record(tickNow());
}

void Watch::record(std::int64_t tick) {
    if (!recording_) return;
    recording_->frame(screen_.logicalPixels(), tick);
    if (recording_->compressedBytes() <= recordLimit_) return;
    recording_.reset();
    file_.abandon();
    recordError_ = "cannot write " + recordPath_ + ": the recording outgrew its limit of " +
                   std::to_string(recordLimit_ >> 20) + " MiB";
    // Headless, slow motion only served the recording.
    if (pacer_->clock() == kdev::Pacer::Clock::Virtual) pacer_->setSlow(1);
}

bool Watch::finish(std::string* error) {
    if (!pacer_) return true;
    const std::int64_t end = inputEnded_ >= 0 ? inputEnded_ : tickNow();
    if (inputEnded_ < 0) record(end);
    pacer_.reset();
    if (!recordError_.empty()) {
        if (error) *error = recordError_;
        return false;
    }
    if (!recording_) return true;
    // Written as it is put together, each frame let go once written: the file is never held
    // whole beside the frames.
    recording_->finish(
        end, [this](const std::string& bytes) { return file_.write(bytes.data(), bytes.size()); });
    recording_.reset();
    return file_.commit(error);
}

}  // namespace khost
