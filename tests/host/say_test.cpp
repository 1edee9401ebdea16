// Kestrova's one voice on stderr: each line whole, named, and safe for a terminal, whether the
// host or the device has it to say.
#include <gtest/gtest.h>

#include <string>

#include "core/report.h"
#include "say.h"

namespace {

struct Said {
    const char* name;
    void (*speak)(const std::string&);
    std::string text;
    std::string heard;
};

TEST(Say, EveryLineIsOneNamedLineSafeForATerminal) {
    const Said cases[] = {
        {"plain", [](const std::string& t) { khost::say(t); }, "screenshot saved to /tmp/a.png",
         "kestrova: screenshot saved to /tmp/a.png\n"},
        // A file name may hold a terminal's escape sequence and a line break.
        {"escapes", [](const std::string& t) { khost::say(t); }, "cannot write /tmp/\x1b[2J\nx",
         "kestrova: cannot write /tmp/\\x1B[2J\\x0Ax\n"},
        // Text escaped already is not escaped again.
        {"escaped once", [](const std::string& t) { khost::say(t); }, "cannot write /tmp/\\x1b",
         "kestrova: cannot write /tmp/\\x1b\n"},
        {"not UTF-8", [](const std::string& t) { khost::say(t); }, "bad \xff name",
         "kestrova: bad \\xFF name\n"},
        {"a line naming its place", [](const std::string& t) { khost::sayLine(t); },
         "script:3: unknown command \"\x07\"", "script:3: unknown command \"\\x07\"\n"},
        // The device's reports, once the host hears them.
        {"the device",
         [](const std::string& t) {
             khost::hearTheDevice();
             kdev::report(t);
         },
         "cannot use the registry\r", "kestrova: cannot use the registry\\x0D\n"},
    };
    for (const Said& c : cases) {
        testing::internal::CaptureStderr();
        c.speak(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.heard) << c.name;
    }
    // Without a host listening, the device says nothing on its own.
    kdev::setReportSink(nullptr);
    testing::internal::CaptureStderr();
    kdev::report("unheard");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
