/*
 * Builds screens either on a guarded anonymous mapping of their own (create) or on memory a front
 * end supplies (adopt), and in both sets the byte pitches and base pointer through which at()
 * finds logical pixel (x, y) as base plus x times xPitch plus y times yPitch. Mirrored and Rotated
 * layouts use a negative pitch with the base at the far end of a row. pack and unpack convert
 * between 0x00BBGGRR and the screen's 16-bit format, and logicalPixels reads the screen row by row
 * through those pitches.
 */
#include "core/screen.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace kdev {

std::unique_ptr<Screen> Screen::create(const Geometry& g, std::string* error) {
    if (g.width < 1 || g.width > kMaxScreenSide || g.height < 1 || g.height > kMaxScreenSide) {
        if (error) *error = "display sides must be 1 to " + std::to_string(kMaxScreenSide);
        return nullptr;
    }
    std::unique_ptr<Screen> s(new Screen());
    s->geometry_ = g;
    const std::size_t w = static_cast<std::size_t>(g.width);
    const std::size_t h = static_cast<std::size_t>(g.height);
    // Only Padded rows carry kPadPixels extra pixels past the visible width.
    std::size_t rowPixels = g.layout == Layout::Padded ? w + kPadPixels : w;
    // A rotated screen is stored as w rows of h pixels, so it needs w*h pixels with no padding.
    s->memoryPixels_ = g.layout == Layout::Rotated ? w * h : rowPixels * h;

    // The pixels sit flush against a guard page at the end and have one before them, so a
    // stray write just outside the screen memory faults instead of corrupting the heap. In
    // WebAssembly (the web page) mprotect does nothing and the guards guard nothing: there the
    // native builds' tests are what catch an overrun (docs/robustness.md).
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = s->memoryPixels_ * 2;
    // Rounded up to whole pages: 240x320 Normal is 153600 bytes, which takes 38 pages of 4096
    // bytes, or 155648.
    const std::size_t body = (bytes + page - 1) / page * page;
    s->mappingBytes_ = body + 2 * page;
    // The whole range starts inaccessible; only the body between the two guard pages is opened
    // next.
    void* map = mmap(nullptr, s->mappingBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        if (error) *error = "cannot allocate screen memory";
        return nullptr;
    }
    auto* bytesPtr = static_cast<unsigned char*>(map);
    if (mprotect(bytesPtr + page, body, PROT_READ | PROT_WRITE) != 0) {
        munmap(map, s->mappingBytes_);
        if (error) *error = "cannot allocate screen memory";
        return nullptr;
    }
    s->mapping_ = map;
    // The pixels end exactly at the trailing guard, so in the 240x320 example they start 2048
    // bytes into the body.
    s->memory_ = reinterpret_cast<std::uint16_t*>(bytesPtr + page + body - bytes);
    std::memset(s->memory_, 0, bytes);

    switch (g.layout) {
        case Layout::Normal:
        case Layout::Padded:
            s->xPitch_ = 2;
            s->yPitch_ = static_cast<int>(rowPixels * 2);
            s->base_ = s->memory_;
            break;
        case Layout::Mirrored:
            // Logical x 0 is the last pixel of each row, and x steps leftward.
            s->xPitch_ = -2;
            s->yPitch_ = static_cast<int>(w * 2);
            s->base_ = s->memory_ + (w - 1);
            break;
        case Layout::Rotated:
            // Each logical x steps a whole stored row of h pixels, while y steps leftward from
            // column h-1: with h 320, (0, 0) is pixel 319 and (1, 0) is pixel 639.
            s->xPitch_ = static_cast<int>(h * 2);
            s->yPitch_ = -2;
            s->base_ = s->memory_ + (h - 1);
            break;
    }
    return s;
}

std::unique_ptr<Screen> Screen::adopt(int panelWidth, int panelHeight, PixelFormat format,
                                      std::uint16_t* memory, int rowBytes, std::string* error,
                                      Layout layout) {
    if (panelWidth < 1 || panelWidth > kMaxScreenSide || panelHeight < 1 ||
        panelHeight > kMaxScreenSide) {
        if (error) *error = "display sides must be 1 to " + std::to_string(kMaxScreenSide);
        return nullptr;
    }
    // An odd row length would split a 16-bit pixel across rows.
    if (!memory || rowBytes < panelWidth * 2 || rowBytes % 2 != 0) {
        if (error)
            *error = "rows of " + std::to_string(rowBytes) + " bytes cannot hold " +
                     std::to_string(panelWidth) + " 16-bit pixels";
        return nullptr;
    }
    std::unique_ptr<Screen> s(new Screen());
    const int rowPixels = rowBytes / 2;
    s->memory_ = memory;
    s->memoryPixels_ = static_cast<std::size_t>(rowPixels) * static_cast<std::size_t>(panelHeight);
    switch (layout) {
        case Layout::Mirrored:
            s->geometry_ = {panelWidth, panelHeight, format, Layout::Mirrored};
            s->xPitch_ = -2;
            s->yPitch_ = rowBytes;
            s->base_ = memory + (panelWidth - 1);
            break;
        case Layout::Rotated:
            s->geometry_ = {panelHeight, panelWidth, format, Layout::Rotated};
            // Here xPitch is rowBytes, so padded panel rows still work when rotated.
            s->xPitch_ = rowBytes;
            s->yPitch_ = -2;
            s->base_ = memory + (panelWidth - 1);
            break;
        case Layout::Normal:
        case Layout::Padded:
            s->geometry_ = {panelWidth, panelHeight, format,
                            rowPixels == panelWidth ? Layout::Normal : Layout::Padded};
            s->xPitch_ = 2;
            s->yPitch_ = rowBytes;
            s->base_ = memory;
            break;
    }
    return s;
}

Screen::~Screen() {
    // An adopted screen has no mapping_, so the front end's memory is left alone.
    if (mapping_) munmap(mapping_, mappingBytes_);
}

// In Rgb565, red goes to the low 5 bits and blue to the top 5: 0x00FF0000 packs to 0xF800, and
// 0x000000FF to 0x001F.
std::uint16_t Screen::pack(std::uint32_t c) const {
    if (geometry_.format == PixelFormat::Rgb565)
        return static_cast<std::uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) |
                                          ((c >> 3) & 0x1F));
    return static_cast<std::uint16_t>(((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F));
}

// The inverse of pack: Rgb565 0xF800 gives blue expand5(31), which is 255, so the result is
// 0x00FF0000.
std::uint32_t Screen::unpack(std::uint16_t p) const {
    const unsigned r = expand5(p & 0x1F);
    unsigned g, b;
    if (geometry_.format == PixelFormat::Rgb565) {
        g = expand6((p >> 5) & 0x3F);
        b = expand5((p >> 11) & 0x1F);
    } else {
        g = expand5((p >> 5) & 0x1F);
        b = expand5((p >> 10) & 0x1F);
    }
    return r | (g << 8) | (b << 16);
}

std::vector<std::uint16_t> Screen::logicalPixels() const {
    std::vector<std::uint16_t> out;
    out.reserve(static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()));
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) out.push_back(get(x, y));
    return out;
}

}  // namespace kdev
