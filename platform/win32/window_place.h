// Where the main window was, remembered between runs for each desktop and display size, in
// window.conf in the user's roaming application data (%APPDATA%\Kestrova): the file read and
// replaced here, what it holds decided by the desktop's store (desktop/place_store.h). A
// missing, damaged or unwritable file never stops the program: callers get at most one line to
// say about it.
#pragma once

#include <optional>
#include <string>

#include "desktop/place.h"

namespace kwin {

// %APPDATA%\Kestrova (the known folder's path); empty when the desktop names none.
std::wstring settingsFolder();

// The place remembered in `folder` for `key`; *warning, one line, when the file is there but
// cannot be read or is damaged (its good entries still count).
std::optional<kdesk::WindowPlace> loadWindowPlace(const std::wstring& folder,
                                                  const kdesk::PlaceKey& key, std::string* warning);

// Remembers `place` for `key`, keeping the other entries. The file is replaced whole (a
// temporary file moved over it) or left as it was; false, with one line in *error, when it
// cannot be written.
bool saveWindowPlace(const std::wstring& folder, const kdesk::PlaceKey& key,
                     const kdesk::WindowPlace& place, std::string* error);

}  // namespace kwin
