#!/bin/sh
# What the README promises a newcomer, checked against the program (the test Docs.Readme):
#   - its option list and the manual page's OPTIONS name every option of kestrova --help;
#   - its first screen shows the program drawing, gives the two commands (.ci/run calls the
#     test one) and the keys;
#   - every link to a file of the repository, in the README and in docs/*.md, leads to one.
# usage: readme_test.sh KESTROVA
set -u
cd "$(dirname "$0")/../.." || exit 1
[ $# -eq 1 ] && [ -x "$1" ] || { echo "usage: $0 KESTROVA" >&2; exit 2; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

"$1" --help > "$work/help" || fail "kestrova --help failed"
options=$(grep -oE '^ +(-[a-zA-Z], ?)?--[a-z][a-z0-9-]*' "$work/help" | grep -oE -- '--[a-z0-9-]+$')
[ -n "$options" ] || fail "no options found in kestrova --help"
# The README's option list: the block that starts "kestrova [options]".
sed -n '/^kestrova \[options\]$/,/^```$/p' README.md > "$work/list"
sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' packaging/kestrova.1 | grep -E '^\.B[IR]? ' > "$work/man"
for option in $options; do
    grep -qE -- "^ +(-[a-z], )?$option( |\$)" "$work/list" || fail "README's option list lacks $option"
    grep -qE -- "$(echo "$option" | sed 's/-/\\\\-/g')([^a-z0-9\\]|\$)" "$work/man" ||
        fail "the manual page's OPTIONS lack $option"
done

# The first screen: up to the table of contents.
sed -n '1,/^## /p' README.md > "$work/first"
for shown in '](docs/slow-' 'sh tools/run.sh' 'sh tools/test.sh' "Debian's archive" \
    '**F1**' '**F12**' '**Ctrl+R**' '**F9**' '**F6**' '**F7**' '**Ctrl+0**' \
    '**Alt+Enter**' '**F10**'; do
    grep -qF -- "$shown" "$work/first" || fail "the README's first screen lacks $shown"
done
[ "$(wc -l < "$work/first")" -le 40 ] || fail "the README's first screen is over 40 lines"
grep -q '^sh tools/test.sh$' .ci/run || fail ".ci/run no longer runs the README's test command"

# Links to files of the repository, relative to the file that holds them.
for doc in README.md docs/*.md; do
    grep -oE '\]\([^)#: ]+(#[^)]*)?\)' "$doc" | sed -E 's/^\]\(//; s/[)#].*$//' | sort -u |
        while read -r target; do
            [ -e "$(dirname "$doc")/$target" ] || echo "FAILED: $doc links to $target, which is not there"
        done
done > "$work/links"
[ -s "$work/links" ] && { cat "$work/links"; failed=1; }

[ $failed -eq 0 ] && echo "readme: all checks passed"
exit $failed
