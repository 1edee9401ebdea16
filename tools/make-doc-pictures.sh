#!/bin/sh
# Makes the pictures in docs/ that come from the headless program; with --check it makes them
# aside and names each committed one that differs (the test Docs.PicturesAreCurrent).
# usage: make-doc-pictures.sh [--check] [--window] [--kestrova BINARY] [--out DIR]
#   --window  docs/window.png only: the SDL window on a virtual X server of its own (Xvfb,
#             xdotool, ImageMagick), compared pixel for pixel (the test
#             Docs.WindowPictureIsCurrent)
#   BINARY  the program (default build/default/app/kestrova)
#   DIR     where the pictures go, or the ones compared are (default docs)
# Each picture comes from one headless run (the lines at the end): to add one, add a line.
# They are made in a temporary folder and moved into DIR only once every run has succeeded.
# docs/web.png (the web page) is made as docs/development.md says.
# The slow-motion recordings (APNG) are made too, but --check leaves them out: their frames fall
# where the program's function returns put them, which the compiler's inlining decides.
set -u
cd "$(dirname "$0")/.." || exit 1
kestrova=build/default/app/kestrova
out=docs
check=false
window=false
while [ $# -gt 0 ]; do
    case $1 in
    --check) check=true ;;
    --window) window=true ;;
    --kestrova | --out)
        [ $# -ge 2 ] && [ -n "$2" ] || { echo "make-doc-pictures: $1 needs a value" >&2; exit 2; }
        if [ "$1" = --kestrova ]; then kestrova=$2; else out=$2; fi
        shift
        ;;
    *)
        echo "make-doc-pictures: unknown argument '$1' (usage: $0 [--check] [--window] [--kestrova BINARY] [--out DIR])" >&2
        exit 2
        ;;
    esac
    shift
done
[ -f "$kestrova" ] && [ -x "$kestrova" ] ||
    { echo "make-doc-pictures: no program at $kestrova (build it first)" >&2; exit 2; }
[ -d "$out" ] || { echo "make-doc-pictures: no folder $out" >&2; exit 2; }
kestrova=$(cd "$(dirname "$kestrova")" && pwd)/$(basename "$kestrova")
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
made=""

# The SDL window at --zoom 2 after Tools > Lines, clicked with real pointer events at the
# Tools button's and the Lines item's device points, on a virtual X server with no window
# manager: its client area is the device's screen. The run's folders are the work folder's.
window_picture() {
    for tool in Xvfb xdotool import; do
        command -v $tool >/dev/null ||
            { echo "make-doc-pictures: --window needs $tool (sh tools/install-deps.sh test)" >&2; exit 2; }
    done
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "make-doc-pictures: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(cat "$work/display")"
    # Whatever the program or its libraries keep (the window's place, a shader cache) stays here.
    mkdir -p "$work/home" "$work/config" "$work/cache" "$work/data" "$work/state" "$work/runtime"
    chmod 700 "$work/runtime"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
        XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
    (cd "$work" && exec "$kestrova" --zoom 2 --trace "$work/trace" </dev/null >"$work/log" 2>&1) &
    pid=$!
    id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name '^Kestrova' 2>/dev/null | head -n 1)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "make-doc-pictures: no Kestrova window" >&2; cat "$work/log" >&2; exit 1; }
    # click X Y EVENT: clicks device point (X, Y), the middle of its 2x2 window pixels at zoom
    # 2, then waits for EVENT in the trace.
    click() {
        xdotool mousemove --window "$id" $(($1 * 2 + 1)) $(($2 * 2 + 1)) click 1
        for _ in $(seq 100); do grep -q "$3" "$work/trace" 2>/dev/null && return; sleep 0.1; done
        echo "make-doc-pictures: the window's trace shows no $3 after a click at ($1, $2)" >&2
        exit 1
    }
    click 20 13 '"menu_opened"'
    click 40 58 '"event":"command"'
    # A refresh or two for the last pass to be presented.
    sleep 1
    import -window "$id" -define png:exclude-chunks=date,time -strip "$work/window.png" ||
        { echo "make-doc-pictures: import failed" >&2; exit 1; }
    xdotool windowclose "$id" 2>/dev/null || kill "$pid"
    wait "$pid"
    made=" window.png"
}

# picture "NAME.png..." "OPTIONS" "SCRIPT": one headless run with OPTIONS (words), in a folder
# of its own, whose script's "screenshot NAME.png" lines make the pictures named.
picture() {
    mkdir "$work/run" || exit 1
    # The device's folder (where running instances meet) is the work folder's, not the user's.
    # shellcheck disable=SC2086
    if ! (cd "$work/run" && printf '%s\n' "$3" |
        XDG_RUNTIME_DIR="$work" "$kestrova" --headless --script - $2) > "$work/log" 2>&1; then
        echo "make-doc-pictures: the run that makes $1 failed:" >&2
        cat "$work/log" >&2
        exit 1
    fi
    for name in $1; do
        [ -s "$work/run/$name" ] || { echo "make-doc-pictures: the run made no $name" >&2; exit 1; }
        mv "$work/run/$name" "$work/$name" || exit 1
        made="$made $name"
    done
    rm -rf "$work/run"
}

if $window; then
    window_picture
else
# The README's row of pictures, on the default 240x320 5-6-5 display. Circles takes the
# program's random numbers in the order a user's session after Lines would.
picture "lines.png circles.png bitblt.png" "" "menu Tools/Lines
screenshot lines.png
menu Tools/Circles
screenshot circles.png
menu Tools/BitBlt
screenshot bitblt.png"
picture "clear.png" "" "menu Tools/Lines
menu Tools/Clear Screen
screenshot clear.png"
picture "about.png" "" "menu Tools/Lines
menu Tools/About
screenshot about.png"

# recording NAME.png FACTOR "SCRIPT": NAME.png, the run recorded at --slow FACTOR.
recording() {
    $check && return 0
    picture "$1" "--slow $2 --record $1" "$3"
}

# The README's slow-motion pictures, on the same display: Lines' twenty passes, Circles'
# discs piling up, BitBlt's slide (its 29 copies take about 30 us at full speed: 40000x).
recording "slow-lines.png" 1000 "menu Tools/Lines"
recording "slow-circles.png" 1000 "menu Tools/Circles"
recording "slow-bitblt.png" 40000 "menu Tools/BitBlt"

fi

if $check; then
    stale=""
    for name in $made; do
        if $window; then
            # ImageMagick's encoding may change between versions; the pixels may not.
            [ -f "$out/$name" ] && [ "$(compare -metric AE "$work/$name" "$out/$name" null: 2>&1)" = 0 ] ||
                stale="$stale $out/$name"
        else
            cmp -s "$work/$name" "$out/$name" || stale="$stale $out/$name"
        fi
    done
    if [ -n "$stale" ]; then
        echo "make-doc-pictures: not what the program makes now:$stale (run sh tools/make-doc-pictures.sh$($window && echo ' --window'))"
        exit 1
    fi
    echo "make-doc-pictures: all current:$made"
    exit 0
fi
for name in $made; do
    # A rename within the folder: each picture is whole, the old one or the new.
    cp "$work/$name" "$out/.$name.tmp" && mv "$out/.$name.tmp" "$out/$name" ||
        { rm -f "$out/.$name.tmp"; exit 1; }
done
echo "make-doc-pictures: made$made in $out"
