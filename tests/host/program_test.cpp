// The whole program, run headless through the real binary as a user would run it.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "png_read.h"
#include "resource.h"
#include "run_program.h"

namespace {

// True when any line holds needle anywhere within it, not only as the whole line; an empty needle
// matches the first line, so it is true for any non-empty list and false only for an empty one.
bool contains(const std::vector<std::string>& lines, const std::string& needle) {
    for (const std::string& l : lines)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

// Index of the first trace line holding needle, or -1.
int indexOf(const std::vector<std::string>& lines, const std::string& needle) {
    // Scans from the front, so the index is the needle's first occurrence; a later repeat of the
    // same event never moves it, and the order checks below compare first occurrences.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// One headless run of the binary: the script and the trace are files in the run's own temporary
// directory, and the result and the trace's lines are kept for the test to inspect.
struct HeadlessRun {
    TempDir dir;
    RunResult result;
    std::vector<std::string> trace;

    // args holds the test's own options; the headless options are put in front of them.
    HeadlessRun(const std::string& script, std::vector<std::string> args = {}) {
        writeFile(dir.file("script"), script);
        // For example {"--fail", "display"} becomes --headless --script <dir>/script --trace
        // <dir>/trace --fail display.
        args.insert(args.begin(),
                    {"--headless", "--script", dir.file("script"), "--trace", dir.file("trace")});
        result = runKestrova(args);
        // The trace is read only after the process has returned, so it holds everything the run
        // wrote.
        trace = readLines(dir.file("trace"));
    }
};

// The script's order of menu commands is the order checked below; the key line sits between About
// and Exit.
TEST(Program, EveryMenuCommandIsDispatchedThroughTheMenu) {
    HeadlessRun run(
        "menu Tools/BitBlt\n"
        "menu Tools/Lines\n"
        "menu Tools/Circles\n"
        "menu Tools/Clear Screen\n"
        "menu Tools/About\n"
        "key Return\n"
        "menu Tools/Exit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    // Starting at -1 lets the first command be found anywhere; every later one must appear
    // strictly after the previous one's first occurrence.
    int last = -1;
    for (int id : {CMD_BITBLT, CMD_LINES, CMD_CIRCLES, CMD_CLEAR, CMD_ABOUT, CMD_EXIT}) {
        // commandEvent(id) gives the trace text of a dispatched command, so a command's number is
        // found by its event, not by the menu's wording.
        const int at = indexOf(run.trace, commandEvent(id));
        ASSERT_GE(at, 0) << "command " << id << " never dispatched";
        EXPECT_GT(at, last) << "command " << id << " out of order";
        last = at;
    }
    // Exit ended the program: the window went away once, in order.
    const int destroyed = indexOf(run.trace, "\"window_destroyed\",\"class\":\"KESTROVA\"");
    EXPECT_GT(destroyed, last);
}

// Three ways to end a run: the Exit command, a close line, and an empty script that simply runs
// out. Each must give the same shutdown order.
TEST(Program, ShutsDownInOrderWhateverClosesIt) {
    for (const std::string& script :
         {std::string("menu Tools/Exit\n"), std::string("close\n"), std::string("")}) {
        SCOPED_TRACE(script);
        HeadlessRun run(script);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        // Nine steps, from opening the display to deleting the bitmap object; the command bar must
        // go before the main window, and drawing must end before the display closes.
        const std::vector<std::string> order = {"\"GXOpenDisplay\"",
                                                "\"window_created\",\"class\":\"KESTROVA\"",
                                                "\"GXBeginDraw\"",
                                                "\"LoadBitmapW\"",
                                                "\"window_destroyed\",\"class\":\"CommandBar\"",
                                                "\"window_destroyed\",\"class\":\"KESTROVA\"",
                                                "\"GXEndDraw\"",
                                                "\"GXCloseDisplay\"",
                                                "\"DeleteObject\""};
        int last = -1;
        for (const std::string& step : order) {
            const int at = indexOf(run.trace, step);
            // Strictly greater, so a missing step (-1) or one out of place stops this script's
            // check at that step.
            ASSERT_GT(at, last) << step;
            last = at;
        }
    }
}

// Four layouts by two formats: eight runs, each dumping the screen before drawing lines and after
// clearing.
TEST(Program, ClearScreenZeroesTheDrawingAreaOnlyOnEveryLayoutAndFormat) {
    for (const char* layout : {"normal", "padded", "mirrored", "rotated"})
        for (const char* format : {"565", "555"}) {
            SCOPED_TRACE(std::string(layout) + " " + format);
            TempDir dir;
            // The dumps go to a directory of the test's own, apart from the run's script and
            // trace.
            const std::string before = dir.file("before"), after = dir.file("after");
            HeadlessRun run("dump " + before +
                                "\nmenu Tools/Lines\nmenu Tools/Clear Screen\ndump " + after + "\n",
                            {"--layout", layout, "--format", format});
            ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
            const std::vector<std::uint16_t> a = readDump(before), b = readDump(after);
            // 240 by 320 is 76800 values, whatever the layout: the dump is in screen order, not
            // memory order.
            ASSERT_EQ(b.size(), 240u * 320u);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t y = 0; y < 320; ++y)
                for (std::size_t x = 0; x < 240; ++x) {
                    const std::size_t k = y * 240 + x;
                    // The top 26 rows (0 to 25) must come through Lines and Clear Screen
                    // unchanged, and every pixel from row 26 down must be zero, so the clear
                    // touches only the drawing area, all of it.
                    if (y < 26)
                        ASSERT_EQ(b[k], a[k]) << "bar pixel changed at " << x << "," << y;
                    else
                        ASSERT_EQ(b[k], 0) << "not cleared at " << x << "," << y;
                }
        }
}

TEST(Program, LinesThenClearScreenLooksLikeTheHandheld) {
    TempDir dir;
    HeadlessRun run("menu Tools/Lines\nscreenshot " + dir.file("lines.png") +
                    "\nmenu Tools/Clear Screen\nscreenshot " + dir.file("clear.png") + "\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    std::optional<RgbImage> lines = readPng(dir.file("lines.png")),
                            clear = readPng(dir.file("clear.png"));
    ASSERT_TRUE(lines && clear);
    EXPECT_EQ(lines->width, 240);
    EXPECT_EQ(lines->height, 320);
    // The first line of the last pass starts at (0, 26) in 0xFFFF00.
    EXPECT_EQ(lines->at(0, 26), 0xFFFF00u);
    // After the clear, the drawing area's first row and a point deep inside it are both black.
    EXPECT_EQ(clear->at(0, 26), 0u);
    EXPECT_EQ(clear->at(120, 200), 0u);
    // The command bar is drawn by the device and not black.
    EXPECT_NE(clear->at(120, 5), 0u);
}

// A first instance is killed where it cannot tidy up; a second one started on the same instances
// directory must still start, not take the dead one for a live one.
TEST(Program, ACrashedInstanceLeavesNothingBehind) {
    TempDir instances, dir;
    writeFile(dir.file("script"), "idle 600000\n");  // until it is killed
    const int first = startKestrova({"--headless", "--device", "meet", "--script",
                                     dir.file("script"), "--trace", dir.file("first")},
                                    instances.path(), dir.file("out1"), dir.file("err1"));
    // The kill comes only once the first run has traced its bitmap load, so it dies mid-run rather
    // than before it registered itself.
    ASSERT_TRUE(waitForTrace(dir.file("first"), "LoadBitmapW"));
    kill(first, SIGKILL);
    // Reaping the killed process before the second run starts makes sure the first is gone, so
    // only what it left in the instances directory can mislead the second.
    waitKestrova(first);
    RunResult second = runKestrova(
        {"--headless", "--device", "meet", "--trace", dir.file("second")}, "", instances.path());
    // Exiting 0 is not enough on its own; the window_created check below shows the second run
    // really started instead of handing off to the dead instance.
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(contains(readLines(dir.file("second")), "window_created"))
        << "a dead instance was taken for alive";
}

// Each case forces one failure with --fail, runs a short script, and lists trace text that must
// appear and text that must not.
TEST(Program, FailureTable) {
    struct Case {
        std::string fail;
        std::string script;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    };
    // A failed display shows an untitled message box and nothing is created or drawn; a failed
    // frame buffer shows an Error box yet commands still dispatch and the display still closes; a
    // failed bitmap load or allocation is traced with no message box at all.
    const std::vector<Case> cases = {
        {"display",
         "key Return\n",
         {"\"message_box\",\"text\":\"GXOpenDisplay failed\",\"caption\":\"\""},
         {"window_created\",\"class\":\"KESTROVA\"", "GXBeginDraw"}},
        {"framebuffer",
         "key Return\nmenu Tools/Lines\nmenu Tools/Exit\n",
         {"\"message_box\",\"text\":\"Framebuffer couldn't be opened!\",\"caption\":\"Error\"",
          commandEvent(CMD_LINES), commandEvent(CMD_EXIT), "GXCloseDisplay"},
         {}},
        {"bitmap",
         "menu Tools/BitBlt\n",
         {"\"LoadBitmapW\",\"name\":\"PARROT\",\"ok\":false", commandEvent(CMD_BITBLT),
          "GXCloseDisplay"},
         {"message_box"}},
        {"alloc",
         "menu Tools/BitBlt\n",
         {"\"VirtualAlloc\"", commandEvent(CMD_BITBLT), "GXCloseDisplay"},
         {"message_box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        HeadlessRun run(c.script, {"--fail", c.fail});
        // Every case exits 0: the forced failure shows in the trace, never in the exit code.
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        for (const std::string& e : c.expected)
            EXPECT_TRUE(contains(run.trace, e)) << "missing " << e;
        for (const std::string& a : c.absent)
            EXPECT_FALSE(contains(run.trace, a)) << "unexpected " << a;
    }
}

// With the frame buffer failed, all three drawing commands leave the dumped screen exactly as it
// was.
TEST(Program, WithoutAFrameBufferNothingIsDrawn) {
    TempDir dir;
    HeadlessRun run("key Return\ndump " + dir.file("before") +
                        "\nmenu Tools/Lines\nmenu Tools/Circles\nmenu Tools/BitBlt\ndump " +
                        dir.file("after") + "\n",
                    {"--fail", "framebuffer"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(readDump(dir.file("before")), readDump(dir.file("after")));
}

// Each bad command line must exit with code 2 and exactly one line on standard error; the cases
// cover malformed or out-of-range sizes, unknown values, a missing argument, clashing options,
// unusable paths, window options given to a panel, and control bytes typed into arguments.
TEST(Program, RejectsBadOptionsWithOneLineAndExitCode2) {
    const std::vector<std::vector<std::string>> cases = {
        {"--display", "0x320"},
        {"--display", "240x8193"},
        {"--display", "240"},
        {"--display", "x320"},
        {"--display", "-5x10"},
        {"--format", "888"},
        {"--layout", "sideways"},
        {"--zoom", "9"},
        {"--fail", "network"},
        {"--bogus"},
        {"--script"},
        {"--tour", "a", "--script", "b"},
        {"--script", "/nonexistent/script"},
        {"--headless", "--trace", "/nonexistent/dir/trace"},
        {"--screenshot-dir", "/nonexistent/dir"},
        {"--screenshot-dir", "/dev/null"},
        {"--screenshot-dir", ""},
        {"--screenshot-dir", "/nonexistent/\x1b[2J"},
        // A real panel has its own size; the touch matrix is a panel's.
        {"--fbdev", "/nonexistent", "--display", "240x320"},
        {"--drm", "--zoom", "2"},
        {"--fbdev", "--layout", "padded"},
        {"--touch-matrix", "1 0 0 0 1 0"},
        {"--fbdev", "/nonexistent", "--touch-matrix", "1 0 0 0 1"},
        {"--fbdev", "/nonexistent", "--touch-matrix", "0 1 0 -1 0 \x1b[2J"},
        // Whoever words the error, what the user typed reaches the terminal escaped.
        {"--display", "\x1b[2J240x320"},
        {"--format", "\x1b[2J"},
        {"--layout", "\x1b]0;title\x07"},
        {"--zoom", "\x1b[2J"},
        {"--fail",
         "\x9b"
         "2J"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = runKestrova(args);
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_FALSE(r.err.empty());
        // The first newline must be the last character, so there is one line and it ends in a
        // newline; the ASSERT above makes size() - 1 a valid index.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // Each of these lines is plain ASCII once escaped.
        for (char c : r.err.substr(0, r.err.size() - 1))
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << r.err;
    }
}

// What makes no sense on a panel is refused before any device is opened, saying what.
TEST(Program, APanelRefusesWhatDescribesAWindow) {
    // Each refusal must carry its phrase and never the device's path, which would mean the device
    // was opened before the options were checked.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--fbdev", "/nonexistent/fb", "--display", "240x320"}, "no --display or --zoom"},
        {{"--drm", "/nonexistent/card", "--zoom", "2"}, "no --display or --zoom"},
        {{"--fbdev", "/nonexistent/fb", "--layout", "padded"}, "--layout padded"},
        {{"--touch-matrix", "1 0 0 0 1 0"}, "use it with --fbdev or --drm"},
        {{"--fbdev", "/nonexistent/fb", "--touch-matrix", "1 0 0 0 1"}, "expected six numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        RunResult r = runKestrova(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("nonexistent"), std::string::npos) << "a device was opened: " << r.err;
    }
}

// An empty name (an unset shell variable, say) is a mistake for every option that takes one,
// also for the panel's devices, which given no name at all take their default.
TEST(Program, AnEmptyNameIsRefusedByEveryOptionThatTakesOne) {
    // Seven options, each given an empty argument; the two panel options are included even though
    // they also accept no argument at all.
    for (const char* option :
         {"--script", "--trace", "--tour", "--record", "--screenshot-dir", "--fbdev", "--drm"}) {
        SCOPED_TRACE(option);
        RunResult r = runKestrova({option, ""});
        EXPECT_EQ(r.exitCode, 2);
        // rfind(prefix, 0) == 0 is a starts-with test: searching backward from position 0 can
        // match only at 0.
        EXPECT_EQ(r.err.rfind(std::string("kestrova: ") + option + ": the name is empty", 0), 0u)
            << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

// Numbers on the command line are whole decimal numbers: leading zeros pad them, whatever the
// option, and never make them octal or hexadecimal.
TEST(Program, NumbersWithLeadingZerosAreDecimal) {
    // Decimal with leading zeros: 08 is 8, which octal would refuse; 010 is ten, above the largest
    // zoom; 00 is zero; 0x2 is not a number. For --slow, 100000 is taken and 100001 refused.
    const struct {
        std::vector<std::string> args;
        bool taken;
    } cases[] = {
        {{"--zoom", "08"}, true},
        {{"--zoom", "0002"}, true},
        {{"--zoom", "010"}, false},  // ten, not eight
        {{"--zoom", "0x2"}, false},
        {{"--zoom", "00"}, false},
        {{"--display", "0240x000320"}, true},
        {{"--slow", "0100000"}, true},
        {{"--slow", "000001"}, true},
        {{"--slow", "0100001"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The script comes from the input given to the run; its single close line ends a run that
        // was taken at once, with exit code 0.
        std::vector<std::string> args{"--headless", "--script", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runKestrova(args, "close\n");
        EXPECT_EQ(r.exitCode, c.taken ? 0 : 2) << r.err;
        if (!c.taken) {
            // A refused number names the option right after the program's name.
            EXPECT_EQ(r.err.rfind("kestrova: " + c.args[0] + ": ", 0), 0u) << r.err;
        }
    }
}

// Refused a device for want of permission, the line names the device's group to join only
// where joining it lets the user open it: a device of the kind asked for whose group (not
// root's) may read and write it. Run as another user, on nodes in a folder of the test's own.
TEST(Program, APermissionRefusalNamesAGroupOnlyWhereJoiningItHelps) {
    // Making device nodes and running as another user both need root; without it the test is
    // skipped, not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "runs kestrova as another user: needs root";
    TempDir dir;
    // 0755 lets the other user reach the nodes inside the test's directory, so what refuses them
    // is each node's own mode.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const group* video = ::getgrnam("video");
    // Without a video group, gid 44 is used, and the advice must then show the number, since the
    // group has no name.
    const gid_t gid = video ? video->gr_gid : 44;
    const std::string groupName = video ? "video" : "44";
    const struct {
        const char* name;
        mode_t type;
        unsigned major;
        gid_t group;
        mode_t permissions;
    } nodes[] = {
        {"file", S_IFREG, 0, gid, 0660},   {"fb", S_IFCHR, 29, gid, 0660},
        {"card", S_IFCHR, 226, gid, 0660}, {"rootfb", S_IFCHR, 29, 0, 0660},
        {"fb600", S_IFCHR, 29, gid, 0600}, {"tty", S_IFCHR, 4, gid, 0660},
    };
    for (const auto& n : nodes) {
        const std::string path = dir.file(n.name);
        // Any failure to make a node skips the whole test, since the cases need every node.
        if (::mknod(path.c_str(), n.type | n.permissions, makedev(n.major, 0)) != 0)
            GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
        ASSERT_EQ(::chown(path.c_str(), 0, n.group), 0);
        // chmod after mknod and chown because mknod's mode is narrowed by the umask; this sets
        // each node's bits exactly.
        ASSERT_EQ(::chmod(path.c_str(), n.permissions), 0);
    }
    const struct {
        const char* option;
        const char* node;
        bool advice;
    } cases[] = {
        {"--fbdev", "fb", true},      {"--drm", "card", true},     {"--fbdev", "file", false},
        {"--drm", "file", false},     {"--drm", "fb", false},      {"--fbdev", "card", false},
        {"--fbdev", "rootfb", false}, {"--fbdev", "fb600", false}, {"--fbdev", "tty", false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.node);
        SCOPED_TRACE(std::string(c.option) + " " + c.node);
        // uid and gid 65534 own none of the nodes, so each open is refused for permission and only
        // the advice differs.
        const RunResult r = runKestrovaAs(65534, 65534, {c.option, path});
        // A build without the panel front end cannot open any device, so the test is skipped
        // there.
        if (r.err.find("this build has no real frame-buffer front end") != std::string::npos)
            GTEST_SKIP() << r.err;
        EXPECT_EQ(r.exitCode, 2);
        const std::string refused = "kestrova: cannot open " + path + ": Permission denied";
        const std::string advice = " (it belongs to group " + groupName + "; add your user to it)";
        // The whole of standard error is compared: the refusal, the group advice only where the
        // case expects it, then one newline.
        EXPECT_EQ(r.err, refused + (c.advice ? advice : "") + "\n");
    }

    // Refused for another reason (a frame buffer with no driver behind it), no group either.
    const std::string absent = dir.file("absent");
    // Mode 0666 lets anyone open the node, so its open fails for a reason other than permission.
    ASSERT_EQ(::mknod(absent.c_str(), S_IFCHR | 0666, makedev(29, 31)), 0);
    ASSERT_EQ(::chown(absent.c_str(), 0, gid), 0);
    ASSERT_EQ(::chmod(absent.c_str(), 0666), 0);
    const RunResult r = runKestrovaAs(65534, 65534, {"--fbdev", absent});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("kestrova: cannot open " + absent + ": ", 0), 0u) << r.err;
    // With no permission problem, the line must not mention a group at all.
    EXPECT_EQ(r.err.find("group"), std::string::npos) << r.err;
}

// Given no name, --fbdev and --drm open their default devices. Run as another user, who cannot
// open a machine's real panel, so that none is ever taken over.
TEST(Program, WithoutANameThePanelOptionsOpenTheirDefaultDevices) {
    // Root is needed to switch to the other user, as in the test above.
    if (::geteuid() != 0) GTEST_SKIP() << "runs kestrova as another user: needs root";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--fbdev"}, "/dev/fb0"},
        {{"--drm"}, "/dev/dri/card0"},
        {{"--fbdev", "--layout", "rotated"}, "/dev/fb0"},
        {{"--layout", "mirrored", "--drm"}, "/dev/dri/card0"},
    };
    for (const auto& [args, device] : cases) {
        // In the layout-first case args[0] is --layout, so the trace names the first option given,
        // not the panel option.
        SCOPED_TRACE(args[0]);
        struct stat st {};
        // A default device that others may read and write is skipped, since the other user could
        // then really open it and take over the machine's panel.
        if (::stat(device.c_str(), &st) == 0 && (st.st_mode & 006) == 006) continue;
        const RunResult r = runKestrovaAs(65534, 65534, args);
        if (r.err.find("this build has no real frame-buffer front end") != std::string::npos)
            GTEST_SKIP() << r.err;
        EXPECT_EQ(r.exitCode, 2);
        // Only the start of the line is checked: the reason after it depends on whether the
        // default device exists on this machine.
        EXPECT_EQ(r.err.rfind("kestrova: cannot open " + device + ": ", 0), 0u) << r.err;
    }
}

// On a panel, --layout and --touch-matrix are taken: the run gets as far as the device.
TEST(Program, APanelTakesItsLayoutAndTouchMatrix) {
    // Three layouts a panel accepts, each with a six-number touch matrix.
    for (const char* layout : {"normal", "mirrored", "rotated"}) {
        SCOPED_TRACE(layout);
        RunResult r = runKestrova(
            {"--fbdev", "/nonexistent/fb", "--layout", layout, "--touch-matrix", "0 1 0 -1 0 1"});
        EXPECT_EQ(r.exitCode, 2);
        const std::string opened =
            "kestrova: cannot open /nonexistent/fb: No such file or directory\n";
        const std::string without = "kestrova: this build has no real frame-buffer front end";
        // Either the run got as far as opening the path, which fails because it does not exist, or
        // the build has no panel front end; any option refusal would print something else.
        EXPECT_TRUE(r.err == opened || r.err.rfind(without, 0) == 0) << r.err;
    }
}

// Every way a line can be wrong is in the script reader's own table; here, end to end: a bad
// line stops the run before anything is made, a line the screen cannot carry out stops it
// where it stands, and either way the one line names the script's line and the exit code is 2.
TEST(Program, RejectsBadScriptLinesNamingTheLine) {
    const struct {
        std::string script;
        std::string err;
        bool started;
    } cases[] = {
        {"# fine\n\nfrobnicate\n", "script:3: unknown command 'frobnicate'\n", false},
        {"tap 1 2\nmenu Tools/Nothing\n", "script:2: no menu item 'Nothing' on the screen\n", true},
        {"screenshot /nonexistent/dir/x.png\n",
         "script:1: cannot write /nonexistent/dir/x.png: No such file or directory\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        HeadlessRun run(c.script);
        EXPECT_EQ(run.result.exitCode, 2);
        EXPECT_EQ(run.result.err, c.err);
        // Standard output stays empty in every case; the error goes only to standard error.
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(contains(run.trace, "\"window_created\",\"class\":\"KESTROVA\""), c.started);
    }
}

// The script "-" is read from the text handed to the run as its input.
TEST(Program, ReadsTheScriptFromStandardInput) {
    TempDir dir;
    RunResult r = runKestrova({"--headless", "--script", "-", "--trace", dir.file("t")},
                              "menu Tools/Lines\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(readLines(dir.file("t")), commandEvent(CMD_LINES)));
}

// A trace written over a longer file (an earlier run's, say) holds this run's events only:
// every line one event, nothing of the old file after them.
TEST(Program, ATraceOverALongerFileHoldsOnlyThisRunsEvents) {
    // 300000 filler bytes and a newline, far longer than this run's trace.
    TempDir dir;
    writeFile(dir.file("t"), std::string(300000, 'x') + "\n");
    RunResult r = runKestrova({"--headless", "--script", "-", "--trace", dir.file("t")},
                              "menu Tools/Lines\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readFile(dir.file("t"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // No run of filler is left anywhere, so the file was cut to this run's length rather than
    // written over in place.
    EXPECT_EQ(text.find("xxxx"), std::string::npos);
    for (std::size_t at = 0; at < text.size();) {
        // find gives npos once no newline is left; min turns that into the text's end so a final
        // line without a newline is still checked. The loop ends when at passes the last newline.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        // Each line must be a single event object: starting with the event key and ending in a
        // closing brace.
        EXPECT_EQ(line.rfind("{\"event\":", 0), 0u) << line.substr(0, 80);
        EXPECT_TRUE(!line.empty() && line.back() == '}') << line.substr(0, 80);
        at = end + 1;
    }
    EXPECT_NE(text.find(commandEvent(CMD_LINES)), std::string::npos);
}

TEST(Program, HelpAndVersion) {
    // The help text must mention each option and word listed, including how to take screenshots.
    RunResult help = runKestrova({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--display", "--layout", "--script", "--tour", "--screenshot-dir",
                             "F12", "stylus", "xdg-user-dir PICTURES"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    RunResult version = runKestrova({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "kestrova 1.1\n");
}

// --tour alone runs the five commands, writes a numbered PNG after each into the named directory,
// and exits 0 with no script.
TEST(Program, TourSavesAPictureAfterEachCommandAndExits) {
    TempDir dir;
    RunResult r = runKestrova({"--tour", dir.file("tour")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name :
         {"01-bitblt", "02-lines", "03-circles", "04-clear-screen", "05-about"}) {
        std::optional<RgbImage> png = readPng(dir.file(std::string("tour/") + name + ".png"));
        ASSERT_TRUE(png) << name;
        EXPECT_EQ(png->width, 240);
    }
}

// Two outputs of the command line on one file would leave only the one written last: refused
// before anything runs, however the file is named, the file already there left as it was.
TEST(Program, TwoOutputsOnOneFileAreRefusedAtStart) {
    // Beside the old file there are a subdirectory for paths with "..", a symbolic link and a hard
    // link to the old file, and a dangling link naming new.out, which does not exist yet.
    TempDir dir;
    const std::string old = dir.file("old.out");
    writeFile(old, "kept\n");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(old.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(link(old.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(symlink("new.out", dir.file("dangling").c_str()), 0);
    const std::string fresh = dir.file("new.out");
    // Pairs that reach one file: the same path twice, new or already there; paths differing by "."
    // or ".."; a link and its target; two hard links; a new file and a dangling link naming it;
    // the tour's directory; and a picture the tour itself will write.
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", old, "--record", old},
        {"--trace", fresh, "--record", fresh},
        {"--trace", dir.file("sub/../old.out"), "--record", dir.file("./old.out")},
        {"--trace", dir.file("link"), "--record", old},
        {"--trace", dir.file("hard"), "--record", old},
        {"--trace", fresh, "--record", dir.file("sub/../dangling")},
        {"--tour", dir.file("pics"), "--trace", dir.file("sub/../pics")},
        {"--tour", dir.file("pics"), "--record", dir.file("pics/02-lines.png")},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> full = args;
        // Tour cases run with no script; the others need the headless options and a script from
        // the input.
        if (args[0] != "--tour") full.insert(full.begin(), {"--headless", "--script", "-"});
        const RunResult r = runKestrova(full, "menu Tools/Lines\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("kestrova: --", 0), 0u) << r.err;
        // The line must name both options involved, args[0] and args[2], and say that they both
        // write.
        for (const std::string& named : {args[0], args[2], std::string(" both write ")})
            EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // The old file keeps its text, so the refusal came before either output was opened.
        EXPECT_TRUE(readFile(old) == "kept\n") << "the file there before was changed";
        struct stat st {};
        // lstat must fail for the new file and the tour's directory: the refusal created neither,
        // not even through the dangling link.
        EXPECT_NE(lstat(fresh.c_str(), &st), 0);
        EXPECT_NE(lstat(dir.file("pics").c_str(), &st), 0);
    }
    // Separate files, and /dev/null, which keeps nothing, twice, are fine.
    const RunResult apart = runKestrova({"--headless", "--script", "-", "--trace",
                                         dir.file("trace"), "--record", dir.file("r.png")},
                                        "menu Tools/Lines\n");
    // Two outputs on separate files are accepted with the same script.
    EXPECT_EQ(apart.exitCode, 0) << apart.err;
    const RunResult nowhere = runKestrova(
        {"--headless", "--script", "-", "--trace", "/dev/null", "--record", "/dev/null"},
        "menu Tools/Lines\n");
    EXPECT_EQ(nowhere.exitCode, 0) << nowhere.err;
}

}  // namespace
