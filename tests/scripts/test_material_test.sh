#!/usr/bin/env bash
# scripts/test without its test material stops at once, before it installs
# or builds anything, with one line that names what is missing and where it
# goes, and a non-zero exit status. It runs from a copy of the script in a
# scratch clone whose deps.sh is a stand-in that only says it was reached.
# Usage: test_material_test.sh PATH/TO/scripts/test
set -uo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tmp=$(cd "$tmp" && pwd -P)
mkdir -p "$tmp/clone/scripts"
cp "$script" "$tmp/clone/scripts/test"
printf '#!/usr/bin/env bash\necho "deps.sh reached"\nexit 3\n' >"$tmp/clone/scripts/deps.sh"
mkdir -p "$tmp/half/roms" "$tmp/full/roms" "$tmp/full/testdata/m68000"
: >"$tmp/half/roms/etos256us.img"
: >"$tmp/full/roms/etos256us.img"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# FOLDER (empty: none given, ../shared beside the clone) and what it lacks.
for case in ":$tmp/shared/roms/etos256us.img" "$tmp/none:$tmp/none/roms/etos256us.img" \
    "$tmp/half:$tmp/half/testdata/m68000"; do
    dir=${case%%:*} missing=${case#*:}
    if [ -n "$dir" ]; then
        out=$(cd "$tmp" && KORVALDEN_SHARED_DIR=$dir bash clone/scripts/test 2>&1)
    else
        out=$(cd "$tmp" && env -u KORVALDEN_SHARED_DIR bash clone/scripts/test 2>&1)
    fi
    rc=$?
    [ "$rc" -ne 0 ] || fail "${dir:-../shared}: exit status 0"
    grep -q 'deps.sh reached' <<<"$out" && fail "${dir:-../shared}: went on to install packages"
    [ "$(wc -l <<<"$out")" -eq 1 ] || fail "${dir:-../shared}: not one line: $out"
    grep -qF "$missing" <<<"$out" || fail "${dir:-../shared}: does not name $missing: $out"
    grep -q 'KORVALDEN_SHARED_DIR' <<<"$out" || fail "${dir:-../shared}: does not say how to name the folder: $out"
done

# A folder given relative to where the script is started, with all of it: the
# check lets it through to the next step.
out=$(cd "$tmp" && KORVALDEN_SHARED_DIR=full bash clone/scripts/test 2>&1)
grep -q 'deps.sh reached' <<<"$out" || fail "complete material refused: $out"

[ "$failures" -eq 0 ] && echo "scripts/test: stops without its material in all cases"
exit $((failures > 0))
