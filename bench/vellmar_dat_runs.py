#!/usr/bin/env python3
"""Whole runs of vellmar-dat on the bench world: wall time and peak memory, medians of hot runs.

  bench/vellmar_dat_runs.py [--build build/release] [--world bench-world] [--runs N]

- `ls --json` and the `ls` table of the cell archive (about 1,000,000 entries): the goal is a
  peak under 150 MB for both, which needs the listing written as it is made.
- `refs` of one surface over the whole world against the world survey printing only its table,
  on the same threads: the goal is `refs` within 1.2 times the survey's time.

Each command runs once to warm the caches, then --runs times (default 5). Peak memory is each
child's own maximum resident set as the kernel accounts it (wait4), so one run never hides
another's.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    """Wall seconds and peak resident MiB of one run, its output discarded."""
    start = time.monotonic()
    with open(os.devnull, "wb") as nowhere:
        child = subprocess.Popen(command, stdout=nowhere, stderr=nowhere)
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {' '.join(command)}")
    return seconds, usage.ru_maxrss / 1024


def measure(label, command, runs):
    """Prints and returns the medians of wall time and peak memory."""
    run_once(command)
    samples = [run_once(command) for _ in range(runs)]
    wall = statistics.median(s[0] for s in samples)
    peak = statistics.median(s[1] for s in samples)
    print(f"{label:<44} median {wall:7.3f} s   peak {peak:7.1f} MiB   ({runs} runs)")
    return wall, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--world", default="bench-world")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--surface", default="0x08000938",
                        help="the surface that refs looks for (one the bench world uses)")
    parser.add_argument("--threads", default="2")
    args = parser.parse_args()

    tool = os.path.join(args.build, "tools", "vellmar-dat", "vellmar-dat")
    portal = os.path.join(args.world, "client_portal.dat")
    cell = os.path.join(args.world, "client_cell_1.dat")
    archives = ["--portal-dat", portal, "--cell-dat", cell, "--threads", args.threads]

    print("Listing the cell archive (goal: peak under 150 MB)")
    measure("ls --json", [tool, "ls", cell, "--json"], args.runs)
    measure("ls (table)", [tool, "ls", cell], args.runs)

    print(f"\nWhere one surface is used, against the world survey (goal: within 1.2 x), "
          f"{args.threads} threads")
    survey, _ = measure("survey (table only)", [tool, "survey", *archives, "-q"], args.runs)
    refs, _ = measure(f"refs {args.surface}", [tool, "refs", *archives, args.surface, "-q"],
                      args.runs)
    print(f"refs / survey: {refs / survey:.2f}")


if __name__ == "__main__":
    main()
