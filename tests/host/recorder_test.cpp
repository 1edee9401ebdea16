// The recorder behind --record and the window's start-and-stop key, in-process: several
// recordings in one run, pauses cut to a second, zoom, the black screen before anything is
// drawn, the limit, and a destination that cannot be written at an offset.
#include "recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>

#include "apng_read.h"
#include "temp_files.h"

namespace {

using khost::Recorder;

constexpr int kW = 24, kH = 32;
constexpr std::uint16_t kBlue = 0xF800, kGreen = 0x07E0, kWhite = 0xFFFF;

std::unique_ptr<kdev::Screen> makeScreen(int width = kW, int height = kH) {
    kdev::Geometry geometry;
    geometry.width = width;
    geometry.height = height;
    std::string error;
    std::unique_ptr<kdev::Screen> screen = kdev::Screen::create(geometry, &error);
    EXPECT_TRUE(screen) << error;
    return screen;
}

void fill(const kdev::Screen& screen, int x0, int y0, int w, int h, std::uint16_t v) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) screen.set(x, y, v);
}

std::vector<double> delays(const Apng& apng) {
    std::vector<double> seconds;
    for (const ApngFrame& f : apng.frames) seconds.push_back(f.seconds());
    return seconds;
}

// Two recordings in one run, as the window's key makes them: each file whole and playable, the
// second beginning with the screen as it was when it started, not with a black one.
TEST(Recorder, StartsAndStopsTwiceInOneRun) {
    TempDir dir;
    std::unique_ptr<kdev::Screen> screen = makeScreen();
    fill(*screen, 0, 0, kW, 4, kWhite);  // a bar drawn before anything is recorded
    Recorder recorder(*screen, {});
    std::string error;
    ASSERT_TRUE(recorder.start(dir.file("one.png"), 1, &error)) << error;
    EXPECT_TRUE(recorder.active());
    // A second recording cannot begin while one goes on.
    EXPECT_FALSE(recorder.start(dir.file("other.png"), 2, &error));
    fill(*screen, 2, 10, 5, 5, kBlue);
    recorder.frame(10);
    Recorder::Result first = recorder.stop(30);
    EXPECT_TRUE(first.whole) << first.error;
    EXPECT_EQ(first.path, dir.file("one.png"));
    EXPECT_FALSE(recorder.active());

    fill(*screen, 10, 20, 4, 4, kGreen);  // drawn while nothing records
    ASSERT_TRUE(recorder.start(dir.file("two.png"), 100, &error)) << error;
    fill(*screen, 0, 28, kW, 4, kBlue);
    recorder.frame(105);
    Recorder::Result second = recorder.stop(110);
    EXPECT_TRUE(second.whole) << second.error;

    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"one.png", "two.png"}));
    const Apng one = readApng(dir.file("one.png"));
    ASSERT_EQ(one.error, "");
    ASSERT_EQ(one.frames.size(), 2u);
    EXPECT_EQ(one.frames[0].picture.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(one.frames[0].picture.at(3, 11), 0u);
    EXPECT_EQ(one.frames[1].picture.at(3, 11), 0xFF0000u);
    EXPECT_EQ(delays(one), (std::vector<double>{9 / 60.0, 1.0}));

    const Apng two = readApng(dir.file("two.png"));
    ASSERT_EQ(two.error, "");
    ASSERT_EQ(two.frames.size(), 2u);
    const RgbImage& start = two.frames[0].picture;
    EXPECT_EQ(start.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(start.at(3, 11), 0xFF0000u);
    EXPECT_EQ(start.at(11, 21), 0x00FF00u);
    EXPECT_EQ(start.at(0, 30), 0u);
    EXPECT_EQ(two.frames[1].picture.at(0, 30), 0xFF0000u);
    // Stopping what is not going on says so, and writes nothing.
    EXPECT_FALSE(recorder.stop(120).whole);
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
}

// A frame shown longer than a second keeps a second, the last one as every other; with
// real time every pause is as long as it was (and the last frame a second at least).
TEST(Recorder, LongPausesAreCutToASecondUnlessInRealTime) {
    struct Case {
        bool realTime;
        std::int64_t end;
        std::vector<double> seconds;
    };
    const Case cases[] = {
        {false, 1000, {0.5, 1.0, 1.0}},
        {true, 1000, {0.5, 777 / 60.0, (1000 - 808) / 60.0}},
        {true, 810, {0.5, 777 / 60.0, 1.0}},
        {false, 810, {0.5, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.realTime ? "real time" : "cut") + ", end " +
                     std::to_string(c.end));
        TempDir dir;
        std::unique_ptr<kdev::Screen> screen = makeScreen();
        fill(*screen, 0, 0, kW, 4, kWhite);
        Recorder recorder(*screen, {1, c.realTime, 60, khost::kRecordLimitBytes});
        std::string error;
        ASSERT_TRUE(recorder.start(dir.file("r.png"), 1, &error)) << error;
        fill(*screen, 0, 5, 3, 3, kBlue);
        recorder.frame(31);
        fill(*screen, 0, 9, 3, 3, kBlue);
        recorder.frame(808);  // 12.95 s later
        ASSERT_TRUE(recorder.stop(c.end).whole);
        const Apng apng = readApng(dir.file("r.png"));
        ASSERT_EQ(apng.error, "");
        const std::vector<double> got = delays(apng);
        ASSERT_EQ(got.size(), c.seconds.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.seconds[i], 1e-9) << i;
    }
}

// Black screens before the first that shows anything are left out; one that comes later is a
// frame like any other; a recording that never shows anything is one black frame, not nothing.
TEST(Recorder, LeadingBlackScreensAreLeftOut) {
    TempDir dir;
    std::unique_ptr<kdev::Screen> screen = makeScreen();
    Recorder recorder(*screen, {});
    std::string error;
    ASSERT_TRUE(recorder.start(dir.file("r.png"), 1, &error)) << error;
    recorder.frame(4);
    fill(*screen, 0, 0, kW, 4, kWhite);
    recorder.frame(9);
    fill(*screen, 0, 0, kW, kH, 0);
    recorder.frame(12);
    fill(*screen, 0, 0, kW, 4, kWhite);
    recorder.frame(15);
    ASSERT_TRUE(recorder.stop(20).whole);
    const Apng apng = readApng(dir.file("r.png"));
    ASSERT_EQ(apng.error, "");
    ASSERT_EQ(apng.frames.size(), 3u);
    EXPECT_EQ(apng.frames[0].picture.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(apng.frames[1].picture.at(0, 0), 0u);
    EXPECT_EQ(apng.frames[2].picture.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(delays(apng), (std::vector<double>{3 / 60.0, 3 / 60.0, 1.0}));

    fill(*screen, 0, 0, kW, kH, 0);
    ASSERT_TRUE(recorder.start(dir.file("black.png"), 30, &error)) << error;
    recorder.frame(40);
    ASSERT_TRUE(recorder.stop(50).whole);
    const Apng black = readApng(dir.file("black.png"));
    ASSERT_EQ(black.error, "");
    ASSERT_EQ(black.frames.size(), 1u);
    EXPECT_EQ(black.frames[0].picture.at(kW - 1, kH - 1), 0u);
    EXPECT_EQ(black.frames[0].picture.width, kW);

    // In real time that black frame lasts from the start to the end.
    Recorder real(*screen, {1, true, 60, khost::kRecordLimitBytes});
    ASSERT_TRUE(real.start(dir.file("real.png"), 30, &error)) << error;
    real.frame(40);
    ASSERT_TRUE(real.stop(200).whole);
    const Apng still = readApng(dir.file("real.png"));
    ASSERT_EQ(still.error, "");
    EXPECT_EQ(delays(still), (std::vector<double>{170 / 60.0}));
}

// Once the sink refuses a piece, the writer hands it nothing more, at the end neither, and
// keeps no frames for it.
TEST(Apng, AStreamThatRefusesIsGivenNothingMore) {
    std::vector<std::uint32_t> rgb(65536);
    for (std::size_t v = 0; v < rgb.size(); ++v) rgb[v] = static_cast<std::uint32_t>(v) | 0x10;
    khost::ApngWriter writer(kW, kH, std::move(rgb), 60);
    int pieces = 0;
    writer.stream([&](const std::string&) { return ++pieces < 2; });
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kW) * kH, 1);
    for (int f = 0; f < 10; ++f) {
        pixels[static_cast<std::size_t>(f)] = 7;
        writer.frame(pixels, 1 + f);
    }
    EXPECT_EQ(pieces, 2);
    int atTheEnd = 0;
    writer.finish(20, [&](const std::string&) { return ++atTheEnd > 0; });
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(atTheEnd, 0);
}

// Each device pixel becomes a zoom x zoom square, in the first frame as in a changed rectangle
// put over it.
TEST(Recorder, ZoomRepeatsEachPixelEachWay) {
    for (int zoom : {1, 3, 8}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        TempDir dir;
        std::unique_ptr<kdev::Screen> screen = makeScreen();
        fill(*screen, 0, 0, kW, 4, kWhite);
        screen->set(1, 1, kBlue);
        Recorder recorder(*screen, {zoom, false, 60, khost::kRecordLimitBytes});
        std::string error;
        ASSERT_TRUE(recorder.start(dir.file("r.png"), 1, &error)) << error;
        screen->set(7, 20, kGreen);
        recorder.frame(5);
        ASSERT_TRUE(recorder.stop(10).whole);
        const Apng apng = readApng(dir.file("r.png"));
        ASSERT_EQ(apng.error, "");
        EXPECT_EQ(apng.width, kW * zoom);
        EXPECT_EQ(apng.height, kH * zoom);
        ASSERT_EQ(apng.frames.size(), 2u);
        const RgbImage& last = apng.frames[1].picture;
        for (int y = 0; y < kH * zoom; ++y)
            for (int x = 0; x < kW * zoom; ++x) {
                const std::uint32_t want = screen->unpack(screen->get(x / zoom, y / zoom));
                ASSERT_EQ(last.at(x, y), want) << x << "," << y;
            }
    }
}

// Frames reach the disk as they come, into a temporary file beside the target: the target
// appears only once the recording is whole, and the end writes little.
TEST(Recorder, FramesAreWrittenAsTheyCome) {
    TempDir dir;
    constexpr int w = 240, h = 320;
    std::unique_ptr<kdev::Screen> screen = makeScreen(w, h);
    Recorder recorder(*screen, {});
    std::string error;
    ASSERT_TRUE(recorder.start(dir.file("r.png"), 1, &error)) << error;
    // Noise compresses badly: a few frames fill the file's buffer many times over.
    std::uint32_t seed = 1;
    for (int f = 0; f < 8; ++f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                screen->set(x, y, static_cast<std::uint16_t>(seed >> 16));
            }
        recorder.frame(2 + f);
    }
    const std::set<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string temp = *names.begin();
    EXPECT_EQ(temp[0], '.');
    struct stat st {};
    ASSERT_EQ(stat(dir.file(temp).c_str(), &st), 0);
    // Six frames are written by now, each some two bytes a pixel.
    EXPECT_GT(st.st_size, 4 * w * h * 2);
    ASSERT_TRUE(recorder.stop(20).whole);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"r.png"});
    const Apng apng = readApng(dir.file("r.png"));
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.frames.size(), 8u);
}

// A FIFO cannot be written at an offset: its reader gets the whole file at the end.
TEST(Recorder, AFifoGetsTheWholeFile) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) close(fd);
    });
    std::unique_ptr<kdev::Screen> screen = makeScreen();
    fill(*screen, 0, 0, kW, 4, kWhite);
    Recorder recorder(*screen, {2, false, 60, khost::kRecordLimitBytes});
    std::string error;
    const bool started = recorder.start(fifo, 1, &error);
    fill(*screen, 0, 10, 4, 4, kBlue);
    recorder.frame(5);
    fill(*screen, 0, 20, 4, 4, kBlue);
    recorder.frame(90);
    const Recorder::Result result = recorder.stop(100);
    reader.join();
    ASSERT_TRUE(started) << error;
    EXPECT_TRUE(result.whole) << result.error;
    writeFile(dir.file("copy.png"), bytes);
    const Apng apng = readApng(dir.file("copy.png"));
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.width, 2 * kW);
    EXPECT_EQ(delays(apng), (std::vector<double>{4 / 60.0, 1.0, 1.0}));
}

// One that outgrows its limit is given up at once: the frame says so, nothing is left behind,
// and stopping it names the limit. The recorder can record again afterwards.
TEST(Recorder, ARecordingThatOutgrowsItsLimitLeavesNoFile) {
    TempDir dir;
    std::unique_ptr<kdev::Screen> screen = makeScreen();
    fill(*screen, 0, 0, kW, 4, kWhite);
    Recorder recorder(*screen, {1, false, 60, 1 << 20});
    std::string error;
    ASSERT_TRUE(recorder.start(dir.file("r.png"), 1, &error)) << error;
    bool givenUp = false;
    std::uint32_t seed = 7;
    for (int f = 0; f < 2000 && !givenUp; ++f) {
        for (int y = 4; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                seed = seed * 1664525u + 1013904223u;
                screen->set(x, y, static_cast<std::uint16_t>(seed >> 16));
            }
        givenUp = recorder.frame(2 + f);
    }
    ASSERT_TRUE(givenUp);
    EXPECT_TRUE(filesIn(dir.path()).empty());
    EXPECT_FALSE(recorder.frame(5000));
    const Recorder::Result result = recorder.stop(5000);
    EXPECT_FALSE(result.whole);
    EXPECT_EQ(result.error,
              "cannot write " + dir.file("r.png") + ": the recording outgrew its limit of 1 MiB");
    EXPECT_TRUE(filesIn(dir.path()).empty());
    ASSERT_TRUE(recorder.start(dir.file("again.png"), 6000, &error)) << error;
    EXPECT_TRUE(recorder.stop(6010).whole);
}

}  // namespace
