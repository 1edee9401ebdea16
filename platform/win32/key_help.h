// F1's list of the keys, drawn by the window over the picture: never into the screen memory, so
// the program's picture is there again, untouched, once it goes.
#pragma once

#include <windows.h>

namespace kwin {

// The first line of the list, as the other desktop front ends title theirs.
inline constexpr const wchar_t* kKeyHelpTitle = L"Keys";

// Shows the list over the main window's drawing area (below the command bar), at the zoom.
// While it shows, the next key pressed or tap in the window (its command bar too) takes it
// away and goes no further: the program and the bar never see it, nor the key's character or
// the tap's release. A held key's repeats neither take it away nor reach the program.
void showKeyHelp(HWND window);
bool keyHelpShown();

// Draws the list again over a picture just shown; nothing while it is not shown.
void redrawKeyHelp(HWND window);

// Watches the thread's messages for the key or tap that takes the list away; false when the
// watch cannot be set up.
bool watchKeyHelp();

}  // namespace kwin
