#!/bin/sh
# The test presets run every test with HOME and the XDG folders in an empty folder of the
# build's ($KESTROVA_OUTSIDE), which no test owns. A test that writes wherever its home
# points, instead of into a folder it made, leaves something there; the check at the end of
# the run names it.
#   confinement.sh begin   empties the folders (before the first test)
#   confinement.sh check   fails, listing what is there (after the last test)
# Without KESTROVA_OUTSIDE (ctest run without a preset, with the user's own home) it does
# nothing and reports itself skipped.
set -u
outside=${KESTROVA_OUTSIDE:-}
if [ -z "$outside" ]; then
    echo "not run through a test preset: HOME is the user's own, so there is nothing to check"
    exit 77
fi
folders="home config cache data state runtime"
case ${1:-} in
begin)
    for f in $folders; do
        rm -rf "${outside:?}/$f" && mkdir -p -m 700 "$outside/$f" || exit 1
    done
    ;;
check)
    status=0
    for f in $folders; do
        [ -d "$outside/$f" ] || continue
        left=$(cd "$outside/$f" && find . -mindepth 1 | sed 's|^\./||' | sort | head -n 20)
        if [ -n "$left" ]; then
            echo "a test wrote into the home it was given ($outside/$f) instead of a folder of its own:"
            echo "$left"
            status=1
        fi
    done
    exit $status
    ;;
*)
    echo "usage: confinement.sh begin|check" >&2
    exit 2
    ;;
esac
