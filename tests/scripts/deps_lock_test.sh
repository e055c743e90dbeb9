#!/usr/bin/env bash
# scripts/deps.sh against stand-ins for apt-get and sudo: it waits while the
# package manager's lock is taken, saying so once, gives up after its time,
# and fails at once on any other error.
# Usage: deps_lock_test.sh PATH/TO/deps.sh
set -uo pipefail
deps=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
# The stand-in fails LOCKED times with the lock message (or forever with -1),
# then succeeds; with OTHER set it fails with another error.
cat >"$tmp/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
n=$(cat "$STATE/count" 2>/dev/null || echo 0)
echo $((n + 1)) >"$STATE/count"
echo "apt-get $*" >>"$STATE/calls"
if [ -n "${OTHER:-}" ]; then
    echo "E: Unable to locate package $*" >&2
    exit 100
fi
if [ "$LOCKED" -lt 0 ] || [ "$n" -lt "$LOCKED" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
exit 0
STANDIN
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/sudo"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs deps.sh for a package that is surely not installed; sets rc and out.
run() {
    rm -rf "$tmp/state"
    mkdir "$tmp/state"
    out=$(env PATH="$tmp/bin:$PATH" STATE="$tmp/state" "$@" bash "$deps" korvalden-no-such-package 2>&1)
    rc=$?
}

# Taken for the first two tries, then free.
run LOCKED=2
[ "$rc" -eq 0 ] || fail "exit status $rc after the lock came free: $out"
[ "$(grep -c '^Waiting for the package manager' <<<"$out")" -eq 1 ] || fail "not one waiting line: $out"
[ "$(cat "$tmp/state/calls")" = "apt-get update -qq
apt-get update -qq
apt-get update -qq
apt-get install -y -qq korvalden-no-such-package" ] || fail "calls: $(cat "$tmp/state/calls")"

# Never free: it gives up after its time with apt's own message.
start=$SECONDS
run LOCKED=-1 KORVALDEN_APT_LOCK_WAIT=3
[ "$rc" -ne 0 ] || fail "exit status 0 with the lock never free"
[ $((SECONDS - start)) -ge 3 ] || fail "gave up before its time"
grep -q 'Could not get lock' <<<"$out" || fail "apt's message is not shown: $out"

# Another error: no waiting.
run LOCKED=0 OTHER=1
[ "$rc" -ne 0 ] || fail "exit status 0 on another error"
grep -q '^Waiting' <<<"$out" && fail "waited on another error: $out"
[ "$(wc -l <"$tmp/state/calls")" -eq 1 ] || fail "tried again on another error"

[ "$failures" -eq 0 ] && echo "deps.sh: all cases passed"
exit $((failures > 0))
