#!/usr/bin/env python3
"""CPU use of the whole desktop program, paced at real time.

Runs build-release/bin/korvalden (or --binary) on Qt's offscreen platform,
booting EmuTOS to its desktop, for 30 emulated seconds (--seconds), and
prints the process's CPU time (user + system, all its threads) over the
wall time: the share of one host core that emulation, display refresh and
sound together use. A run in which the ROM did not boot, or the program
failed, reports no figure: one line says why, and the exit status is 1.

    bench/desktop_cpu.py [--binary PATH] [--rom ROM] [--seconds S]
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--binary", default=os.path.join(root, "build-release", "bin", "korvalden"))
parser.add_argument("--rom", default=os.path.join(root, "..", "shared", "roms", "etos256us.img"))
parser.add_argument("--seconds", type=float, default=30.0)
args = parser.parse_args()

if not os.access(args.binary, os.X_OK):
    sys.exit(f"{args.binary} is not built (cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release, then build)")
if not os.path.isfile(args.rom):
    sys.exit(f"no ROM at {args.rom}: nothing to boot, no figure (give one with --rom)")

with tempfile.TemporaryDirectory() as home:
    # Settings of its own; the update check goes to a closed local port.
    os.makedirs(os.path.join(home, "Korvalden"))
    with open(os.path.join(home, "Korvalden", "Korvalden.conf"), "w") as conf:
        conf.write("[General]\nUpdateManifestURL=http://127.0.0.1:9/version.json\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=home,
               KORVALDEN_BOOT_TOS=os.path.abspath(args.rom), KORVALDEN_RUN_SECONDS=str(args.seconds))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run([args.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)

# The program says on standard error whether the ROM went in, and why it
# quit early when it did.
lines = result.stderr.decode("utf-8", "replace").splitlines()
booted = any(line.startswith("[BOOT] TOS ") and line.endswith(" → true") for line in lines)
if result.returncode != 0 or not booted:
    reason = next((line for line in lines if line.startswith("[BOOT] ") and "quitting" in line),
                  f"the program ended with exit status {result.returncode}")
    sys.exit(f"nothing booted from {args.rom}, no figure: {reason}")

user = after.ru_utime - before.ru_utime
system = after.ru_stime - before.ru_stime
print(f"wall time       {wall:.2f} s")
print(f"CPU user        {user:.2f} s")
print(f"CPU system      {system:.2f} s")
print(f"CPU / wall      {100.0 * (user + system) / wall:.1f} % of one core")
print(f"peak memory     {after.ru_maxrss / 1024:.1f} MB")
