#!/usr/bin/env python3
"""Times the library's Tarnwick call from Python against SciPy's natural cubic spline.

Usage: bench/spline_scipy.py [BUILD_DIR] [--peer REV] [--sizes N,N,...] [--rounds N]
                             [--threads N,N,...]

BUILD_DIR is a built tree with the Python module (default build/release).
For each size (default 3601,100001 stations per curve) the benchmark deck
of bench/decks.py is read once by the module; then, in one interpreter, in
alternation: flowpassage.analyse_tarnwick on it, and for both curves
scipy.interpolate.CubicSpline(bc_type="natural") fitted through the same
points in double precision and its second derivative evaluated at the
library's own sample thetas (11 a knot interval).  The script prints the
median of ROUNDS (default 9) of each and their ratio (the library over
SciPy: at most 1 means the library is no slower).  --threads (default 1)
lists the `threads` arguments the library's call is timed with, each in
turn (0: one per core); a module whose call takes no `threads` is timed
once, on one thread.  With --peer REV, the module of git revision REV is
built in a temporary folder and timed the same way, in its own
interpreter, round for round with this build.

SciPy comes from the system's packages (Debian: python3-scipy); run with
the system's python3.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402
import revision_build  # noqa: E402

WORKER = r"""
import json, statistics, sys, time
import numpy as np
from scipy.interpolate import CubicSpline
import flowpassage

deck = flowpassage.read_tarnwick_deck(open(sys.argv[1]).read())
rounds = int(sys.argv[2])
threads = int(sys.argv[3])
try:
    flowpassage.analyse_tarnwick(deck, threads=threads)
    arguments = {"threads": threads}
except TypeError:  # a module before the call took threads
    arguments = {}
result = flowpassage.analyse_tarnwick(deck)
curves = [(np.asarray(deck.area_theta, dtype=np.float64), np.asarray(deck.area_value, dtype=np.float64),
           np.asarray(result.area.sample_theta, dtype=np.float64)),
          (np.asarray(deck.ratio_theta, dtype=np.float64), np.asarray(deck.ratio_value, dtype=np.float64),
           np.asarray(result.ratio.sample_theta, dtype=np.float64))]

def library():
    flowpassage.analyse_tarnwick(deck, **arguments)

def scipy():
    for theta, value, samples in curves:
        CubicSpline(theta, value, bc_type="natural")(samples, 2)

def once(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start

library(), scipy()
times = {"library": [], "scipy": []}
for _ in range(rounds):
    times["library"].append(once(library))
    times["scipy"].append(once(scipy))
out = {k: statistics.median(v) for k, v in times.items()}
out["threads"] = arguments.get("threads")
print(json.dumps(out))
"""


def module_of(build_dir):
    subprocess.run(["cmake", "--build", build_dir, "-j", str(revision_build.JOBS), "--target",
                    "flowpassage_python"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "python")


def timed(module_dir, deck_path, rounds, threads):
    env = dict(os.environ, PYTHONPATH=module_dir)
    out = subprocess.run(["/usr/bin/python3", "-c", WORKER, deck_path, str(rounds), str(threads)],
                         env=env,
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--peer", metavar="REV", help="git revision whose module is timed alongside")
    parser.add_argument("--sizes", default="3601,100001")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--threads", default="1", help="threads arguments to time, e.g. 1,0")
    args = parser.parse_args()
    sizes = [int(x) for x in args.sizes.split(",") if x.strip()]
    thread_counts = [int(x) for x in args.threads.split(",") if x.strip()]
    builds = {"this build": module_of(os.path.abspath(args.build))}
    with tempfile.TemporaryDirectory() as root:
        if args.peer:
            commit, _ = revision_build.build_revision(args.peer, root)
            builds = {commit[:12]: module_of(os.path.join(root, "build")), **builds}
        print("analyse_tarnwick against CubicSpline(bc_type='natural') and its second derivative"
              f" at the same samples, both curves (median of {args.rounds}; ratio = library / SciPy):")
        for size in sizes:
            deck_path = os.path.join(root, f"tarnwick-{size}.dat")
            with open(deck_path, "w") as deck:
                deck.write(decks.tarnwick_deck(size))
            for label, module_dir in builds.items():
                timed_without_threads = False
                for threads in thread_counts:
                    t = timed(module_dir, deck_path, args.rounds, threads)
                    if t["threads"] is None:
                        if timed_without_threads:
                            continue
                        timed_without_threads = True
                    shown = "-" if t["threads"] is None else str(t["threads"])
                    print(f"  {size:7d} stations  {label:14s} threads {shown:>2s}"
                          f"  library {t['library'] * 1e3:9.2f} ms  SciPy {t['scipy'] * 1e3:8.2f} ms"
                          f"  ratio {t['library'] / t['scipy']:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
