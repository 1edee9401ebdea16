// Animated PNG (APNG) of the device screen, written over zlib: Debian's libpng reads and writes
// still pictures only, and the three chunks an animation adds (acTL, fcTL, fdAT) are a few
// lines each. Every frame is 8-bit RGB, each pixel widened as in every picture of the screen
// (and repeated `zoom` times each way); a frame after the first holds only the rectangle that
// changed, put over the one before (dispose none, blend source).
//
// The frame count comes first in the file. Streamed (stream()), each frame is written as soon as
// its time is known, that is when the next one closes, and the count is put right at the end
// in place (countChunk() at kCountOffset): for a file that can be written at an offset.
// Otherwise (a pipe) frames are kept compressed until the end: the writer then holds its
// frames' compressed bytes and two screens.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace khost {

class ApngWriter {
public:
    struct Options {
        int zoom = 1;  // picture pixels per device pixel, each way
        // The longest a frame is shown, in ticks; 0: every frame as long as it was.
        std::int64_t longestTicks = 0;
    };
    // `rgb` maps each 16-bit pixel value to 0x00BBGGRR (65536 entries). Frame times are ticks of
    // 1/ticksPerSecond second (the display's refreshes).
    ApngWriter(int width, int height, std::vector<std::uint32_t> rgb, int ticksPerSecond,
               Options options);
    ApngWriter(int width, int height, std::vector<std::uint32_t> rgb, int ticksPerSecond)
        : ApngWriter(width, height, std::move(rgb), ticksPerSecond, Options{}) {}

    using Sink = std::function<bool(const std::string& bytes)>;
    // From now on every frame is handed to `write` once the next one closes, the file's start
    // first. Once `write` refuses a piece (false) nothing more is written or kept.
    void stream(Sink write);

    // The logical screen (rows top to bottom) as shown from `tick` on. A frame for the tick of
    // the one before replaces it (the display never showed that one); a frame like the one
    // before only lengthens it. Ticks never go back: an earlier one counts as the last one's.
    // Frames wholly black before the first that shows anything are left out; a recording that
    // never shows anything is one black frame.
    void frame(const std::vector<std::uint16_t>& pixels, std::int64_t tick);

    // The rest of the file, the last frame shown until endTick and at least a second (at most
    // longestTicks), handed to `write` a piece at a time; each frame's bytes are let go once
    // written. Stops at the first piece `write` refuses (false). The writer holds no frames
    // afterwards. Streamed, `write` is the sink given to stream().
    void finish(std::int64_t endTick, const Sink& write);

    // Distinct frames so far (the one still open included).
    std::size_t frames() const {
        return written_ + frames_.size() + (havePending_ ? 1 : 0) + (blank_ ? 1 : 0);
    }
    // The compressed bytes of the frames closed so far, written or not (until finish).
    std::uint64_t compressedBytes() const { return compressedBytes_; }

    // Where the animation's frame count is in the file, and that chunk as it must read once
    // finished: a streamed file's start holds a count of 0 there until then.
    static constexpr std::uint64_t kCountOffset = 8 + 25;
    std::string countChunk() const;

private:
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        std::int64_t tick = 0;
        std::string data;  // zlib stream of the filtered rows
    };
    void close();
    bool blank(const std::vector<std::uint16_t>& pixels) const;
    std::string encode(const std::vector<std::uint16_t>& pixels, int x, int y, int w, int h) const;
    std::string header(std::uint32_t count) const;
    // The oldest frame kept, shown for `ticks`, as the file's next chunks (the start before it
    // when nothing is written yet).
    std::string next(std::int64_t ticks);
    std::int64_t shown(std::int64_t ticks) const;

    int width_;
    int height_;
    std::vector<std::uint32_t> rgb_;
    int ticksPerSecond_;
    Options options_;
    std::deque<Frame> frames_;  // closed and not written yet; grows without moving what it holds
    std::uint64_t compressedBytes_ = 0;
    std::vector<std::uint16_t> last_;  // the last frame closed, whole
    std::vector<std::uint16_t> pending_;
    std::int64_t pendingTick_ = 0;
    std::int64_t lastTick_ = 0;  // the last frame closed's
    bool havePending_ = false;
    bool blank_ = false;  // last_ is a black screen that nothing has followed yet
    std::int64_t blankTick_ = 0;
    Sink stream_;  // empty: frames are kept until finish
    bool streamFailed_ = false;
    std::size_t written_ = 0;  // frames handed on
    std::uint32_t sequence_ = 0;
};

}  // namespace khost
