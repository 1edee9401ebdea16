/*
 * Holds the sink atomically; report() passes each line to it, dropping lines while none is set.
 */
#include "core/report.h"

#include <atomic>

namespace kdev {

namespace {
std::atomic<ReportSink> g_sink{nullptr};
}  // namespace

void setReportSink(ReportSink sink) { g_sink.store(sink); }

void report(std::string_view line) {
    if (const ReportSink sink = g_sink.load()) sink(line);
}

}  // namespace kdev
