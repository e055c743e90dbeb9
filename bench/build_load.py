#!/usr/bin/env python3
"""Load that a command puts on the machine, such as scripts/test.

Runs COMMAND in a session of its own and samples, every --interval seconds,
the threads of that session that are running or waiting on the disk (what
the load average counts), which programs they belong to, and the machine's
own one-minute load average, which includes everyone else's work. Prints
the wall time, the peak and the mean of the command's own load and the
programs at its peak; --log FILE keeps every sample.

    bench/build_load.py [--interval S] [--log FILE] -- COMMAND [ARG...]

On a fresh clone, with the test material beside it (from this clone's root):

    git clone . /tmp/fc && ln -sfn "$PWD/../shared" /tmp/shared && cd /tmp/fc
    bench/build_load.py --log /tmp/fc-load.log -- scripts/test
"""
import argparse
import collections
import os
import subprocess
import sys
import time

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--interval", type=float, default=1.0)
parser.add_argument("--log")
parser.add_argument("command", nargs=argparse.REMAINDER)
args = parser.parse_args()
command = args.command[1:] if args.command[:1] == ["--"] else args.command
if not command:
    sys.exit("no command given (bench/build_load.py -- COMMAND ...)")


def session_load(session):
    """Threads of the session that are running or in disk wait, by program."""
    load = collections.Counter()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            # The program name is in parentheses and may hold blanks.
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) != session:
                continue
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                if state in ("R", "D"):
                    load[name] += 1
        except (OSError, ValueError):
            continue  # the process ended while it was read
    return load


def machine_load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


log = open(args.log, "w") if args.log else None
start = time.monotonic()
child = subprocess.Popen(command, start_new_session=True)
samples, peak, peak_at, peak_programs, machine_peak = 0, 0, 0.0, collections.Counter(), 0.0
total = 0
while child.poll() is None:
    load = session_load(child.pid)
    now = time.monotonic() - start
    own = sum(load.values())
    machine = machine_load()
    samples += 1
    total += own
    machine_peak = max(machine_peak, machine)
    if own > peak:
        peak, peak_at, peak_programs = own, now, load
    if log:
        top = " ".join(f"{name}={n}" for name, n in load.most_common(4))
        log.write(f"{now:8.1f} s  own {own:3d}  machine {machine:6.2f}  {top}\n")
        log.flush()
    time.sleep(args.interval)
wall = time.monotonic() - start

print(f"command          {' '.join(command)} (exit status {child.returncode})", file=sys.stderr)
print(f"wall time        {wall:.0f} s", file=sys.stderr)
print(f"cores            {os.cpu_count()}", file=sys.stderr)
print(f"own load, mean   {total / max(samples, 1):.1f}", file=sys.stderr)
print(f"own load, peak   {peak} at {peak_at:.0f} s: "
      + ", ".join(f"{name} {n}" for name, n in peak_programs.most_common(5)), file=sys.stderr)
print(f"machine load     peak {machine_peak:.1f} (one-minute average, everyone's work)", file=sys.stderr)
sys.exit(child.returncode)
