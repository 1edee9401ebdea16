#include "say.h"

#include <cstdio>
#include <string>

#include "core/report.h"
#include "common/strings.h"

namespace khost {

namespace {

// Control characters, bidirectional overrides and bytes that are not UTF-8 as \xNN; a
// backslash is left alone, so that text printable() has escaped already is not escaped twice.
// (A backslash is never part of a longer UTF-8 sequence, so the pieces between them are whole.)
std::string escapedForTerminal(std::string_view text) {
    std::string out;
    for (;;) {
        const std::size_t slash = text.find('\\');
        out += kdev::printable(text.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        out += '\\';
        text.remove_prefix(slash + 1);
    }
}

void writeOneLine(std::string_view line) {
    const std::string whole = escapedForTerminal(line) + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void say(std::string_view line) { writeOneLine("kestrova: " + std::string(line)); }

void sayLine(std::string_view line) { writeOneLine(line); }

void hearTheDevice() { kdev::setReportSink(say); }

}  // namespace khost
