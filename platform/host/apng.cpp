#include "apng.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace khost {

namespace {

void put32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void chunk(std::string& out, const char type[5], const std::string& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += body;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    put32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(body.size() + 4))));
}

// The smallest sum of the filtered bytes taken as signed: the usual guess for the filter that
// compresses best. Rows are filtered with None, Sub or Up.
void filterRow(const std::string& row, const std::string& above, std::string& out) {
    const std::size_t n = row.size();
    std::string best;
    long bestCost = -1;
    for (char type = 0; type <= 2; ++type) {
        std::string f(n + 1, static_cast<char>(type));
        long cost = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto a = static_cast<unsigned char>(i >= 3 ? row[i - 3] : 0);
            const auto b = static_cast<unsigned char>(above.empty() ? 0 : above[i]);
            const auto x = static_cast<unsigned char>(row[i]);
            const unsigned char v = type == 0 ? x : type == 1 ? x - a : x - b;
            f[i + 1] = static_cast<char>(v);
            cost += std::abs(static_cast<signed char>(v));
        }
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = std::move(f);
        }
    }
    out += best;
}

// A zlib stream made a row at a time, so that a frame's uncompressed rows are never held
// whole: a zoomed picture of a large display would be hundreds of megabytes.
class Deflater {
public:
    Deflater() {
        const int status = deflateInit(&z_, 9);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status != Z_OK) throw std::runtime_error("cannot compress a frame of the recording");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void add(const std::string& bytes) { run(bytes, Z_NO_FLUSH); }
    // The whole stream, in a string no larger than it: a string shortened in place would keep
    // its whole buffer for as long as the recording keeps the frame.
    std::string finish() {
        run({}, Z_FINISH);
        return std::string(out_.data(), out_.size());
    }

private:
    void run(const std::string& bytes, int flush) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z_.avail_in = static_cast<uInt>(bytes.size());
        char buffer[16384];
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(buffer);
            z_.avail_out = sizeof buffer;
            const int status = deflate(&z_, flush);
            if (status == Z_MEM_ERROR) throw std::bad_alloc();
            if (status == Z_STREAM_ERROR)
                throw std::runtime_error("cannot compress a frame of the recording");
            out_.append(buffer, sizeof buffer - z_.avail_out);
            if (flush == Z_FINISH ? status == Z_STREAM_END : z_.avail_out != 0) break;
        }
    }

    z_stream z_{};
    std::string out_;
};

// A frame's time as num/den seconds, both 16-bit: in ticks while they fit, else in seconds.
void putDelay(std::string& out, std::int64_t ticks, int ticksPerSecond) {
    if (ticks <= 0xFFFF) {
        put16(out, static_cast<unsigned>(ticks));
        put16(out, static_cast<unsigned>(ticksPerSecond));
        return;
    }
    put16(out, static_cast<unsigned>(std::min<std::int64_t>(ticks / ticksPerSecond, 0xFFFF)));
    put16(out, 1);
}

}  // namespace

ApngWriter::ApngWriter(int width, int height, std::vector<std::uint32_t> rgb, int ticksPerSecond,
                       Options options)
    : width_(width),
      height_(height),
      rgb_(std::move(rgb)),
      ticksPerSecond_(ticksPerSecond),
      options_(options) {}

void ApngWriter::stream(Sink write) { stream_ = std::move(write); }

void ApngWriter::frame(const std::vector<std::uint16_t>& pixels, std::int64_t tick) {
    if (streamFailed_) return;
    if (havePending_ && tick > pendingTick_) close();
    if (!havePending_) pendingTick_ = std::max(tick, lastTick_);
    pending_ = pixels;
    havePending_ = true;
}

bool ApngWriter::blank(const std::vector<std::uint16_t>& pixels) const {
    return std::all_of(pixels.begin(), pixels.end(),
                       [this](std::uint16_t p) { return (rgb_[p] & 0xFFFFFF) == 0; });
}

// The open frame becomes part of the animation: the rectangle where it differs from the last.
// Streamed, every frame before it is then written.
void ApngWriter::close() {
    havePending_ = false;
    if (streamFailed_) return;
    if (written_ == 0 && frames_.empty()) {
        // Nothing shown yet: a black screen waits to see whether anything follows it.
        if (blank(pending_)) {
            if (!blank_) {
                blank_ = true;
                blankTick_ = lastTick_ = pendingTick_;
                last_.swap(pending_);
            }
            return;
        }
        blank_ = false;
        frames_.push_back(
            {0, 0, width_, height_, pendingTick_, encode(pending_, 0, 0, width_, height_)});
        compressedBytes_ += frames_.back().data.size();
        lastTick_ = pendingTick_;
        last_.swap(pending_);
        return;
    }
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            if (pending_[row + x] == last_[row + x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0) return;  // the same picture: the last frame is shown longer
    const int w = right - left + 1, h = bottom - top + 1;
    frames_.push_back({left, top, w, h, pendingTick_, encode(pending_, left, top, w, h)});
    compressedBytes_ += frames_.back().data.size();
    lastTick_ = pendingTick_;
    last_.swap(pending_);
    while (stream_ && frames_.size() > 1) {
        if (!stream_(next(frames_[1].tick - frames_[0].tick))) {
            streamFailed_ = true;
            frames_.clear();
            std::vector<std::uint16_t>().swap(pending_);
            std::vector<std::uint16_t>().swap(last_);
        }
    }
}

std::string ApngWriter::encode(const std::vector<std::uint16_t>& pixels, int x0, int y0, int w,
                               int h) const {
    const auto zoom = static_cast<std::size_t>(options_.zoom);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * zoom * 3;
    Deflater out;
    std::string raw, row, above;
    for (int y = y0; y < y0 + h; ++y) {
        row.clear();
        const std::uint16_t* p = pixels.data() + static_cast<std::size_t>(y) * width_ + x0;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = rgb_[p[x]];
            for (std::size_t i = 0; i < zoom; ++i) {
                row += static_cast<char>(c & 0xFF);
                row += static_cast<char>((c >> 8) & 0xFF);
                row += static_cast<char>((c >> 16) & 0xFF);
            }
        }
        raw.clear();
        filterRow(row, above, raw);
        // The row's copies: each the same as the one above it.
        for (std::size_t i = 1; i < zoom; ++i) {
            raw += '\x02';
            raw.append(rowBytes, '\0');
        }
        out.add(raw);
        above.swap(row);
    }
    return out.finish();
}

std::string ApngWriter::header(std::uint32_t count) const {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string body;
    put32(body, static_cast<std::uint32_t>(width_ * options_.zoom));
    put32(body, static_cast<std::uint32_t>(height_ * options_.zoom));
    body += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, not interlaced
    chunk(out, "IHDR", body);
    body.clear();
    put32(body, count);
    put32(body, 0);  // played for ever
    chunk(out, "acTL", body);
    return out;
}

std::string ApngWriter::countChunk() const {
    return header(static_cast<std::uint32_t>(written_)).substr(kCountOffset);
}

std::int64_t ApngWriter::shown(std::int64_t ticks) const {
    return options_.longestTicks > 0 ? std::min(ticks, options_.longestTicks) : ticks;
}

std::string ApngWriter::next(std::int64_t ticks) {
    std::string out;
    if (written_ == 0) out = header(stream_ ? 0 : static_cast<std::uint32_t>(frames_.size()));
    const Frame& f = frames_.front();
    const auto zoom = static_cast<std::uint32_t>(options_.zoom);
    std::string body;
    put32(body, sequence_++);
    put32(body, static_cast<std::uint32_t>(f.width) * zoom);
    put32(body, static_cast<std::uint32_t>(f.height) * zoom);
    put32(body, static_cast<std::uint32_t>(f.x) * zoom);
    put32(body, static_cast<std::uint32_t>(f.y) * zoom);
    putDelay(body, shown(ticks), ticksPerSecond_);
    body += '\0';  // dispose: none
    body += '\0';  // blend: source
    chunk(out, "fcTL", body);
    // Chunks of at most 1 MiB, as encoders usually write them.
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t at = 0;
    do {
        const std::string part = f.data.substr(at, kChunk);
        if (written_ == 0) {
            chunk(out, "IDAT", part);
        } else {
            body.clear();
            put32(body, sequence_++);
            body += part;
            chunk(out, "fdAT", body);
        }
        at += kChunk;
    } while (at < f.data.size());
    frames_.pop_front();
    ++written_;
    return out;
}

void ApngWriter::finish(std::int64_t endTick, const Sink& write) {
    if (havePending_) close();
    // Nothing was ever shown: the black screen, or one made up.
    if (!streamFailed_ && written_ == 0 && frames_.empty()) {
        if (!blank_)
            last_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        frames_.push_back({0, 0, width_, height_, blank_ ? blankTick_ : endTick,
                           encode(last_, 0, 0, width_, height_)});
        blank_ = false;
    }
    // The screens are not needed any more.
    std::vector<std::uint16_t>().swap(pending_);
    std::vector<std::uint16_t>().swap(last_);
    const Sink& out = stream_ ? stream_ : write;
    while (!frames_.empty()) {
        const std::int64_t ticks =
            frames_.size() > 1 ? frames_[1].tick - frames_[0].tick
                               : std::max<std::int64_t>(endTick - frames_[0].tick, ticksPerSecond_);
        if (!out(next(ticks))) {
            frames_.clear();
            return;
        }
    }
    if (streamFailed_) return;
    std::string end;
    chunk(end, "IEND", "");
    out(end);
}

}  // namespace khost
