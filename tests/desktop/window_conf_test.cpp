// window.conf as both desktop front ends read and write it: the one line format, the lines each
// platform wrote before it, and the store's rules (a later place for a key replaces an earlier
// one, the newest kMaxPlaces kept, a file too large or with a bad line named in one line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/place_store.h"
#include "desktop/window_conf.h"

namespace kdesk {
namespace {

std::vector<PlaceEntry> read(const std::string& text, OlderOrder older, int* damaged) {
    return readPlaceLines(text, older, damaged);
}

// Files already written stay readable where they were written: each platform's lines without
// words in its own order, the new line on both, an older Linux line (no desktop) passed over.
TEST(DesktopWindowConf, EachPlatformsLinesAreReadWhereTheyWereWritten) {
    const PlaceKey k240{240, 320, 1920, 1050};
    const struct {
        const char* what;
        const char* line;
        OlderOrder older;
        std::vector<PlaceEntry> places;
    } cases[] = {
        {"Linux's earlier line",
         "240x320 1920x1050 2 560 280",
         OlderOrder::DisplayFirst,
         {{k240, {2, 560, 280}}}},
        {"Windows's earlier line",
         "1920x1050 240x320 2 560 280",
         OlderOrder::DesktopFirst,
         {{k240, {2, 560, 280}}}},
        {"the line on Linux",
         "display 240x320 desktop 1920x1050 zoom 2 at 560 280",
         OlderOrder::DisplayFirst,
         {{k240, {2, 560, 280}}}},
        {"the line on Windows",
         "display 240x320 desktop 1920x1050 zoom 2 at 560 280",
         OlderOrder::DesktopFirst,
         {{k240, {2, 560, 280}}}},
        {"the line, tabs and spaces",
         "\tdisplay\t240x320 desktop  1920x1050\tzoom 2 at -5 6 ",
         OlderOrder::DesktopFirst,
         {{k240, {2, -5, 6}}}},
        {"Linux's line of the version before (no desktop)",
         "240x320 2 500 300",
         OlderOrder::DisplayFirst,
         {}},
        // The same words read as the other platform's are other sizes: which order a file's
        // lines have is known only from where it was written.
        {"Linux's earlier line read on Windows",
         "240x320 1920x1050 2 560 280",
         OlderOrder::DesktopFirst,
         {{{1920, 1050, 240, 320}, {2, 560, 280}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int damaged = -1;
        EXPECT_EQ(read(std::string("# comment\r\n\n") + c.line + "\r\n", c.older, &damaged),
                  c.places);
        EXPECT_EQ(damaged, 0);
    }
}

// Whatever a platform wrote before, the file it writes now is in the one line format, read back
// the same on both; the earlier line for the same key is replaced by the later one.
TEST(DesktopWindowConf, WrittenInTheOneFormatAndReadBackOnBothPlatforms) {
    const std::vector<PlaceEntry> places = {
        {{240, 11520, 320, 2160}, {8, -1000000, 1000000}},
        {{100000, 1, 1, 100000}, {1, 0, 0}},
    };
    for (const ConfStyle& style : {kLinuxConf, kWindowsConf}) {
        const std::string text = confText(places, style);
        EXPECT_NE(text.find("display 240x11520 desktop 320x2160 zoom 8 at -1000000 1000000" +
                            std::string(style.lineEnd)),
                  std::string::npos)
            << text;
        for (const ConfStyle& reader : {kLinuxConf, kWindowsConf}) {
            const ConfRead got = readConf(text, "window.conf", reader);
            EXPECT_EQ(got.places, places) << text;
            EXPECT_EQ(got.problem, "");
        }
    }
    // An earlier line and a new one for the same key: the later counts, in the later place.
    int damaged = -1;
    const std::vector<PlaceEntry> got = read(
        "1920x1050 240x320 1 1 1\n"
        "display 1x1 desktop 2x2 zoom 1 at 0 0\n"
        "display 240x320 desktop 1920x1050 zoom 2 at 5 6\n"
        "display 2x2 desktop 1x1 zoom 3 at 0 0\n"
        "1920x1050 240x320 4 7 8\n",
        OlderOrder::DesktopFirst, &damaged);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(got, (std::vector<PlaceEntry>{{{1, 1, 2, 2}, {1, 0, 0}},
                                            {{2, 2, 1, 1}, {3, 0, 0}},
                                            {{240, 320, 1920, 1050}, {4, 7, 8}}}));
}

TEST(DesktopWindowConf, TheFirstDamagedLineIsNamedAndTheGoodOnesCount) {
    const char* bad[] = {
        // the line
        "display 240x320 desktop 1920x1050 zoom 9 at 0 0",
        "display 240x320 desktop 1920x1050 zoom 0 at 0 0",
        "display 240x320 desktop 100001x1050 zoom 1 at 0 0",
        "display 240x320 desktop 1920x0 zoom 1 at 0 0",
        "display 240x320 desktop 1920x1050 zoom 1 at 1000001 0",
        "display 240x320 desktop 1920x1050 zoom 1 at 0 -1000001",
        "display 240x320 desktop 1920x1050 zoom 1 at 0",
        "display 240x320 desktop 1920x1050 zoom 1 at 0 0 0",
        "display 240x320 desktop 1920x1050 zoom 1 0 0",
        "display 240x320 desktop 1920x1050 2 at 0 0 0",
        "desktop 1920x1050 display 240x320 zoom 1 at 0 0",
        "Display 240x320 desktop 1920x1050 zoom 1 at 0 0",
        "display 240x320 desktop 1920x1050 zoom +1 at 0 0",
        "display 240x320 desktop 1920x1050 zoom 1 at 0x 0",
        "display 240\tx320 desktop 1920x1050 zoom 1 at 0 0",
        "display 240x320 desktop 1920x1050 zoom 1 at 0\v0",
        // the lines of before
        "240x320 1920x1050 9 0 0",
        "240x320 1920x1050 1 0 0 0",
        "240x320 1920x1050 1 0",
        "240x320x1 1920x1050 1 0 0",
        "x320 1920x1050 1 0 0",
        "240x320 0 1 2",
        "240x320 2 1 2e3",
        "junk",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        for (OlderOrder older : {OlderOrder::DisplayFirst, OlderOrder::DesktopFirst}) {
            int damaged = -1;
            const std::vector<PlaceEntry> got =
                read(std::string("1x1 2x2 1 0 0\n# note\n") + line + "\n" + line, older, &damaged);
            EXPECT_EQ(damaged, 3);
            EXPECT_EQ(got.size(), 1u);
        }
    }
    const ConfRead damagedFile = readConf("1x1 2x2 1 0 0\n\njunk\n", "/c/window.conf", kLinuxConf);
    EXPECT_EQ(damagedFile.problem, "/c/window.conf is damaged at line 3");
    EXPECT_EQ(damagedFile.places.size(), 1u);
}

// A byte-order mark at the very start is skipped; anywhere else it is not part of a place. A
// file larger than kMaxConfBytes is not ours: damaged, none of it counts.
TEST(DesktopWindowConf, AByteOrderMarkAtTheStartAndAFileTooLarge) {
    const std::string bom = "\xEF\xBB\xBF", line = "display 1x1 desktop 2x2 zoom 1 at 0 0\n";
    int damaged = -1;
    EXPECT_EQ(read(bom + line, OlderOrder::DisplayFirst, &damaged).size(), 1u);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(read(bom + bom + line, OlderOrder::DisplayFirst, &damaged).size(), 0u);
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ(read("# note\n" + bom + line, OlderOrder::DisplayFirst, &damaged).size(), 0u);
    EXPECT_EQ(damaged, 2);

    std::string large = line;
    large.resize(kMaxConfBytes, '\n');
    EXPECT_EQ(readConf(large, "w", kWindowsConf).places.size(), 1u);
    EXPECT_EQ(readConf(large, "w", kWindowsConf).problem, "");
    large += "\n";
    const ConfRead tooLarge = readConf(large, "w", kWindowsConf);
    EXPECT_TRUE(tooLarge.places.empty());
    EXPECT_EQ(tooLarge.problem, "w is damaged (larger than 65536 bytes)");
}

// Remembering a place: the key's earlier entry goes, the new one is last, and past kMaxPlaces
// the oldest go first; looking one up finds the key's only.
TEST(DesktopPlaceStore, RememberingReplacesTheKeysPlaceAndKeepsTheNewest) {
    std::vector<PlaceEntry> places;
    for (int i = 1; i <= static_cast<int>(kMaxPlaces) + 1; ++i)
        rememberPlace(&places, {100 + i, 200, 1920, 1050}, {1, i, i});
    ASSERT_EQ(places.size(), kMaxPlaces);
    EXPECT_FALSE(findPlace(places, {101, 200, 1920, 1050})) << "the oldest is dropped";
    EXPECT_EQ(findPlace(places, {102, 200, 1920, 1050}), (WindowPlace{1, 2, 2}));
    EXPECT_EQ(places.back().key, (PlaceKey{100 + 65, 200, 1920, 1050}));

    // Saving a key that is kept again moves it last and pushes out no other.
    rememberPlace(&places, {102, 200, 1920, 1050}, {2, 0, 0});
    EXPECT_EQ(places.size(), kMaxPlaces);
    EXPECT_EQ(places.back(), (PlaceEntry{{102, 200, 1920, 1050}, {2, 0, 0}}));
    EXPECT_EQ(findPlace(places, {103, 200, 1920, 1050}), (WindowPlace{1, 3, 3}));
    // Sides shared, or the same sides swapped, are other keys.
    EXPECT_FALSE(findPlace(places, {200, 102, 1920, 1050}));
    EXPECT_FALSE(findPlace(places, {102, 200, 1050, 1920}));
    EXPECT_FALSE(findPlace(places, {102, 200, 1920, 1051}));
}

}  // namespace
}  // namespace kdesk
