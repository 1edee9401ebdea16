// The cost of presenting a frame, at 240x320 and 1920x1080: the device's screen converted for a
// panel that does not take the device's own pixel order (khost::PanelConverter, row by row into
// the panel's memory, as the panel front end does on every present), for a 16-bit RGB565 panel
// and a 32-bit XRGB8888 one; and the window's upload (khost::TexturePixels, the screen as the
// texture's 32-bit pixels in the X server's order, as the SDL front end does on every frame it
// draws). The baseline is one memcpy per row of the same destination bytes, from a buffer that
// holds the converted frame. Before either side is timed, the frame is converted with the
// program's code and every pixel checked against a plain per-pixel conversion, a few known
// pixels against their values written out; the baseline's buffer is that checked frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fbdev/panel.h"
#if defined(KESTROVA_HAVE_SDL)
#include "sdl/upload.h"
#endif

namespace kbench {

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{240, 320}, {1920, 1080}};

std::string SizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Device pixels (5-6-5, red in the low field) with their values on each destination.
struct Known {
    std::uint16_t pixel;
    std::uint32_t rgb565, xrgb8888;  // the window's is xrgb8888 with the filler byte 0xFF
};
constexpr Known kKnown[] = {
    {0x001F, 0xF800, 0xFF0000},  // red
    {0xF800, 0x001F, 0x0000FF},  // blue
    {0x07E0, 0x07E0, 0x00FF00},  // green
    {0x1234, 0xA222, 0xA54510},  // mixed: 0x14, 0x11, 0x02 widened to A5, 45, 10
    {0x0020, 0x0020, 0x000400},  // green 1 of 63
    {0xFFFF, 0xFFFF, 0xFFFFFF},
};
constexpr int kKnownCount = sizeof kKnown / sizeof kKnown[0];

// The screen every case presents: the Circles demo's 1000 discs on a cleared screen (a few
// hundred colours, as a real picture has), the known pixels at the start of the first row and
// at the end of the last (where a conversion in blocks has its first block and its tail).
const Target& Picture(Size s) {
    static std::map<int, std::unique_ptr<Target>> pictures;
    auto& t = pictures[s.width];
    if (!t) {
        t = std::make_unique<Target>(s.width, s.height);
        t->zero();
        const std::vector<int> numbers = RandomNumbers(6000);
        for (std::size_t i = 0; i < numbers.size(); i += 6)
            CirclesDemoDisc(s.width, s.height, &numbers[i]);
        for (int k = 0; k < kKnownCount; ++k) {
            t->screen().set(k, 0, kKnown[k].pixel);
            t->screen().set(s.width - kKnownCount + k, s.height - 1, kKnown[k].pixel);
        }
    }
    return *t;
}

// One present's destination: rows of rowBytes, tightly packed, and the same frame already
// converted, for the baseline's copy.
struct Frame {
    int rows = 0;
    std::size_t rowBytes = 0;
    std::vector<unsigned char> out, converted;
    std::function<void(unsigned char*)> program;  // converts the whole frame into its argument
    std::function<std::uint32_t(std::uint16_t)> reference;  // one device pixel, plainly
    std::function<std::uint32_t(std::uint16_t)> known;      // a known pixel's written-out value
    unsigned bytesPerPixel = 4;

    std::uint32_t at(int x, int y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, out.data() + y * rowBytes + static_cast<std::size_t>(x) * bytesPerPixel,
                    bytesPerPixel);
        return v;
    }
};

// The program's frame against the plain conversion, pixel by pixel, and the known pixels;
// an empty string when all agree.
std::string Check(Frame& f, const Target& t) {
    std::fill(f.out.begin(), f.out.end(), 0xA5);
    f.program(f.out.data());
    const int w = t.width();
    for (int y = 0; y < f.rows; ++y)
        for (int x = 0; x < w; ++x)
            if (f.at(x, y) != f.reference(t.screen().get(x, y)))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
    for (int k = 0; k < kKnownCount; ++k)
        for (const auto& [x, y] : {std::pair{k, 0}, std::pair{w - kKnownCount + k, f.rows - 1}})
            if (f.at(x, y) != f.known(kKnown[k].pixel))
                return "known pixel " + std::to_string(kKnown[k].pixel) + " wrong";
    f.converted = f.out;
    return {};
}

// Registers NAME/SIZE/program and NAME/SIZE/baseline; make() builds the frame on first use.
void RegisterFrame(const std::string& name, Size s, std::function<std::unique_ptr<Frame>()> make) {
    auto frame = std::make_shared<std::unique_ptr<Frame>>();
    for (bool program : {true, false}) {
        benchmark::RegisterBenchmark(
            (name + "/" + SizeName(s) + (program ? "/program" : "/baseline")).c_str(),
            [=](benchmark::State& state) {
                if (!*frame) {
                    *frame = make();
                    const std::string error = Check(**frame, Picture(s));
                    if (!error.empty()) {
                        std::fprintf(stderr, "%s/%s: %s\n", name.c_str(), SizeName(s).c_str(),
                                     error.c_str());
                        return state.SkipWithError(error.c_str());
                    }
                }
                Frame& f = **frame;
                if (f.converted.empty()) return state.SkipWithError("the conversion is wrong");
                unsigned char* out = f.out.data();
                if (program) {
                    for (auto _ : state) {
                        f.program(out);
                        benchmark::ClobberMemory();
                    }
                } else {
                    const unsigned char* from = f.converted.data();
                    const std::size_t rowBytes = f.rowBytes;
                    const int rows = f.rows;
                    for (auto _ : state) {
                        for (int y = 0; y < rows; ++y)
                            std::memcpy(out + y * rowBytes, from + y * rowBytes, rowBytes);
                        benchmark::ClobberMemory();
                    }
                }
                state.counters["pixels"] = static_cast<double>(s.width) * s.height;
            })
            ->Unit(benchmark::kMicrosecond);
    }
}

// A device pixel on a panel, as plainly as possible: each channel widened to 8 bits by bit
// replication, then cut to the panel's width and put at its offset.
std::uint32_t OnPanel(std::uint16_t p, const khost::PanelFormat& panel) {
    const unsigned r = kdev::expand5(p & 0x1F), g = kdev::expand6((p >> 5) & 0x3F),
                   b = kdev::expand5(p >> 11);
    auto place = [](unsigned v8, khost::BitField f) { return (v8 >> (8 - f.length)) << f.offset; };
    return place(r, panel.red) | place(g, panel.green) | place(b, panel.blue);
}

void RegisterPanel(const std::string& name, Size s, khost::PanelFormat panel) {
    RegisterFrame(name, s, [=] {
        const Target& t = Picture(s);
        auto f = std::make_unique<Frame>();
        f->bytesPerPixel = panel.bitsPerPixel / 8;
        f->rows = s.height;
        f->rowBytes = static_cast<std::size_t>(s.width) * f->bytesPerPixel;
        f->out.resize(f->rowBytes * s.height);
        // The panel front end's present: one converter, the device's rows to the panel's.
        auto converter = std::make_shared<khost::PanelConverter>(kdev::PixelFormat::Rgb565, panel);
        const std::uint16_t* screen = t.screen().memory();
        const std::size_t rowBytes = f->rowBytes;
        f->program = [=](unsigned char* to) {
            const std::uint16_t* from = screen;
            for (int y = 0; y < s.height; ++y, from += s.width, to += rowBytes)
                converter->convertRow(from, to, s.width);
        };
        f->reference = [=](std::uint16_t p) { return OnPanel(p, panel); };
        const bool wide = panel.bitsPerPixel == 32;
        f->known = [=](std::uint16_t p) {
            for (const Known& k : kKnown)
                if (k.pixel == p) return wide ? k.xrgb8888 : k.rgb565;
            return 0u;
        };
        return f;
    });
}

#if defined(KESTROVA_HAVE_SDL)
void RegisterUpload(Size s) {
    RegisterFrame("WindowUpload", s, [=] {
        const Target& t = Picture(s);
        auto f = std::make_unique<Frame>();
        f->rows = s.height;
        f->rowBytes = static_cast<std::size_t>(s.width) * 4;
        f->out.resize(f->rowBytes * s.height);
        // The SDL front end's: the screen's table, made once, and the whole screen per frame.
        auto pixels = std::make_shared<khost::TexturePixels>(t.screen());
        const kdev::Screen* screen = &t.screen();
        f->program = [=](unsigned char* to) {
            pixels->frame(*screen, reinterpret_cast<std::uint32_t*>(to));
        };
        f->reference = [=](std::uint16_t p) {
            const std::uint32_t bgr = screen->unpack(p);
            return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
        };
        f->known = [](std::uint16_t p) {
            for (const Known& k : kKnown)
                if (k.pixel == p) return 0xFF000000u | k.xrgb8888;
            return 0u;
        };
        return f;
    });
}
#endif

}  // namespace

void RegisterPresenting() {
    const khost::PanelFormat rgb565{16, {11, 5}, {5, 6}, {0, 5}};
    const khost::PanelFormat xrgb8888{32, {16, 8}, {8, 8}, {0, 8}};
    for (Size s : kSizes) RegisterPanel("PanelRgb565", s, rgb565);
    for (Size s : kSizes) RegisterPanel("PanelXrgb8888", s, xrgb8888);
#if defined(KESTROVA_HAVE_SDL)
    for (Size s : kSizes) RegisterUpload(s);
#endif
}

}  // namespace kbench
