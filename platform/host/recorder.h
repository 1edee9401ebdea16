// A recording of the screen as an animated PNG (apng.h), started and stopped while the program
// runs: --record's from start to end, or one a key starts and stops in the window. Frames go to
// a temporary file beside the target as they come, so that ending needs only the last frame and
// the frame count; a pipe or a FIFO, which cannot be written at an offset, gets the file at the
// end. The file is whole or absent (kdev::OutputFile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apng.h"
#include "common/output_file.h"
#include "core/screen.h"

namespace khost {

// What a recording may keep of its frames, compressed: one that outgrows it is given up at
// once, its memory let go, and its file is not written.
constexpr std::uint64_t kRecordLimitBytes = 1ULL << 30;

class Recorder {
public:
    struct Options {
        int zoom = 1;  // picture pixels per device pixel, each way (1 to 8)
        bool realTime =
            false;  // every pause as long as it was; else a frame stays a second at most
        int ticksPerSecond = 60;
        std::uint64_t limit = kRecordLimitBytes;  // see kRecordLimitBytes
    };
    Recorder(const kdev::Screen& screen, Options options);
    // A recording not stopped leaves no file.
    ~Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts recording into `path`, the screen as it is shown from `tick` on as its first frame.
    // False, with "cannot write PATH: reason", when the file cannot be made, or when a
    // recording is going on already.
    bool start(const std::string& path, std::int64_t tick, std::string* error);
    // Between start and stop (also once the recording has been given up).
    bool active() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // The screen as it is shown from `tick` on. True when the recording outgrew its limit with
    // this frame and was given up.
    bool frame(std::int64_t tick);

    struct Result {
        bool whole = false;  // the file is in place; else nothing was left behind
        std::string path;
        std::string error;  // "cannot write PATH: reason" when it is not whole
    };
    // Ends the recording, its last frame shown until `endTick` (a second at least).
    Result stop(std::int64_t endTick);

private:
    const kdev::Screen& screen_;
    Options options_;
    std::vector<std::uint32_t> rgb_;  // each pixel value's colour, made once
    std::optional<ApngWriter> writer_;
    kdev::OutputFile file_;
    std::string path_;
    std::string error_;  // why the recording was given up, empty while it is not
};

}  // namespace khost
