// What the device has to tell whoever runs it (a registry it cannot use, a typeface it cannot
// open): one line, without the program's name. The device never writes standard error itself;
// the host says where the lines go (host/say.h puts them on stderr), and until it has, they go
// nowhere.
#pragma once

#include <string_view>

namespace kdev {

using ReportSink = void (*)(std::string_view line);
void setReportSink(ReportSink sink);

void report(std::string_view line);

}  // namespace kdev
