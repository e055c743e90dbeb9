#!/bin/sh
# The whole machine against the bare core on the CPU-heavy program, side by
# side in one run: emulated cycles per host second of each and their ratio.
# With a ROM (second argument, or the shared EmuTOS image when it is there)
# it also prints the EmuTOS desktop's real-time factor (1500 frames, colour,
# 1 MB).
#
#   bench/speed_ratio.sh [BIN_DIR] [ROM]     (BIN_DIR: build-release/bin)
set -eu
bin=${1:-build-release/bin}
rom=${2:-$(dirname "$0")/../../shared/roms/etos256us.img}
for tool in cpu-bench korvalden-bench; do
    if [ ! -x "$bin/$tool" ]; then
        echo "speed_ratio: $bin/$tool is missing (build the Release tree first)" >&2
        exit 1
    fi
done
figure() { sed -n 's/^emulated cycles per host second: //p'; }
bare=$("$bin/cpu-bench" | figure)
machine=$("$bin/korvalden-bench" --program cpu 2>/dev/null | figure)
echo "bare core (cpu-bench): $bare cycles per host second"
echo "machine (korvalden-bench --program cpu): $machine cycles per host second"
awk -v m="$machine" -v b="$bare" 'BEGIN { printf "machine / bare core: %.3f\n", m / b }'
if [ -f "$rom" ]; then
    factor=$("$bin/korvalden-bench" --rom "$rom" --frames 1500 --ram 1024 --monitor colour 2>/dev/null |
        sed -n 's/^real-time factor: //p')
    echo "EmuTOS desktop (1500 frames, colour, 1 MB): $factor times real time"
fi
