#!/usr/bin/env python3
"""The analyses in process against a process per run, and the Python module's
call beside the C++ call, measured side by side in one run.

Usage: bench/library.py [BUILD_DIR] [--rounds N]

BUILD_DIR is a configured and built tree (default build/release) with
Google Benchmark found (bench/library_bench) and the Python module built
(BUILD_DIR/python). Each of N rounds (default 5) runs library_bench once
from a scratch folder: the library's Tarnwick analysis of the 37-station
example (from read inputs, and with the deck text read each time), Oxmere's
of the 36-interval example, and the binaries started once per run on the
same decks; then it times the Python module's calls on the same inputs with
timeit. The rounds alternate the C++ and the Python measurements, so both
see the same machine; the medians over the rounds are printed with the
ratios: process per run over the in-process call, and the Python call over
the C++ call.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import timeit

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cxx_times(build):
    binary = os.path.join(build, "bench", "library_bench")
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run([binary, "--benchmark_format=json"],
                             cwd=scratch, check=True, capture_output=True, text=True).stdout
    times = {}
    for entry in json.loads(out)["benchmarks"]:
        name = entry["run_name"].split("/")[0].removeprefix("BM_")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
        times[name] = entry["real_time"] * scale
    return times


def python_times(build):
    sys.path.insert(0, os.path.join(build, "python"))
    import flowpassage  # noqa: E402
    tarnwick = flowpassage.read_tarnwick_deck_file(
        os.path.join(REPO, "examples", "tarnwick", "InputForTarnwickflow.dat"))
    oxmere = flowpassage.read_oxmere_deck_file(
        os.path.join(REPO, "examples", "oxmere", "InputForOxmereflow.dat"))
    arrays = (tarnwick.area_theta, tarnwick.area_value, tarnwick.ratio_theta, tarnwick.ratio_value,
              tarnwick.area_factor, tarnwick.ratio_factor, tarnwick.tt_position)

    def every_array(result):
        for curve in (result.area, result.ratio):
            (curve.sample_theta, curve.sample_value, curve.sample_d2, curve.unusual_sample,
             curve.unusual_theta, curve.unusual_class, curve.ranges)
        return result.unified

    calls = {
        "TarnwickPython": lambda: flowpassage.analyse_tarnwick(tarnwick),
        "TarnwickPythonFromArrays": lambda: flowpassage.analyse_tarnwick(*arrays),
        "TarnwickPythonEveryArray": lambda: every_array(flowpassage.analyse_tarnwick(tarnwick)),
        "OxmerePython": lambda: flowpassage.analyse_oxmere(oxmere),
    }
    times = {}
    for name, call in calls.items():
        timer = timeit.Timer(call)
        number, _ = timer.autorange()
        times[name] = statistics.median(t / number for t in timer.repeat(3, number))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    rounds = []
    for _ in range(args.rounds):
        measured = cxx_times(args.build)
        measured.update(python_times(args.build))
        rounds.append(measured)
    times = {name: statistics.median(r[name] for r in rounds) for name in rounds[0]}
    print(f"{'call':<34}{'time':>12}")
    for name, seconds in times.items():
        print(f"{name:<34}{seconds * 1e6:>10.1f} us")
    print()
    ratios = [
        ("Tarnwick: process per run / in process", "TarnwickProcessPerRun", "TarnwickInProcess"),
        ("Tarnwick: process per run / in process, deck text read each call", "TarnwickProcessPerRun",
         "TarnwickInProcessFromText"),
        ("Oxmere: process per run / in process", "OxmereProcessPerRun", "OxmereInProcess"),
        ("Tarnwick: Python call / C++ call", "TarnwickPython", "TarnwickInProcess"),
        ("Tarnwick: Python call from arrays / C++ call", "TarnwickPythonFromArrays", "TarnwickInProcess"),
        ("Tarnwick: Python call, every array read / C++ call", "TarnwickPythonEveryArray",
         "TarnwickInProcess"),
        ("Oxmere: Python call / C++ call", "OxmerePython", "OxmereInProcess"),
    ]
    for label, over, under in ratios:
        print(f"{label:<66}{times[over] / times[under]:>8.2f}")


if __name__ == "__main__":
    main()
