#!/usr/bin/env python3
"""The Python module against the C++ calls it wraps, on the bench world.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_survey.py \
        [--world bench-world] [--runs 15] [--cpp build/release/bench/bench_python_counterparts]

Measures, as medians of --runs runs after one warm-up run:
- vellmar.survey of the densest landblock (opening both archives, counting, ranking, categories)
  against tarnwick's whole run in-process (bench_python_counterparts' BM_TarnwickInProcess);
- Archive.surface_image of a surface showing a 512 x 512 DXT1 texture against
  dat::surface_image (BM_SurfaceImageDxt1_512), in a small archive the C++ benchmark writes.
Targets: at most 1.05 x and 1.1 x the C++ medians.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import vellmar


DXT1_SURFACE = 0x08000001  # in the archive bench_python_counterparts writes


def median_seconds(call, runs):
    call()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def cpp_medians(program, world, landblock, dxt1_archive, runs, image_runs):
    env = dict(
        os.environ,
        VELLMAR_BENCH_WORLD=world,
        VELLMAR_BENCH_LANDBLOCK=f"0x{landblock:04X}",
        VELLMAR_BENCH_DXT1_ARCHIVE=dxt1_archive,
    )
    medians = {}
    for name, repetitions in (("BM_TarnwickInProcess", runs), ("BM_SurfaceImageDxt1_512", image_runs)):
        out = subprocess.run(
            [program, f"--benchmark_filter=^{name}(/|$)", f"--benchmark_repetitions={repetitions}",
             "--benchmark_format=json"],
            env=env, capture_output=True, check=True, text=True,
        ).stdout
        for item in json.loads(out)["benchmarks"]:
            if item.get("aggregate_name") == "median":
                scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[item["time_unit"]]
                medians[name] = item["real_time"] * scale
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--world", default="bench-world")
    parser.add_argument("--landblock", type=lambda t: int(t, 16), default=0x0114)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--cpp", default="build/release/bench/bench_python_counterparts")
    args = parser.parse_args()
    portal_dat = os.path.join(args.world, "client_portal.dat")
    cell_dat = os.path.join(args.world, "client_cell_1.dat")

    with tempfile.TemporaryDirectory() as scratch:
        # The C++ benchmark writes the archive of one 512 x 512 DXT1 surface that both measure.
        dxt1_archive = os.path.join(scratch, "dxt1.dat")
        cpp = cpp_medians(args.cpp, args.world, args.landblock, dxt1_archive, args.runs,
                          args.runs * 20)
        survey = median_seconds(
            lambda: vellmar.survey(portal_dat, cell_dat, args.landblock), args.runs
        )
        with vellmar.open(dxt1_archive) as portal:
            image = median_seconds(lambda: portal.surface_image(DXT1_SURFACE), args.runs * 20)

    rows = [
        (f"survey of 0x{args.landblock:04X}", survey, cpp["BM_TarnwickInProcess"], 1.05),
        ("surface_image of a 512 x 512 DXT1 surface", image, cpp["BM_SurfaceImageDxt1_512"], 1.1),
    ]
    print(f"{'':44} {'Python':>10} {'C++':>10} {'ratio':>6}  target")
    failed = False
    for name, python_time, cpp_time, target in rows:
        ratio = python_time / cpp_time
        failed |= ratio > target
        print(f"{name:44} {python_time * 1e3:8.3f}ms {cpp_time * 1e3:8.3f}ms {ratio:6.3f}  <= {target}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
