/*
 * Turns argv into HostOptions with the CLI11 library: parseOptions registers every option, lets
 * the library parse, then checks the values it kept as raw text (slow motion, record zoom, touch
 * matrix, panel paths) and the combinations the library cannot judge, ending with nullopt and an
 * exit code after help, version or one error line. deviceIdentity then joins those options with
 * the desktop a front end reports into the registry key and description under which runs meet as
 * instances.
 */
#include "options.h"
#include "say.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "core/pacer.h"
#include "core/trace.h"
#include "desktop/display_options.h"
#include "fbdev/panel.h"
#include "snapshot.h"

namespace khost {

namespace {

// Printed below the option list by --help through app.footer; it is plain text, so it describes
// the keys, script commands and panel behaviour but does not define them.
const char* kKeysHelp =
    "\nInput in the window:\n"
    "  left mouse button    the stylus (tap, drag)\n"
    "  Return, Escape       device keys: choose, cancel\n"
    "  arrow keys           device keys: move in menus\n"
    "  Tab, Space           device keys\n"
    "  F10                  open the command bar's menu\n"
    "  F12                  save a PNG screenshot of the device screen (see below)\n"
    "  Ctrl+1 ... Ctrl+8    zoom 1 to 8; Ctrl+0: the largest zoom that fits the desktop\n"
    "  Alt+Enter            fill the desktop's screen with the window, and back\n"
    "  F7, F8               slow motion: ten times slower, ten times faster (1 to 100000)\n"
    "  F9 or Pause          hold the program where it is, and let it go again\n"
    "  F6                   let a held program run one slice (a refresh's worth), then hold\n"
    "  closing the window   closes the program's main window\n"
    "\nF12 saves kestrova-YYYYMMDD-HHMMSS.png into --screenshot-dir DIR when given; else into the\n"
    "current folder when Kestrova was started from a terminal (its standard input or standard\n"
    "error is one); else, as from the desktop's menu, into Kestrova/ in the pictures folder\n"
    "(xdg-user-dir PICTURES, or ~/Pictures), made when needed. The title bar and standard error\n"
    "name the file.\n"
    "\nHeadless scripts (--script), one command a line, # starts a comment:\n"
    "  tap X Y | down X Y | move X Y | up X Y | key NAME | menu Tools/Lines | command ID\n"
    "  screenshot FILE.png | dump FILE | idle MS | close\n"
    "\nOn a real frame buffer (--fbdev, --drm), from a Linux virtual console:\n"
    "  the device takes the panel's size; --layout rotated shows the portrait device on a\n"
    "  landscape panel, --layout mirrored serves a panel that scans right to left;\n"
    "  a touchscreen or tablet is the stylus, calibrated by --touch-matrix (libinput's six\n"
    "  numbers, e.g. \"0 1 0 -1 0 1\" for a touch panel turned 90 degrees); the keyboard gives\n"
    "  the device keys above; the console is in graphics mode while Kestrova runs and back in\n"
    "  text mode, at its own depth, after it.\n"
    "  End it with Tools > Exit, or SIGTERM from another console or over ssh.\n";

// Device names: 1 to 64 letters, digits, '.', '_' or '-'.
bool validDeviceName(std::string_view name) {
    // The length test comes first, so the loop sees at most 64 characters; an empty name is
    // refused here, which is how "--device ''" fails.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        // Plain ASCII ranges: any byte outside them, including each byte of a UTF-8 letter, makes
        // the name invalid.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A whole decimal number from `low` to `high`. Leading zeros pad it, as they do --display's and
// --zoom's numbers and a script's.
std::optional<int> parseWhole(const std::string& text, int low, int high) {
    // Only digits pass, so a sign, a space or a decimal point is refused before from_chars, which
    // would accept a leading '-' or stop early at the others; with every character a digit,
    // from_chars consumes the whole text.
    if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int value = 0;
    // Empty text passes the digit test but gives from_chars nothing to read, so ec is set and the
    // result is nullopt; a number too large for int sets result_out_of_range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Example with low 1 and high 8: "007" gives 7, "0" and "9" are out of range, "99999999999"
    // overflows; each failure is nullopt.
    if (ec != std::errc() || value < low || value > high) return std::nullopt;
    return value;
}

// --slow: from kMinSlow to kMaxSlow.
std::optional<int> parseSlow(const std::string& text) {
    return parseWhole(text, kdev::kMinSlow, kdev::kMaxSlow);
}

}  // namespace

DeviceIdentity deviceIdentity(const HostOptions& options, const Desktop& desktop) {
    // A --device name wins over headless mode and over any desktop, so two runs naming the same
    // device meet whatever they show.
    if (!options.device.empty()) return {"name-" + options.device, "device " + options.device};
    // Headless, or on a desktop with an empty key, the identity is empty: a device of its own that
    // meets no other run.
    if (options.headless || desktop.key.empty()) return {};
    const kdev::Geometry& g = options.geometry;
    // Otherwise the key joins the desktop's key, width x height, the format's option name and the
    // layout's name with '-', so the same desktop at another size, format or layout is another
    // device.
    return {desktop.key + "-" + std::to_string(g.width) + "x" + std::to_string(g.height) + "-" +
                std::string(kdev::nameOf(g.format).option) + "-" +
                std::string(kdev::nameOf(g.layout)),
            kdev::geometryName(g) + " on " + desktop.name};
}

std::optional<HostOptions> parseOptions(int argc, char** argv, int* exitCode) {
    HostOptions options;
    kdev::GeometryText display;
    // Every --fail value, in order; the loop after parsing turns each into a fault flag.
    std::vector<std::string> fails;
    bool version = false;

    // An empty name is a mistake (an unset shell variable, say), not a request for nothing.
    const CLI::Validator named(
        [](std::string& value) {
            // CLI11 treats an empty returned string as accepted and any other string as the error
            // message.
            return value.empty() ? std::string("the name is empty") : std::string();
        },
        "");

    CLI::App app{
        "Kestrova, a demonstration program for 16-bit handhelds, on an emulated handheld shown in "
        "a window: its one window fills the handheld's screen, with a command bar whose Tools "
        "menu draws straight into the frame buffer.",
        "kestrova"};
    // Registers the display options; they fill the text in display and the zoom, and readGeometry
    // turns that text into options.geometry after parsing.
    kdesk::addDisplayOptions(app, &display, &options.zoom);
    app.add_option("--device", options.device,
                   "Name the emulated device: runs meet as instances only on the same device "
                   "(default: a window's desktop and geometry; headless, a device of its own)");
    app.add_flag("--headless", options.headless, "No window: input from --script, output to files");
    app.add_option("--script", options.script, "Headless input script (- for standard input)")
        ->check(named);
    app.add_option("--trace", options.trace,
                   "Write window-system events as JSON lines to this file (- for stderr)")
        ->check(named);
    // IsMember refuses any other word while parsing, so the loop over fails only meets these four;
    // a repeated word just sets its flag again.
    app.add_option("--fail", fails, "Make a platform operation fail (repeatable)")
        ->check(CLI::IsMember({"display", "framebuffer", "alloc", "bitmap"}));
    app.add_option("--tour", options.tour,
                   "Headless: choose each menu command in turn, saving DIR/NN-name.png")
        ->check(named);
    // Given without a device, each takes its default; given an empty name, it is refused below
    // (the option library does not check an optional value that is empty).
    std::string fbdev, drm;
    // expected(0, 1) lets --fbdev stand alone; default_str supplies the path used then.
    app.add_option("--fbdev", fbdev, "Draw straight into a Linux frame buffer, input from evdev")
        ->expected(0, 1)
        ->default_str("/dev/fb0");
    app.add_option("--drm", drm, "Draw into a DRM/KMS card's buffer, input from evdev")
        ->expected(0, 1)
        ->default_str("/dev/dri/card0");
    std::string touchMatrix;
    app.add_option("--touch-matrix", touchMatrix,
                   "With --fbdev or --drm: the touch panel's calibration matrix, six numbers "
                   "\"a b c d e f\" as libinput's LIBINPUT_CALIBRATION_MATRIX");
    std::string slow;
    app.add_option("--slow", slow,
                   "Run the program N times slower, the screen shown as it draws (1 to 100000, "
                   "default 1; F7 and F8 change it in the window)");
    app.add_option("--record", options.record,
                   "Write every presented frame with its time to this animated PNG")
        ->check(named);
    std::string recordZoom;
    app.add_option("--record-zoom", recordZoom,
                   "Record at N picture pixels per device pixel, each way (1 to 8, default 1)");
    app.add_flag("--real-time", options.realTime,
                 "Keep every pause of a recording as long as it was (default: a second at most)");
    app.add_option("--screenshot-dir", options.screenshotDir,
                   "Save F12's screenshots in this existing folder (default: see below)");
    app.add_flag("--version", version, "Print the version");
    app.footer(kKeysHelp);

    try {
        // CallForHelp is thrown for --help and caught before ParseError, so help exits 0 while any
        // other parse error exits 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        *exitCode = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        // The option library quotes what it was given, control characters and all.
        const std::string what = kdev::printable(e.what());
        say(what + " (see --help)");
        *exitCode = 2;
        return std::nullopt;
    }
    // Checked only after a clean parse, so --version together with a bad option reports the error
    // and exits 2.
    if (version) {
        std::printf("kestrova %s\n", KESTROVA_VERSION);
        *exitCode = 0;
        return std::nullopt;
    }
    auto fail = [&](const std::string& message) -> std::optional<HostOptions> {
        say(message);
        *exitCode = 2;
        return std::nullopt;
    };
    std::string error;
    // Geometry is read first, so a bad display description is reported before any other option's
    // problem.
    if (!kdev::readGeometry(display, &options.geometry, &error)) return fail(error);
    // Tested by count rather than by emptiness, so a given but empty name is refused instead of
    // meaning no device.
    if (app.count("--device") && !validDeviceName(options.device))
        return fail("--device: expected a name of 1 to 64 letters, digits, '.', '_' or '-'");
    // --slow is parsed here rather than by the library so its message can quote the text; e.g.
    // "010" gives 10, while "0" or "1e3" is refused.
    if (app.count("--slow")) {
        const std::optional<int> factor = parseSlow(slow);
        if (!factor)
            return fail("--slow: expected a whole number from 1 to 100000, not '" +
                        kdev::printable(slow) + "'");
        options.slow = *factor;
    }
    if (app.count("--record-zoom")) {
        const std::optional<int> zoom = parseWhole(recordZoom, 1, kMaxRecordZoom);
        if (!zoom)
            return fail("--record-zoom: expected a whole number from 1 to " +
                        std::to_string(kMaxRecordZoom) + ", not '" + kdev::printable(recordZoom) +
                        "'");
        options.recordZoom = *zoom;
    }
    if (app.count("--screenshot-dir")) {
        const std::string problem = checkScreenshotFolder(options.screenshotDir);
        if (!problem.empty()) return fail(problem);
    }
    for (const std::string& f : fails) {
        if (f == "display") options.faults.display = true;
        if (f == "framebuffer") options.faults.framebuffer = true;
        if (f == "alloc") options.faults.alloc = true;
        if (f == "bitmap") options.faults.bitmap = true;
    }
    // A tour writes its own script, so the two inputs cannot both be read.
    if (!options.tour.empty() && !options.script.empty())
        return fail("--tour and --script cannot be used together");
    if (app.count("--fbdev") && app.count("--drm"))
        return fail("--fbdev and --drm cannot be used together");
    // An empty path is refused only when the option was given; without the option the string stays
    // empty and is never read.
    for (const auto& [name, path] : {std::pair{"--fbdev", &fbdev}, std::pair{"--drm", &drm}})
        if (app.count(name) && path->empty())
            return fail(std::string(name) + ": the name is empty (see --help)");
    if (app.count("--fbdev") || app.count("--drm")) {
        // A panel run reads input from the panel's own devices, so every headless input is
        // refused.
        if (options.headless || !options.tour.empty() || !options.script.empty())
            return fail("--fbdev and --drm show a real panel: no --headless, --script or --tour");
        if (app.count("--display") || app.count("--zoom"))
            return fail("--fbdev and --drm take the panel's own size: no --display or --zoom");
        // Padded rows cannot be kept on a panel, whose row length the driver sets.
        if (options.geometry.layout == kdev::Layout::Padded)
            return fail(
                "--layout padded: a panel's rows are as long as its driver makes them; "
                "on a panel choose normal, mirrored or rotated");
        if (app.count("--touch-matrix")) {
            const std::optional<TouchMatrix> matrix = parseTouchMatrix(touchMatrix);
            if (!matrix)
                return fail("--touch-matrix: expected six numbers \"a b c d e f\", not '" +
                            kdev::printable(touchMatrix) + "'");
            // Copies the six parsed numbers; without --touch-matrix the identity matrix from
            // HostOptions stays.
            std::copy(std::begin(matrix->m), std::end(matrix->m), options.touchMatrix.begin());
        }
        // Only one of the two can be counted here, since both together were refused above.
        const bool isDrm = app.count("--drm") > 0;
        options.panel = isDrm ? HostOptions::Panel::Drm : HostOptions::Panel::Fbdev;
        options.panelPath = isDrm ? drm : fbdev;
    }
    // Panel stays None unless --fbdev or --drm was given, so a matrix on its own is an error.
    if (app.count("--touch-matrix") && options.panel == HostOptions::Panel::None)
        return fail("--touch-matrix calibrates a real panel's touch: use it with --fbdev or --drm");
    // A tour or a script alone implies headless, which deviceIdentity then reads to give the run a
    // device of its own.
    if (!options.tour.empty() || !options.script.empty()) options.headless = true;
    return options;
}

}  // namespace khost
