// What the window remembers between runs: its place and zoom for each display size on each
// size of desktop (its work area), in $XDG_CONFIG_HOME/kestrova/window.conf (default
// ~/.config/kestrova/): the file read and replaced here, what it holds decided by the desktop's
// store (desktop/place_store.h). A missing, damaged or unwritable file never stops the program:
// callers get at most one line to say about it.
#pragma once

#include <optional>
#include <string>

#include "desktop/place.h"

namespace khost {

// The desktop's place and key, as the host's code calls them.
using kdesk::PlaceKey;
using kdesk::WindowPlace;

// $XDG_CONFIG_HOME/kestrova, else $HOME/.config/kestrova; empty when neither is set to an
// absolute path.
std::string settingsFolder();

// The place remembered in `folder` for `key`; nullopt when there is none. *warning is set, to
// one line, when the file is there but cannot be read or is damaged (its good entries still
// count).
std::optional<WindowPlace> loadWindowPlace(const std::string& folder, const PlaceKey& key,
                                           std::string* warning);

// Remembers `place` for `key`, keeping the other keys' entries. The file is replaced whole (a
// temporary file renamed over it) or left as it was; false, with one line in *error, when it
// cannot be written.
bool saveWindowPlace(const std::string& folder, const PlaceKey& key, const WindowPlace& place,
                     std::string* error);

}  // namespace khost
