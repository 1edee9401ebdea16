#!/bin/sh
# Kestrova on an emulated 32-bit ARM board, in a window: QEMU's vexpress-a9 with Debian's own
# armhf kernel, its LCD controller scanning out the program's memory (/dev/fb0) on a panel of
# the size given. Builds the ARM program (preset "arm") or brings it up to date, makes the kernel,
# device tree and initramfs as tests/panel/board_test.py does, and boots it: the mouse is the
# touch panel, the keyboard gives the device's keys (Return, Escape, arrows, Tab, Space, F10).
# The terminal is the board's serial console: when Kestrova ends, a shell waits there.
# Closing the window ends the board.
#
# Usage: tools/try-board.sh [WxH] [kestrova options]
#   tools/try-board.sh                          a 640x480 panel
#   tools/try-board.sh 320x240 --layout rotated the portrait device on a landscape panel
# Needs qemu-system-arm, qemu-system-gui, device-tree-compiler, busybox's and the kernel's
# armhf packages (downloaded into build/board, not installed) and the ARM cross build's.
set -eu
cd "$(dirname "$0")/.." || exit 1

geometry=640x480
case ${1-} in
[0-9]*x[0-9]*)
    geometry=$1
    shift
    ;;
-h | --help)
    sed -n '2,/^set -eu/p' "$0" | sed -e '/^set -eu/d' -e 's/^# \{0,1\}//'
    exit 0
    ;;
esac

missing=""
for p in qemu-system-arm qemu-system-gui device-tree-compiler cpio g++-arm-linux-gnueabihf \
    libdrm-dev:armhf libevdev-dev:armhf libfreetype-dev:armhf libpng-dev:armhf; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "try-board.sh: first install:$missing" >&2
    echo "  (as root: dpkg --add-architecture armhf; apt-get update; apt-get install$missing)" >&2
    exit 2
fi

# The ARM program, built or brought up to date (a moment when it is).
[ -f build/arm/CMakeCache.txt ] || cmake --preset arm >/dev/null
cmake --build --preset arm --target kestrova || {
    echo "try-board.sh: the ARM build failed: cmake --build --preset arm --target kestrova" >&2
    exit 2
}

exec python3 tests/panel/board_test.py --window "$geometry" -- "$@"
