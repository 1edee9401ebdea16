// Watching it draw: --slow and --record, through the real binary, headless. Each frame of a
// recording must be a moment of the reference model's drawing, the moments in the model's
// order.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdint>
#include <functional>
#include <array>
#include <set>
#include <vector>

#include "apng_read.h"
#include "models.h"
#include "png_read.h"
#include "resource.h"
#include "run_program.h"

namespace {

constexpr int kW = 240, kH = 320, kBar = 26;

std::uint16_t pack565(std::uint32_t c) {
    return static_cast<std::uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F));
}

// Every frame is on the glass for some time: what is presented within one refresh is one
// frame, the last picture of that refresh.
void expectEveryFrameShown(const Apng& apng) {
    for (std::size_t f = 0; f < apng.frames.size(); ++f)
        EXPECT_GT(apng.frames[f].delayNum, 0)
            << "frame " << f << " of " << apng.frames.size() << " is never shown";
}

// The recording's length: its frames' times added up.
double totalSeconds(const Apng& apng) {
    double seconds = 0;
    for (const ApngFrame& f : apng.frames) seconds += f.seconds();
    return seconds;
}

struct Recorded {
    Apng apng;
    std::vector<std::uint16_t> fullSpeed;  // the same script's screenshot at full speed
};

// Tools > item recorded at --slow `slow`, and the same command's screenshot at full speed.
Recorded record(const std::string& item, int slow) {
    TempDir dir;
    writeFile(dir.file("s"), "menu Tools/" + item + "\nscreenshot " + dir.file("shot.png") + "\n");
    RunResult r = runKestrova({"--headless", "--script", dir.file("s"), "--slow",
                               std::to_string(slow), "--record", dir.file("r.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    RunResult full = runKestrova({"--headless", "--script", dir.file("s")});
    EXPECT_EQ(full.exitCode, 0) << full.err;
    Recorded out;
    out.apng = readApng(dir.file("r.png"));
    expectEveryFrameShown(out.apng);
    const std::optional<RgbImage> shot = readPng(dir.file("shot.png"));
    if (shot) out.fullSpeed = pixels565(*shot);
    return out;
}

std::vector<std::uint16_t> drawingArea(const std::vector<std::uint16_t>& screen) {
    return std::vector<std::uint16_t>(screen.begin() + kBar * kW, screen.end());
}

// Checks that the drawing area of the frames, from the last that shows it cleared (before
// the command draws) on, walks through the model's moments in order: `step(n, picture)` paints
// the model's step n (false when there is none). Returns the number of distinct frames seen.
int expectFramesInModelOrder(const Apng& apng,
                             const std::function<bool(int, model::Picture&)>& step) {
    model::Picture picture(kW, kH, kBar);
    const std::vector<std::uint16_t> cleared = drawingArea(picture.pixels);
    std::size_t first = apng.frames.size();
    for (std::size_t f = 0; f < apng.frames.size(); ++f)
        if (drawingArea(pixels565(apng.frames[f].picture)) == cleared) first = f;
    EXPECT_LT(first, apng.frames.size()) << "no frame shows the cleared drawing area";
    int n = 0, shown = 0;
    std::vector<std::uint16_t> last;
    for (std::size_t f = first; f < apng.frames.size(); ++f) {
        const std::vector<std::uint16_t> area = drawingArea(pixels565(apng.frames[f].picture));
        while (area != drawingArea(picture.pixels)) {
            if (!step(n++, picture)) {
                ADD_FAILURE() << "frame " << f << " is no later moment of the model's drawing";
                return shown;
            }
        }
        if (area != last) ++shown;
        last = area;
    }
    // The last steps may change nothing that shows.
    while (step(n++, picture)) {}
    EXPECT_TRUE(last == drawingArea(picture.pixels))
        << "the last frame is not the finished picture";
    return shown;
}

TEST(SlowMotion, LinesShowTheirPassesOneAfterAnother) {
    const Recorded r = record("Lines", 1000);
    ASSERT_EQ(r.apng.error, "");
    std::vector<std::array<int, 4>> lines;
    model::LinesPass(kW, kH, kBar, [&](int x1, int y1, int x2, int y2) {
        lines.push_back({x1, y1, x2, y2});
    });
    const int perPass = static_cast<int>(lines.size());
    const int shown = expectFramesInModelOrder(r.apng, [&](int n, model::Picture& picture) {
        if (n >= perPass * model::kLinesPasses) return false;
        const auto& l = lines[static_cast<std::size_t>(n % perPass)];
        const std::uint16_t pixel = pack565(model::kLinesColours[(n / perPass) % 7]);
        model::LinePixels(l[0], l[1], l[2], l[3], [&](int x, int y) { picture.set(x, y, pixel); });
        return true;
    });
    EXPECT_GE(shown, 20);
    EXPECT_EQ(pixels565(r.apng.frames.back().picture), r.fullSpeed);
}

TEST(SlowMotion, CirclesShowTheirDiscsInTheModelsOrder) {
#if defined(__clang__)
    // Clang places the hooks after inlining and cannot leave the per-row helpers out by name
    // (GCC's -finstrument-functions-exclude-function-list), so its frames can fall inside a disc
    // or a copy. The GCC builds (release, ARM) check the order.
    GTEST_SKIP() << "pacing granularity is checked in the GCC builds";
#endif
    const Recorded r = record("Circles", 1000);
    ASSERT_EQ(r.apng.error, "");
    model::Lcg random;
    const int shown = expectFramesInModelOrder(r.apng, [&](int n, model::Picture& picture) {
        if (n >= 1000) return false;
        const model::CirclesDisc disc = model::NextCirclesDisc(random, kW, kH, kBar);
        const std::uint16_t pixel = pack565(disc.colour);
        model::DiscRuns(disc.cx, disc.cy, disc.radius, [&](int left, int y, int length) {
            for (int x = left; x < left + length; ++x) picture.set(x, y, pixel);
        });
        return true;
    });
    EXPECT_GE(shown, 5);
    EXPECT_EQ(pixels565(r.apng.frames.back().picture), r.fullSpeed);
}

TEST(SlowMotion, BitBltSlidesFromTopLeftToBottomRight) {
#if defined(__clang__)
    // Clang places the hooks after inlining and cannot leave the per-row helpers out by name
    // (GCC's -finstrument-functions-exclude-function-list), so its frames can fall inside a disc
    // or a copy. The GCC builds (release, ARM) check the order.
    GTEST_SKIP() << "pacing granularity is checked in the GCC builds";
#endif
    const Recorded r = record("BitBlt", 100000);
    ASSERT_EQ(r.apng.error, "");
    // The picture itself, from the last copy, which nothing covers.
    constexpr int w = 155, h = 115;
    const std::vector<int> offsets = model::BitBltOffsets(kW, kH, kBar, w, h);
    ASSERT_FALSE(offsets.empty());
    const RgbImage& last = r.apng.frames.back().picture;
    std::vector<std::uint16_t> image;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.push_back(rgbTo565(last.at(offsets.back() + x, kBar + offsets.back() + y)));
    const int shown = expectFramesInModelOrder(r.apng, [&](int n, model::Picture& picture) {
        if (n >= static_cast<int>(offsets.size())) return false;
        const int k = offsets[static_cast<std::size_t>(n)];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.set(k + x, kBar + k + y, image[static_cast<std::size_t>(y * w + x)]);
        return true;
    });
    EXPECT_GE(shown, 5);
    EXPECT_EQ(pixels565(last), r.fullSpeed);
}

TEST(SlowMotion, AScriptRecordsTheSameFileEveryTime) {
    TempDir dir;
    writeFile(dir.file("s"), "menu Tools/Circles\nidle 20\nmenu Tools/Lines\n");
    std::string first;
    for (int run = 0; run < 2; ++run) {
        RunResult r = runKestrova({"--headless", "--script", dir.file("s"), "--slow", "300",
                                   "--record", dir.file("r.png")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = readFile(dir.file("r.png"));
        ASSERT_GT(bytes.size(), 1000u);
        if (run == 0)
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "the second recording differs";
    }
    // The frames' times add up to the virtual clock's: the idle's 20 ms are in them, and the
    // last frame stays a second.
    const Apng apng = readApng(dir.file("r.png"));
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.plays, 0u);
    expectEveryFrameShown(apng);
    EXPECT_DOUBLE_EQ(apng.frames.back().seconds(), 1.0);
}

// With --real-time an idle line holds the picture for exactly its time on the recording's
// clock, between two commands as at the end (where the last frame stays a second at least, so
// the idles there are longer). Compared with the same script's recording without the wait.
TEST(SlowMotion, AnIdleAddsExactlyItsTimeToTheRecording) {
    struct Case {
        int between, end;  // milliseconds
    };
    const Case base{0, 1100};
    const Case cases[] = {{50, 1100}, {500, 1100}, {0, 1350}};
    auto seconds = [](const Case& c) {
        TempDir dir;
        writeFile(dir.file("s"), "menu Tools/Lines\nidle " + std::to_string(c.between) +
                                     "\nmenu Tools/Circles\nidle " + std::to_string(c.end) + "\n");
        RunResult r = runKestrova({"--headless", "--script", dir.file("s"), "--slow", "30",
                                   "--record", dir.file("r.png"), "--real-time"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Apng apng = readApng(dir.file("r.png"));
        EXPECT_EQ(apng.error, "");
        EXPECT_GE(apng.frames.size(), 3u);
        expectEveryFrameShown(apng);
        return totalSeconds(apng);
    };
    const double without = seconds(base);
    for (const Case& c : cases) {
        SCOPED_TRACE("idle " + std::to_string(c.between) + ", then idle " + std::to_string(c.end));
        EXPECT_NEAR(seconds(c) - without, (c.between + c.end - base.end) / 1000.0, 1e-9);
    }
}

// By default a pause is cut to a second, the last frame's too: the same frames as with
// --real-time, in the same order, none shown longer than a second.
TEST(SlowMotion, LongPausesAreCutToASecondUnlessRealTime) {
    TempDir dir;
    writeFile(dir.file("s"), "menu Tools/Lines\nidle 2500\nmenu Tools/Circles\nidle 1500\n");
    auto recording = [&](bool realTime) {
        std::vector<std::string> args = {"--headless", "--script", dir.file("s"),    "--slow",
                                         "30",         "--record", dir.file("r.png")};
        if (realTime) args.push_back("--real-time");
        const RunResult r = runKestrova(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readApng(dir.file("r.png"));
    };
    const Apng cut = recording(false), real = recording(true);
    ASSERT_EQ(cut.error, "");
    ASSERT_EQ(real.error, "");
    ASSERT_EQ(cut.frames.size(), real.frames.size());
    ASSERT_GE(cut.frames.size(), 3u);
    int paused = 0;
    for (std::size_t f = 0; f < cut.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(cut.frames[f].picture.rgb, real.frames[f].picture.rgb);
        EXPECT_LE(cut.frames[f].seconds(), 1.0);
        if (real.frames[f].seconds() >= 1.5) {
            ++paused;
            EXPECT_DOUBLE_EQ(cut.frames[f].seconds(), 1.0);
        } else {
            EXPECT_DOUBLE_EQ(cut.frames[f].seconds(), std::min(real.frames[f].seconds(), 1.0));
        }
    }
    EXPECT_EQ(paused, 2);
    EXPECT_GE(real.frames.back().seconds(), 1.5);
}

// --record-zoom N: every frame at N picture pixels per device pixel, each the same frame as
// without it, each device pixel an N x N square. Anything but a whole number from 1 to 8 is
// one line and exit code 2.
TEST(SlowMotion, RecordZoomScalesEveryFrame) {
    TempDir dir;
    writeFile(dir.file("s"), "menu Tools/About\nkey Return\nmenu Tools/Lines\n");
    auto recording = [&](const std::string& zoom) {
        const RunResult r = runKestrova({"--headless", "--script", dir.file("s"), "--slow", "100",
                                         "--record", dir.file("r.png"), "--record-zoom", zoom});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readApng(dir.file("r.png"));
    };
    const Apng plain = recording("1");
    ASSERT_EQ(plain.error, "");
    ASSERT_GE(plain.frames.size(), 3u);
    for (int zoom : {2, 3}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const Apng zoomed = recording(std::to_string(zoom));
        ASSERT_EQ(zoomed.error, "");
        EXPECT_EQ(zoomed.width, kW * zoom);
        EXPECT_EQ(zoomed.height, kH * zoom);
        ASSERT_EQ(zoomed.frames.size(), plain.frames.size());
        for (std::size_t f = 0; f < plain.frames.size(); ++f) {
            EXPECT_DOUBLE_EQ(zoomed.frames[f].seconds(), plain.frames[f].seconds());
            const RgbImage& small = plain.frames[f].picture;
            const RgbImage& big = zoomed.frames[f].picture;
            int wrong = 0;
            for (int y = 0; y < big.height; ++y)
                for (int x = 0; x < big.width; ++x)
                    wrong += big.at(x, y) != small.at(x / zoom, y / zoom);
            EXPECT_EQ(wrong, 0) << "frame " << f;
        }
    }
    for (const char* bad : {"0", "9", "-1", "1.5", "", "two", " 2", "99999999999"}) {
        SCOPED_TRACE(std::string("--record-zoom '") + bad + "'");
        const RunResult r = runKestrova(
            {"--headless", "--script", "-", "--record", dir.file("bad.png"), "--record-zoom", bad},
            "close\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.find("kestrova: --record-zoom"), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"r.png", "s"}));
}

// A recording starts with what was drawn, not with the black screen from before the program
// drew anything (presented at 40000x), which would flash at each turn of the loop.
TEST(SlowMotion, ARecordingDoesNotStartBlack) {
    for (const char* slow : {"40000", "1000"}) {
        SCOPED_TRACE(std::string("--slow ") + slow);
        TempDir dir;
        writeFile(dir.file("s"), "menu Tools/BitBlt\n");
        const RunResult r = runKestrova({"--headless", "--script", dir.file("s"), "--slow", slow,
                                         "--record", dir.file("r.png")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Apng apng = readApng(dir.file("r.png"));
        ASSERT_EQ(apng.error, "");
        ASSERT_FALSE(apng.frames.empty());
        const std::vector<std::uint8_t>& first = apng.frames[0].picture.rgb;
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](std::uint8_t c) { return c != 0; }))
            << "the first frame is wholly black";
    }
}

// At full speed About, Return and Lines are all done within the first refresh: the display
// shows only their end, so the recording is one frame, the finished picture, for a second.
TEST(SlowMotion, PresentsWithinOneRefreshAreOneFrame) {
    TempDir dir;
    writeFile(dir.file("s"), "menu Tools/About\nkey Return\nmenu Tools/Lines\nscreenshot " +
                                 dir.file("shot.png") + "\n");
    RunResult r =
        runKestrova({"--headless", "--script", dir.file("s"), "--record", dir.file("r.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Apng apng = readApng(dir.file("r.png"));
    ASSERT_EQ(apng.error, "");
    expectEveryFrameShown(apng);
    ASSERT_EQ(apng.frames.size(), 1u);
    EXPECT_DOUBLE_EQ(apng.frames[0].seconds(), 1.0);
    const std::optional<RgbImage> shot = readPng(dir.file("shot.png"));
    ASSERT_TRUE(shot);
    EXPECT_EQ(pixels565(apng.frames[0].picture), pixels565(*shot));
}

TEST(SlowMotion, AnInvalidFactorIsOneLineAndExitCode2) {
    for (const char* bad :
         {"0", "100001", "-1", "1.5", "abc", "", "1e3", " 5", "5 ", "99999999999", "0x10", "+5"}) {
        SCOPED_TRACE(std::string("--slow '") + bad + "'");
        RunResult r = runKestrova({"--headless", "--script", "-", "--slow", bad}, "close\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.find("kestrova: --slow"), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    for (const char* good : {"1", "100000", "007"}) {
        RunResult r = runKestrova({"--headless", "--script", "-", "--slow", good}, "close\n");
        EXPECT_EQ(r.exitCode, 0) << good << ": " << r.err;
    }
}

TEST(SlowMotion, ARecordingThatCannotBeWrittenLeavesNoFile) {
    TempDir dir;
    writeFile(dir.file("s"), "menu Tools/Lines\n");
    // A full disk: the file size limit stops the recording's writes.
    RunBounds bounds;
    bounds.fileSizeBytes = 20000;
    BoundedResult r = runKestrovaBounded(
        {"--headless", "--script", dir.file("s"), "--slow", "1000", "--record", dir.file("r.png")},
        "", bounds);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.find("kestrova: --record: cannot write " + dir.file("r.png") + ": "), 0u)
        << r.err;
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"s"});
    // A folder that is not there: said at once, before the program runs.
    RunResult missing =
        runKestrova({"--headless", "--script", dir.file("s"), "--record", dir.file("no/r.png")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "kestrova: --record: cannot write " + dir.file("no/r.png") +
                               ": No such file or directory\n");
}

// Headless, a recording at 100000x takes minutes of real time to encode. A stop signal in the
// middle of the command ends slow motion there: the command finishes at full speed, the run
// ends as a signal ends it, well within the grace period, and the recording is whole, its last
// frame the finished picture.
TEST(SlowMotion, AStopSignalEndsHeadlessSlowMotionAtOnce) {
    const std::vector<std::pair<int, std::string>> signals = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    TempDir shotDir;
    writeFile(shotDir.file("s"), "menu Tools/Lines\nscreenshot " + shotDir.file("shot.png") + "\n");
    ASSERT_EQ(runKestrova({"--headless", "--script", shotDir.file("s")}).exitCode, 0);
    const std::optional<RgbImage> finished = readPng(shotDir.file("shot.png"));
    ASSERT_TRUE(finished);
    for (const auto& entry : signals) {
        const int signal = entry.first;  // not a structured binding: the lambda below takes it
        const std::string& name = entry.second;
        SCOPED_TRACE(name);
        TempDir dir;
        RunBounds bounds;
        bounds.seconds = 120;  // a bound for a broken run only
        bool drawing = false;
        std::chrono::steady_clock::time_point sent;
        const BoundedResult r = runKestrovaBounded(
            {"--headless", "--script", "-", "--slow", "100000", "--record", dir.file("r.png"),
             "--trace", dir.file("trace")},
            "menu Tools/Lines\n", bounds, [&](int pid) {
                // The command has reached the program: Lines is drawing in slow motion.
                drawing = waitForTrace(dir.file("trace"), commandEvent(CMD_LINES), 60000) &&
                          catches(pid, signal);
                sent = std::chrono::steady_clock::now();
                kill(pid, signal);
            });
        const auto took = std::chrono::steady_clock::now() - sent;
        ASSERT_TRUE(drawing);
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.exitCode, 128 + signal);
        EXPECT_EQ(r.err, "kestrova: " + name + ": the program was closed; the recording " +
                             dir.file("r.png") + " is whole\n");
        // Not the grace period's end (10 s), which would stop the run without its recording.
        EXPECT_LT(took, std::chrono::seconds(9));
        const Apng apng = readApng(dir.file("r.png"));
        ASSERT_EQ(apng.error, "");
        ASSERT_FALSE(apng.frames.empty());
        EXPECT_EQ(pixels565(apng.frames.back().picture), pixels565(*finished));
    }
}

// A headless recording ends with the screen as the script left it, before the shutdown that
// follows the end of its input: a menu still open, a dialog still up. The same script's last
// line, a screenshot, shows it too.
TEST(SlowMotion, AHeadlessRecordingEndsWithTheScreenAsTheScriptLeftIt) {
    for (const std::string& last : {std::string("tap 5 5"), std::string("menu Tools/About")}) {
        for (const std::string& slow : {std::string("1"), std::string("1000")}) {
            SCOPED_TRACE(last + " at --slow " + slow);
            TempDir dir;
            writeFile(dir.file("s"),
                      "menu Tools/Lines\n" + last + "\nscreenshot " + dir.file("shot.png") + "\n");
            const RunResult r = runKestrova({"--headless", "--script", dir.file("s"), "--slow",
                                             slow, "--record", dir.file("r.png")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::optional<RgbImage> shot = readPng(dir.file("shot.png"));
            ASSERT_TRUE(shot);
            const Apng apng = readApng(dir.file("r.png"));
            ASSERT_EQ(apng.error, "");
            ASSERT_FALSE(apng.frames.empty());
            EXPECT_EQ(pixels565(apng.frames.back().picture), pixels565(*shot));
            EXPECT_DOUBLE_EQ(apng.frames.back().seconds(), 1.0);
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_ASAN 1
#endif
#endif

// A recording keeps its frames compressed, and no more: its peak memory is the run's own, a
// few screens and the file's size, however many frames it has. (A frame that kept a buffer
// as large as its uncompressed rectangle would make it several times the file.)
TEST(SlowMotion, ARecordingsMemoryStaysNearItsCompressedSize) {
#ifdef KESTROVA_ASAN
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine: the peak says nothing "
                    "of what the recording holds";
#endif
    TempDir dir;
    RunBounds bounds;
    bounds.seconds = 300;
    const BoundedResult plain = runKestrovaBounded(
        {"--headless", "--script", "-", "--display", "640x480"}, "menu Tools/Lines\n", bounds);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const BoundedResult r =
        runKestrovaBounded({"--headless", "--script", "-", "--display", "640x480", "--slow", "1000",
                            "--record", dir.file("r.png")},
                           "menu Tools/Lines\n", bounds);
    ASSERT_FALSE(r.hung);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("r.png").c_str(), &st), 0);
    const long fileKb = static_cast<long>(st.st_size / 1024);
    const long screenKb = 640 * 480 * 4 / 1024;
    ASSERT_GT(readApng(dir.file("r.png")).frames.size(), 30u);
    EXPECT_LT(r.maxResidentKb, plain.maxResidentKb + fileKb + 8 * screenKb + 8 * 1024)
        << "the run without a recording peaked at " << plain.maxResidentKb
        << " KiB; the file: " << fileKb << " KiB";
}

}  // namespace
