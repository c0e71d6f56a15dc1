#!/usr/bin/env python3
"""Times Tarnwick and Oxmere as whole processes on decks of growing size.

Usage: bench/bench.py [BUILD_DIR] [RUNS]

BUILD_DIR is a configured and built tree (default build/release). Each
program runs RUNS times (default 7) on each deck, in turn, in a scratch
folder; the median wall time is printed with the ratio to the smallest deck.
Tarnwick decks hold 37, 181 and 361 stations per curve, Oxmere decks 36, 120
and 360 intervals per curve.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402


def time_runs(binary, folder, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([binary], cwd=folder, stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    programs = {
        "Tarnwick": (os.path.join(build, "tarnwick", "Tarnwick"), "tarnwick", (37, 181, 361), "stations"),
        "Oxmere": (os.path.join(build, "oxmere", "Oxmere"), "oxmere", (36, 120, 360), "intervals"),
    }
    with tempfile.TemporaryDirectory() as root:
        decks.write_all(root)
        for name, (binary, prefix, sizes, unit) in programs.items():
            if not os.path.exists(binary):
                print(f"{name}: {binary} not built, skipped")
                continue
            medians = []
            for size in sizes:
                folder = os.path.join(root, f"{prefix}-{size}")
                time_runs(binary, folder, 1)  # warm-up
                medians.append(time_runs(binary, folder, runs))
            print(f"{name} (median of {runs} runs, whole process):")
            for size, median in zip(sizes, medians):
                report = os.path.getsize(os.path.join(root, f"{prefix}-{size}", f"Area_A_overR_{name}flow.dat"))
                print(f"  {size:4d} {unit}: {median * 1000:9.2f} ms  ratio {median / medians[0]:7.2f}"
                      f"  report {report / 1024:8.1f} KiB")


if __name__ == "__main__":
    main()
