#include "fbdev/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace khost {

namespace {

bool is(BitField f, unsigned offset, unsigned length) {
    return f.offset == offset && f.length == length;
}

std::uint32_t place(unsigned value8, BitField field) {
    if (field.length == 0) return 0;
    return static_cast<std::uint32_t>(value8 >> (8 - field.length)) << field.offset;
}

}  // namespace

std::optional<kdev::PixelFormat> directFormat(const PanelFormat& p) {
    if (p.bitsPerPixel != 16 || !is(p.red, 0, 5)) return std::nullopt;
    if (is(p.green, 5, 6) && is(p.blue, 11, 5)) return kdev::PixelFormat::Rgb565;
    if (is(p.green, 5, 5) && is(p.blue, 10, 5)) return kdev::PixelFormat::Rgb555;
    return std::nullopt;
}

bool joiningItsGroupHelps(const DeviceNode& node, unsigned wantedMajor) {
    constexpr unsigned groupReadsAndWrites = 060;
    return node.characterDevice && node.major == wantedMajor && node.group != 0 &&
           (node.mode & groupReadsAndWrites) == groupReadsAndWrites;
}

kdev::PixelFormat drawingFormat(const PanelFormat& p) {
    return p.green.length == 5 ? kdev::PixelFormat::Rgb555 : kdev::PixelFormat::Rgb565;
}

bool PanelConverter::supports(const PanelFormat& p) {
    if (p.bitsPerPixel != 16 && p.bitsPerPixel != 32) return false;
    for (const BitField& f : {p.red, p.green, p.blue})
        if (f.length == 0 || f.length > 8 || f.offset + f.length > p.bitsPerPixel) return false;
    return true;
}

PanelConverter::PanelConverter(kdev::PixelFormat from, const PanelFormat& panel)
    : bytesPerPixel_(panel.bitsPerPixel / 8) {
    const bool from565 = from == kdev::PixelFormat::Rgb565;
    const PanelFormat rgb565{16, {11, 5}, {5, 6}, {0, 5}}, rgb555{16, {10, 5}, {5, 5}, {0, 5}},
        xrgb8888{32, {16, 8}, {8, 8}, {0, 8}};
    auto same = [&panel](const PanelFormat& f) {
        return panel.bitsPerPixel == f.bitsPerPixel && is(panel.red, f.red.offset, f.red.length) &&
               is(panel.green, f.green.offset, f.green.length) &&
               is(panel.blue, f.blue.offset, f.blue.length);
    };
    if (from565 && same(rgb565)) {
        kind_ = Kind::Rgb565From565;
    } else if (!from565 && same(rgb555)) {
        kind_ = Kind::Rgb555From555;
    } else if (same(xrgb8888)) {
        kind_ = from565 ? Kind::Xrgb8888From565 : Kind::Xrgb8888From555;
    } else {
        kind_ = Kind::Table;
        if (bytesPerPixel_ == 2)
            table16_.resize(65536);
        else
            table32_.resize(65536);
        for (unsigned p = 0; p < 65536; ++p) {
            const unsigned r = kdev::expand5(p & 0x1F);
            unsigned g, b;
            if (from565) {
                g = kdev::expand6((p >> 5) & 0x3F);
                b = kdev::expand5(p >> 11);
            } else {
                g = kdev::expand5((p >> 5) & 0x1F);
                b = kdev::expand5((p >> 10) & 0x1F);
            }
            const std::uint32_t v =
                place(r, panel.red) | place(g, panel.green) | place(b, panel.blue);
            if (bytesPerPixel_ == 2)
                table16_[p] = static_cast<std::uint16_t>(v);
            else
                table32_[p] = v;
        }
    }
}

namespace {

// The common panels' pixels from the device's, each channel widened by bit replication
// (expand5, expand6) and cut to the panel's field: every bit of the result is a copy of one bit
// of the device's pixel, so a few shifts and masks make it, in 16-bit halves, which the vector
// code computes eight or sixteen at a time.
inline std::uint16_t rgb565From565(std::uint16_t p) {
    return static_cast<std::uint16_t>(p << 11 | (p & 0x07E0) | p >> 11);
}
inline std::uint16_t rgb555From555(std::uint16_t p) {
    return static_cast<std::uint16_t>((p & 0x1F) << 10 | (p & 0x03E0) | (p >> 10 & 0x1F));
}
inline std::uint32_t xrgb8888From565(std::uint16_t p) {
    const auto red = static_cast<std::uint16_t>((p << 3 & 0xF8) | (p >> 2 & 0x07));
    const auto greenBlue = static_cast<std::uint16_t>((p << 5 & 0xFC00) | (p >> 1 & 0x0300) |
                                                      (p >> 8 & 0xF8) | p >> 13);
    return static_cast<std::uint32_t>(red) << 16 | greenBlue;
}
inline std::uint32_t xrgb8888From555(std::uint16_t p) {
    const auto red = static_cast<std::uint16_t>((p << 3 & 0xF8) | (p >> 2 & 0x07));
    const auto greenBlue = static_cast<std::uint16_t>((p << 6 & 0xF800) | (p << 1 & 0x0700) |
                                                      (p >> 7 & 0xF8) | (p >> 12 & 0x07));
    return static_cast<std::uint32_t>(red) << 16 | greenBlue;
}

// On x86-64 the vector loops are also built for AVX2 (twice the pixels an instruction of the
// base SSE2) and the loader picks the one for the processor (ELF targets; elsewhere one build).
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define KHOST_PANEL_CLONES __attribute__((target_clones("default", "avx2")))
#else
#define KHOST_PANEL_CLONES
#endif

// One row through f, in blocks of 32 pixels with a fixed count, which the compiler turns into
// vector code; the last block ends at the row's last pixel, overlapping the one before and
// converting a few pixels twice to the same values (the two rows never overlap). Rows narrower
// than a block go pixel by pixel. The output is written through memcpy: a panel's row need not
// be aligned for its pixels.
template <typename Out, Out (*f)(std::uint16_t)>
inline void panelRowBlocks(const std::uint16_t* __restrict from, unsigned char* __restrict to,
                           int pixels) {
    const int block = 32;
    auto one = [&](int j) {
        const Out v = f(from[j]);
        std::memcpy(to + sizeof(Out) * static_cast<std::size_t>(j), &v, sizeof v);
    };
    if (pixels < block) {
        for (int j = 0; j < pixels; ++j) one(j);
        return;
    }
    for (int j = 0;; j += block) {
        if (j > pixels - block) j = pixels - block;
        for (int k = 0; k < block; ++k) one(j + k);
        if (j == pixels - block) break;
    }
}

KHOST_PANEL_CLONES void panelRow565(const std::uint16_t* __restrict from,
                                    unsigned char* __restrict to, int pixels) {
    panelRowBlocks<std::uint16_t, rgb565From565>(from, to, pixels);
}
KHOST_PANEL_CLONES void panelRow555(const std::uint16_t* __restrict from,
                                    unsigned char* __restrict to, int pixels) {
    panelRowBlocks<std::uint16_t, rgb555From555>(from, to, pixels);
}
KHOST_PANEL_CLONES void panelRowXrgb565(const std::uint16_t* __restrict from,
                                        unsigned char* __restrict to, int pixels) {
    panelRowBlocks<std::uint32_t, xrgb8888From565>(from, to, pixels);
}
KHOST_PANEL_CLONES void panelRowXrgb555(const std::uint16_t* __restrict from,
                                        unsigned char* __restrict to, int pixels) {
    panelRowBlocks<std::uint32_t, xrgb8888From555>(from, to, pixels);
}

template <typename Out>
void panelRowTable(const Out* table, const std::uint16_t* from, unsigned char* to, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        const Out v = table[from[i]];
        std::memcpy(to + sizeof(Out) * static_cast<std::size_t>(i), &v, sizeof v);
    }
}

}  // namespace

void PanelConverter::convertRow(const std::uint16_t* from, void* to, int pixels) const {
    auto* out = static_cast<unsigned char*>(to);
    switch (kind_) {
        case Kind::Rgb565From565:
            return panelRow565(from, out, pixels);
        case Kind::Rgb555From555:
            return panelRow555(from, out, pixels);
        case Kind::Xrgb8888From565:
            return panelRowXrgb565(from, out, pixels);
        case Kind::Xrgb8888From555:
            return panelRowXrgb555(from, out, pixels);
        case Kind::Table:
            break;
    }
    if (bytesPerPixel_ == 2)
        panelRowTable(table16_.data(), from, out, pixels);
    else
        panelRowTable(table32_.data(), from, out, pixels);
}

int axisToPixel(int value, int minimum, int maximum, int pixels) {
    if (maximum <= minimum || pixels < 1) return 0;
    if (value <= minimum) return 0;
    if (value >= maximum) return pixels - 1;
    const long long span = static_cast<long long>(maximum) - minimum;
    return static_cast<int>((static_cast<long long>(value) - minimum) * (pixels - 1) / span);
}

bool TouchMatrix::identity() const {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 1 && m[5] == 0;
}

std::optional<TouchMatrix> parseTouchMatrix(const std::string& text) {
    TouchMatrix matrix;
    const char* p = text.c_str();
    for (double& v : matrix.m) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') return std::nullopt;
        char* end = nullptr;
        v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v) || (*end != '\0' && *end != ' ' && *end != '\t'))
            return std::nullopt;
        p = end;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return std::nullopt;
    return matrix;
}

PanelPoint touchToPanel(const TouchMatrix& matrix, TouchAxis x, TouchAxis y, int panelWidth,
                        int panelHeight) {
    if (matrix.identity())
        return {axisToPixel(x.value, x.minimum, x.maximum, panelWidth),
                axisToPixel(y.value, y.minimum, y.maximum, panelHeight)};
    auto normalised = [](TouchAxis a) {
        if (a.maximum <= a.minimum) return 0.0;
        const double v = (static_cast<double>(a.value) - a.minimum) /
                         (static_cast<double>(a.maximum) - a.minimum);
        return v < 0 ? 0.0 : v > 1 ? 1.0 : v;
    };
    const double nx = normalised(x), ny = normalised(y);
    const double* m = matrix.m;
    auto pixel = [](double v, int pixels) {
        if (pixels < 1 || !(v > 0)) return 0;  // also NaN
        if (v >= 1) return pixels - 1;
        // A hair over, so that a value meant to be exactly on a pixel's edge stays on it.
        return std::min(pixels - 1, static_cast<int>(std::floor(v * (pixels - 1) + 1e-9)));
    };
    return {pixel(m[0] * nx + m[1] * ny + m[2], panelWidth),
            pixel(m[3] * nx + m[4] * ny + m[5], panelHeight)};
}

PanelPoint panelToLogical(kdev::Layout layout, int panelWidth, PanelPoint panel) {
    switch (layout) {
        case kdev::Layout::Mirrored:
            return {panelWidth - 1 - panel.x, panel.y};
        case kdev::Layout::Rotated:
            return {panel.y, panelWidth - 1 - panel.x};
        case kdev::Layout::Normal:
        case kdev::Layout::Padded:
            break;
    }
    return panel;
}

}  // namespace khost
