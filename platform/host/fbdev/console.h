// The virtual console that shows the panel: in graphics mode with its keyboard off while
// Kestrova runs (so the kernel's console does not draw over the panel nor take the keys), and
// put back on every way out, crash signals included, with the frame buffer's depth and fields
// as they were.
#pragma once

#include <linux/fb.h>

#include <string>

namespace khost {

// Remembers the frame buffer's mode before Kestrova asks its driver for another depth or
// other fields; restoreConsole puts it back. The descriptor stays open until then.
void keepFramebufferMode(int fd, const fb_var_screeninfo& original);

// Puts the remembered mode back now (a failed start) and forgets it; async-signal-safe.
void restoreFramebufferMode();

// Switches the active virtual console. False, with one line in *note, when it cannot be
// switched (no permission, no virtual console): the run goes on.
bool takeConsole(std::string* note);

// Puts the frame buffer's mode, then the console, back as they were; async-signal-safe, and
// harmless when nothing was taken.
void restoreConsole();

}  // namespace khost
