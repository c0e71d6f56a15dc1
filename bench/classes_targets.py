#!/usr/bin/env python3
"""The finding classes' targets at 100,001 stations: Tarnwick's linear,
quadratic and casing-like tables typed to 2 and to 4 decimals, each as it
is and with one station moved, against the exact-arithmetic model of the
tests (tests/results/check_classes.py, which runs the same at 37 to 3,601
stations).  A move must be a finding within five times the move the typed
digits resolve; every finding must be flagged by exact arithmetic.  Each
deck takes a few minutes of the model's 80-digit arithmetic.

Usage: bench/classes_targets.py [BUILD_DIR] [--stations N,...] [--kinds linear,quadratic,casing]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "results"))
import check_classes  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(HERE), "build",
                                                                 "release"))
    parser.add_argument("--stations", default="100001")
    parser.add_argument("--kinds", default="linear,quadratic,casing")
    parser.add_argument("--scratch", default="/tmp/classes-targets")
    args = parser.parse_args()
    sys.argv = [sys.argv[0], "--tarnwick", os.path.join(args.build, "tarnwick", "Tarnwick"),
                "--oxmere", os.path.join(args.build, "oxmere", "Oxmere"),
                "--scratch", args.scratch, "--stations", args.stations, "--intervals", "",
                "--kinds", args.kinds]
    return check_classes.main()


if __name__ == "__main__":
    sys.exit(main())
