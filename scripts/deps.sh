#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# When another apt or dpkg holds the package manager's lock, it says so and
# waits for it, up to KORVALDEN_APT_LOCK_WAIT seconds (300 by default).
# Usage: scripts/deps.sh PACKAGE...
set -euo pipefail
missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
deadline=$((SECONDS + ${KORVALDEN_APT_LOCK_WAIT:-300}))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# Runs apt-get with the arguments; while it fails only because the lock is
# taken, waits and tries again.
apt_get() {
    local said=""
    while true; do
        if DEBIAN_FRONTEND=noninteractive $SUDO apt-get "$@" 2>"$errors"; then
            cat "$errors" >&2
            return 0
        fi
        if ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors" ||
            [ "$SECONDS" -ge "$deadline" ]; then
            cat "$errors" >&2
            return 1
        fi
        if [ -z "$said" ]; then
            echo "Waiting for the package manager: another apt or dpkg holds its lock (up to ${KORVALDEN_APT_LOCK_WAIT:-300} s)"
            said=yes
        fi
        sleep 2
    done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq "${missing[@]}"
