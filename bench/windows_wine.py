#!/usr/bin/env python3
"""The Windows programs under wine beside the Linux programs, on the bench world: medians of
hot runs, taken in turn (Linux, Windows, Linux, ...) so that a busy machine weighs on both alike.

  bench/windows_wine.py [--linux build/release] [--windows build/windows] [--world bench-world]
                        [--runs N] [--threads 2]

- tarnwick on the densest landblock (world.txt names it);
- vellmar-dat survey of the whole world on --threads threads (2 by default), table only.

The goal: the Windows build within 1.5 times the Linux one. A wine run includes wine's own
start (loading its libraries, reaching the wineserver), which the script measures on its own
with `vellmar-dat --version`, so that what is left is the programs' work.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def find_program(build, name):
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        if name in files:
            return os.path.join(root, name)
    sys.exit(f"no {name} in {build}")


def run_once(command):
    start = time.monotonic()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}")
    return time.monotonic() - start


def measure_pair(label, linux, windows, runs):
    """Warms both, then alternates; prints and returns the two medians."""
    run_once(linux)
    run_once(windows)
    linux_times, windows_times = [], []
    for _ in range(runs):
        linux_times.append(run_once(linux))
        windows_times.append(run_once(windows))
    linux_median = statistics.median(linux_times)
    windows_median = statistics.median(windows_times)
    print(f"{label:<40} Linux {linux_median:7.3f} s   Windows under wine {windows_median:7.3f} s"
          f"   ratio {windows_median / linux_median:5.2f}   ({runs} runs each)")
    return linux_median, windows_median


def densest_landblock(world):
    with open(os.path.join(world, "world.txt"), encoding="utf-8") as text:
        for line in text:
            if line.startswith("densest_landblock:"):
                return line.split(":", 1)[1].strip()
    sys.exit("world.txt names no densest landblock")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", default="build/release")
    parser.add_argument("--windows", default="build/windows")
    parser.add_argument("--world", default="bench-world")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", default="2")
    args = parser.parse_args()

    wine = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
    os.environ.setdefault("WINEDEBUG", "-all")
    os.environ.setdefault("WINEPREFIX", os.path.abspath(os.path.join(args.windows, "wine-prefix")))
    portal = os.path.join(args.world, "client_portal.dat")
    cell = os.path.join(args.world, "client_cell_1.dat")

    linux_tarnwick = find_program(args.linux, "tarnwick")
    linux_dat = find_program(args.linux, "vellmar-dat")
    windows_tarnwick = [wine, find_program(args.windows, "tarnwick.exe")]
    windows_dat = [wine, find_program(args.windows, "vellmar-dat.exe")]

    measure_pair("start only (vellmar-dat --version)", [linux_dat, "--version"],
                 windows_dat + ["--version"], args.runs)
    landblock = ["--landblock", densest_landblock(args.world), "--portal-dat", portal,
                 "--cell-dat", cell]
    measure_pair("tarnwick, densest landblock", [linux_tarnwick] + landblock,
                 windows_tarnwick + landblock, args.runs)
    survey = ["survey", "--portal-dat", portal, "--cell-dat", cell, "--threads", args.threads, "-q"]
    measure_pair(f"survey, whole world, {args.threads} threads", [linux_dat] + survey,
                 windows_dat + survey, args.runs)


if __name__ == "__main__":
    main()
