#!/usr/bin/env python3
"""Times one build of Oxmere on one thread against its default thread count, deck by deck.

Usage: bench/threads.py [BUILD_DIR] [RUNS] [--sizes N,N,...]

BUILD_DIR is a built tree (default build/release). For each deck of N
intervals per curve (default 12,24,36,48,60,72,96,120,180) the program runs
RUNS times (default 21) with "-j 1" and as many times with no option (every
core), in alternation, in a scratch folder; the script prints both medians
and their ratio (default threads over one thread). A ratio above 1 means the
threads cost more to start than they save on decks of that size.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402
import revision_build  # noqa: E402


def one_run(command, folder):
    start = time.perf_counter()
    subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("runs", nargs="?", type=int, default=21)
    parser.add_argument("--sizes", default="12,24,36,48,60,72,96,120,180")
    args = parser.parse_args()
    binary = revision_build.binaries(os.path.abspath(args.build))["Oxmere"]
    sizes = [int(x) for x in args.sizes.split(",") if x.strip()]
    with tempfile.TemporaryDirectory() as root:
        decks.write_all(root, (), sizes)
        print(f"Oxmere (median of {args.runs} runs each, alternating; ratio = default threads / -j 1):")
        print(f"  {'':14s} {'-j 1':>12s} {'default':>12s} {'ratio':>7s}")
        for size in sizes:
            folder = os.path.join(root, f"oxmere-{size}")
            one, every = [binary, "-j", "1"], [binary]
            one_run(one, folder)
            one_run(every, folder)
            times = {"one": [], "every": []}
            for _ in range(args.runs):
                times["one"].append(one_run(one, folder))
                times["every"].append(one_run(every, folder))
            a, b = statistics.median(times["one"]), statistics.median(times["every"])
            print(f"  {size:4d} intervals {a * 1000:9.2f} ms {b * 1000:9.2f} ms {b / a:7.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
