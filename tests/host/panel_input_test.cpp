// How a real panel is mounted and touched: the calibration matrix, the layouts' mapping of a
// panel pixel to the device's, the screen seen through the panel's memory in each layout, and
// evdev's events as the device's input (a held key, a stroke, multi-touch).
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "core/screen.h"
#include "fbdev/panel.h"
#if KESTROVA_HAVE_PANEL
#include "fbdev/input.h"
#endif

namespace {

using kdev::Layout;
using kdev::PixelFormat;
using khost::PanelPoint;
using khost::TouchAxis;
using khost::TouchMatrix;

TEST(PanelTouch, MatrixIsSixNumbers) {
    struct Case {
        const char* text;
        bool valid;
        double first, last;
    };
    const Case cases[] = {
        {"1 0 0 0 1 0", true, 1, 0},        {"0 -1 1 1 0 0", true, 0, 0},
        {"  -1\t0 1 0 1 0  ", true, -1, 0}, {"1.5e0 0 0 0 1 -0.25", true, 1.5, -0.25},
        {"1 0 0 0 1", false, 0, 0},         {"1 0 0 0 1 0 0", false, 0, 0},
        {"1,0,0,0,1,0", false, 0, 0},       {"1 0 0 0 1 x", false, 0, 0},
        {"1 0 0 0 1 0x", false, 0, 0},      {"inf 0 0 0 1 0", false, 0, 0},
        {"nan 0 0 0 1 0", false, 0, 0},     {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TouchMatrix> m = khost::parseTouchMatrix(c.text);
        ASSERT_EQ(m.has_value(), c.valid);
        if (!m) continue;
        EXPECT_EQ(m->m[0], c.first);
        EXPECT_EQ(m->m[5], c.last);
    }
}

// The matrices the documentation gives, on a 320x240 panel whose touch axes run 0..4095:
// each corner of the touch panel lands on the panel's corner the matrix says.
TEST(PanelTouch, MatrixTakesEachCornerWhereItSays) {
    const TouchAxis x0{0, 0, 4095}, x1{4095, 0, 4095}, y0{0, 0, 4095}, y1{4095, 0, 4095};
    struct Case {
        const char* what;
        const char* matrix;
        PanelPoint topLeft, topRight, bottomLeft;
    };
    const Case cases[] = {
        {"none", "1 0 0 0 1 0", {0, 0}, {319, 0}, {0, 239}},
        {"turned 90 degrees clockwise", "0 -1 1 1 0 0", {319, 0}, {319, 239}, {0, 0}},
        {"turned 180 degrees", "-1 0 1 0 -1 1", {319, 239}, {0, 239}, {319, 0}},
        {"turned 270 degrees clockwise", "0 1 0 -1 0 1", {0, 239}, {0, 0}, {319, 239}},
        {"its X axis inverted", "-1 0 1 0 1 0", {319, 0}, {0, 0}, {319, 239}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TouchMatrix m = *khost::parseTouchMatrix(c.matrix);
        EXPECT_EQ(khost::touchToPanel(m, x0, y0, 320, 240), c.topLeft);
        EXPECT_EQ(khost::touchToPanel(m, x1, y0, 320, 240), c.topRight);
        EXPECT_EQ(khost::touchToPanel(m, x0, y1, 320, 240), c.bottomLeft);
    }
    // A matrix that reaches past the panel is held at its edges.
    const TouchMatrix past = *khost::parseTouchMatrix("2 0 -0.5 0 2 -0.5");
    EXPECT_EQ(khost::touchToPanel(past, x0, y1, 320, 240), (PanelPoint{0, 239}));
    EXPECT_EQ(khost::touchToPanel(past, {2048, 0, 4095}, {2048, 0, 4095}, 320, 240),
              (PanelPoint{159, 119}));
}

// Without a matrix a touch scales as each axis alone does, over every value of a small range
// and the ends of a large one; an axis with an empty range gives 0.
TEST(PanelTouch, IdentityIsTheAxesOwnScaling) {
    const TouchMatrix identity;
    for (int v = -3; v <= 103; ++v) {
        const PanelPoint p =
            khost::touchToPanel(identity, {v, 0, 100}, {100 - v, 0, 100}, 1024, 768);
        ASSERT_EQ(p.x, khost::axisToPixel(v, 0, 100, 1024)) << v;
        ASSERT_EQ(p.y, khost::axisToPixel(100 - v, 0, 100, 768)) << v;
    }
    const TouchMatrix swap = *khost::parseTouchMatrix("0 1 0 1 0 0");
    EXPECT_EQ(khost::touchToPanel(swap, {7, 5, 5}, {50, 0, 100}, 101, 101), (PanelPoint{50, 0}));
}

// The pixel a touch lands on is the pixel shown there: for every panel pixel of small panels,
// the device's logical pixel that panelToLogical names is the one whose memory is that panel
// pixel when the screen is the panel's memory in that layout.
TEST(PanelLayout, ATouchLandsOnThePixelShownUnderIt) {
    for (const Layout layout : {Layout::Normal, Layout::Mirrored, Layout::Rotated}) {
        for (const auto& [w, h, rowPixels] : {std::tuple{5, 3, 5}, {4, 7, 6}, {1, 2, 3}}) {
            SCOPED_TRACE(testing::Message() << kdev::nameOf(layout) << " on a " << w << "x" << h
                                            << " panel with rows of " << rowPixels);
            std::vector<std::uint16_t> panel(static_cast<std::size_t>(rowPixels * h));
            std::string error;
            auto screen = kdev::Screen::adopt(w, h, PixelFormat::Rgb565, panel.data(),
                                              rowPixels * 2, &error, layout);
            ASSERT_TRUE(screen) << error;
            const bool turned = layout == Layout::Rotated;
            ASSERT_EQ(screen->width(), turned ? h : w);
            ASSERT_EQ(screen->height(), turned ? w : h);
            for (int py = 0; py < h; ++py)
                for (int px = 0; px < w; ++px) {
                    const PanelPoint l = khost::panelToLogical(layout, w, {px, py});
                    ASSERT_TRUE(l.x >= 0 && l.x < screen->width() && l.y >= 0 &&
                                l.y < screen->height())
                        << px << "," << py;
                    EXPECT_EQ(screen->at(l.x, l.y), &panel[py * rowPixels + px])
                        << "panel pixel " << px << "," << py;
                }
        }
    }
}

// Screens on a panel's memory keep to the device's sides, 1 to 8192, and rows that hold them.
TEST(PanelLayout, AdoptedScreensKeepToTheSides) {
    std::vector<std::uint16_t> row(8194);
    std::string error;
    EXPECT_TRUE(kdev::Screen::adopt(8192, 1, PixelFormat::Rgb565, row.data(), 8192 * 2, &error,
                                    Layout::Rotated));
    EXPECT_FALSE(kdev::Screen::adopt(8193, 1, PixelFormat::Rgb565, row.data(), 8193 * 2, &error,
                                     Layout::Rotated));
    EXPECT_FALSE(kdev::Screen::adopt(1, 8193, PixelFormat::Rgb565, row.data(), 2, &error));
    EXPECT_FALSE(kdev::Screen::adopt(0, 1, PixelFormat::Rgb565, row.data(), 2, &error));
    EXPECT_FALSE(
        kdev::Screen::adopt(4, 1, PixelFormat::Rgb565, row.data(), 6, &error, Layout::Mirrored));
    EXPECT_NE(error.find("rows of 6 bytes cannot hold 4 16-bit pixels"), std::string::npos)
        << error;
}

// The portrait device on a landscape panel: logical (x, y) shows at panel pixel (W-1-y, x).
TEST(PanelLayout, RotatedIsThePortraitDeviceOnALandscapePanel) {
    std::vector<std::uint16_t> panel(320 * 240);
    std::string error;
    auto screen = kdev::Screen::adopt(320, 240, PixelFormat::Rgb565, panel.data(), 640, &error,
                                      Layout::Rotated);
    ASSERT_TRUE(screen) << error;
    EXPECT_EQ(screen->width(), 240);
    EXPECT_EQ(screen->height(), 320);
    EXPECT_EQ(screen->geometry().layout, Layout::Rotated);
    screen->set(0, 0, 1);
    screen->set(239, 0, 2);
    screen->set(0, 319, 3);
    EXPECT_EQ(panel[319], 1);
    EXPECT_EQ(panel[239 * 320 + 319], 2);
    EXPECT_EQ(panel[0], 3);
}

#if KESTROVA_HAVE_PANEL

struct Raw {
    unsigned type, code;
    int value;
};

std::deque<kdev::InputEvent> translate(khost::EvdevTranslator& t, const std::vector<Raw>& raw) {
    std::deque<kdev::InputEvent> events;
    for (const Raw& r : raw) t.handle(r.type, r.code, r.value, &events);
    return events;
}

khost::TouchMapping mapping(int w, int h, Layout layout = Layout::Normal,
                            const char* matrix = "1 0 0 0 1 0") {
    khost::TouchMapping m;
    m.panelWidth = w;
    m.panelHeight = h;
    m.layout = layout;
    m.matrix = *khost::parseTouchMatrix(matrix);
    return m;
}

// A key's press and each of the kernel's autorepeats are reported, the repeats as such (the
// device decides whether they act); a release, and a key the device lacks, give nothing. Shift
// comes with the key it is held with. The count of events after each of evdev's events says
// when.
TEST(PanelInput, KeysComeAsPressedAndRepeated) {
    khost::EvdevTranslator keyboard(mapping(320, 240), false, false, {}, {});
    const std::vector<std::pair<Raw, std::size_t>> steps = {
        {{EV_KEY, KEY_LEFTSHIFT, 1}, 0}, {{EV_SYN, SYN_REPORT, 0}, 0},
        {{EV_KEY, KEY_DOWN, 1}, 1},      {{EV_SYN, SYN_REPORT, 0}, 1},
        {{EV_KEY, KEY_DOWN, 2}, 2},      {{EV_SYN, SYN_REPORT, 0}, 2},
        {{EV_KEY, KEY_DOWN, 2}, 3},      {{EV_KEY, KEY_DOWN, 0}, 3},
        {{EV_KEY, KEY_LEFTSHIFT, 0}, 3}, {{EV_KEY, KEY_ENTER, 1}, 4},
        {{EV_KEY, KEY_ENTER, 2}, 5},     {{EV_KEY, KEY_ENTER, 0}, 5},
        {{EV_KEY, KEY_A, 1}, 5},         {{EV_KEY, KEY_A, 2}, 5},
    };
    std::deque<kdev::InputEvent> events;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& [raw, count] = steps[i];
        keyboard.handle(raw.type, raw.code, raw.value, &events);
        ASSERT_EQ(events.size(), count) << "after step " << i;
    }
    struct Expected {
        kdev::Key key;
        bool shift, repeat;
    };
    const Expected expected[] = {{kdev::Key::Down, true, false},
                                 {kdev::Key::Down, true, true},
                                 {kdev::Key::Down, true, true},
                                 {kdev::Key::Return, false, false},
                                 {kdev::Key::Return, false, true}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, kdev::InputEvent::Kind::KeyDown);
        EXPECT_EQ(events[i].key, expected[i].key);
        EXPECT_EQ(events[i].shift, expected[i].shift);
        EXPECT_EQ(events[i].repeat, expected[i].repeat);
    }
}

// A tablet's stroke on a rotated panel, through a matrix: down, a move, up, each at the
// logical pixel shown where the touch lands.
TEST(PanelInput, AStrokeLandsThroughTheMatrixAndTheLayout) {
    // The touch panel is turned 180 degrees against the 320x240 panel; the device is rotated.
    khost::EvdevTranslator tablet(mapping(320, 240, Layout::Rotated, "-1 0 1 0 -1 1"), true, false,
                                  {0, 0, 32767}, {0, 0, 32767});
    const auto events = translate(tablet, {{EV_ABS, ABS_X, 32767},
                                           {EV_ABS, ABS_Y, 32767},
                                           {EV_KEY, BTN_LEFT, 1},
                                           {EV_SYN, SYN_REPORT, 0},
                                           {EV_SYN, SYN_REPORT, 0},
                                           {EV_ABS, ABS_X, 0},
                                           {EV_SYN, SYN_REPORT, 0},
                                           {EV_KEY, BTN_LEFT, 0},
                                           {EV_SYN, SYN_REPORT, 0}});
    ASSERT_EQ(events.size(), 3u);
    // Touch (max, max) is panel (0, 0): the device's logical (0, 319), its bottom left.
    EXPECT_EQ(events[0].kind, kdev::InputEvent::Kind::StylusDown);
    EXPECT_EQ(std::pair(events[0].x, events[0].y), std::pair(0, 319));
    // Touch (0, max) is panel (319, 0): logical (0, 0).
    EXPECT_EQ(events[1].kind, kdev::InputEvent::Kind::StylusMove);
    EXPECT_EQ(std::pair(events[1].x, events[1].y), std::pair(0, 0));
    EXPECT_EQ(events[2].kind, kdev::InputEvent::Kind::StylusUp);
    EXPECT_EQ(std::pair(events[2].x, events[2].y), std::pair(0, 0));
}

// A screen that reports only multi-touch positions is a stylus too: its first contact, from
// the moment it starts until it ends; a second finger neither moves nor ends the stroke.
// Tracking ids count from 0: only -1 ends a contact.
TEST(PanelInput, MultiTouchFollowsTheFirstContact) {
    khost::EvdevTranslator screen(mapping(101, 101), true, true, {0, 0, 100}, {0, 0, 100});
    const auto events =
        translate(screen, {{EV_ABS, ABS_MT_SLOT, 0},         {EV_ABS, ABS_MT_TRACKING_ID, 0},
                           {EV_ABS, ABS_MT_POSITION_X, 10},  {EV_ABS, ABS_MT_POSITION_Y, 20},
                           {EV_SYN, SYN_REPORT, 0},          {EV_ABS, ABS_MT_SLOT, 1},
                           {EV_ABS, ABS_MT_TRACKING_ID, 8},  {EV_ABS, ABS_MT_POSITION_X, 90},
                           {EV_ABS, ABS_MT_POSITION_Y, 90},  {EV_SYN, SYN_REPORT, 0},
                           {EV_ABS, ABS_MT_SLOT, 0},         {EV_ABS, ABS_MT_POSITION_X, 30},
                           {EV_SYN, SYN_REPORT, 0},          {EV_ABS, ABS_MT_TRACKING_ID, -1},
                           {EV_SYN, SYN_REPORT, 0},          {EV_ABS, ABS_MT_SLOT, 1},
                           {EV_ABS, ABS_MT_POSITION_X, 50},  {EV_SYN, SYN_REPORT, 0},
                           {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_SYN, SYN_REPORT, 0}});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, kdev::InputEvent::Kind::StylusDown);
    EXPECT_EQ(std::pair(events[0].x, events[0].y), std::pair(10, 20));
    EXPECT_EQ(events[1].kind, kdev::InputEvent::Kind::StylusMove);
    EXPECT_EQ(std::pair(events[1].x, events[1].y), std::pair(30, 20));
    EXPECT_EQ(events[2].kind, kdev::InputEvent::Kind::StylusUp);
    EXPECT_EQ(std::pair(events[2].x, events[2].y), std::pair(30, 20));
}

// A device that goes in the middle of a stroke lifts it where it was (the device takes no new
// stroke while one is down); one that goes with nothing down, or twice, gives nothing.
TEST(PanelInput, ADeviceThatGoesMidStrokeLiftsIt) {
    khost::EvdevTranslator tablet(mapping(101, 101), true, false, {0, 0, 100}, {0, 0, 100});
    std::deque<kdev::InputEvent> events;
    tablet.gone(&events);
    EXPECT_TRUE(events.empty());
    for (const Raw& r : std::vector<Raw>{{EV_ABS, ABS_X, 10},
                                         {EV_ABS, ABS_Y, 20},
                                         {EV_KEY, BTN_TOUCH, 1},
                                         {EV_SYN, SYN_REPORT, 0},
                                         {EV_ABS, ABS_X, 30},
                                         {EV_SYN, SYN_REPORT, 0}})
        tablet.handle(r.type, r.code, r.value, &events);
    ASSERT_EQ(events.size(), 2u);
    tablet.gone(&events);
    tablet.gone(&events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, kdev::InputEvent::Kind::StylusUp);
    EXPECT_EQ(std::pair(events[2].x, events[2].y), std::pair(30, 20));
}

#endif  // KESTROVA_HAVE_PANEL

}  // namespace
