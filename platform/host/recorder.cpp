/*
 * Turns the screen into an animated PNG file between start() and stop(). start() opens the file,
 * builds the colour table once and creates the writer, which streams bytes to the file as it goes
 * when the file is seekable. frame() feeds the writer and gives up the recording when the file
 * fails or the compressed size passes the limit. stop() finishes the writer, patches the frame
 * count when it was streamed, and commits the file. path_ marks a recording as active; error_
 * holds why it was given up.
 */
#include "recorder.h"

#include <utility>
#include <vector>

namespace khost {

Recorder::Recorder(const kdev::Screen& screen, Options options)
    : screen_(screen), options_(options) {}

bool Recorder::start(const std::string& path, std::int64_t tick, std::string* error) {
    if (active()) {
        if (error) *error = "cannot write " + path + ": " + path_ + " is being recorded";
        return false;
    }
    if (!file_.open(path, error)) return false;
    // One colour per possible 16-bit pixel value (65536), kept across recordings, since the
    // screen's unpacking does not change.
    if (rgb_.empty()) {
        rgb_.resize(65536);
        for (std::size_t v = 0; v < rgb_.size(); ++v)
            rgb_[v] = screen_.unpack(static_cast<std::uint16_t>(v));
    }
    ApngWriter::Options apng;
    apng.zoom = options_.zoom;
    // Zero lifts the cap on how long a frame lasts; otherwise the cap is ticksPerSecond ticks, one
    // second.
    apng.longestTicks = options_.realTime ? 0 : options_.ticksPerSecond;
    writer_.emplace(screen_.width(), screen_.height(), rgb_, options_.ticksPerSecond, apng);
    if (file_.seekable())
        writer_->stream(
            [this](const std::string& bytes) { return file_.write(bytes.data(), bytes.size()); });
    path_ = path;
    error_.clear();
    frame(tick);
    return true;
}

bool Recorder::frame(std::int64_t tick) {
    if (!writer_) return false;
    writer_->frame(screen_.logicalPixels(), tick);
    // A file that cannot be written any more is not worth encoding for: stop() says why.
    if (file_.failed()) writer_.reset();
    // True only on the frame that crosses the limit; a failed file leaves error_ empty, and stop()
    // reports the failure.
    if (!writer_ || writer_->compressedBytes() <= options_.limit) return false;
    writer_.reset();
    file_.abandon();
    // With the default limit of 1 << 30 bytes, the shift by 20 gives "1024 MiB".
    error_ = "cannot write " + path_ + ": the recording outgrew its limit of " +
             std::to_string(options_.limit >> 20) + " MiB";
    return true;
}

Recorder::Result Recorder::stop(std::int64_t endTick) {
    Result result;
    if (!active()) {
        result.error = "no recording is going on";
        return result;
    }
    // Cleared first, so active() is false however stop() returns.
    result.path = std::exchange(path_, {});
    if (!error_.empty()) {
        result.error = std::exchange(error_, {});
        return result;
    }
    if (writer_) {
        writer_->finish(endTick, [this](const std::string& bytes) {
            return file_.write(bytes.data(), bytes.size());
        });
        // Streamed, the count at the file's start is put right.
        if (file_.seekable()) {
            const std::string count = writer_->countChunk();
            file_.writeAt(ApngWriter::kCountOffset, count.data(), count.size());
        }
        writer_.reset();
    }
    result.whole = file_.commit(&result.error);
    return result;
}

}  // namespace khost
