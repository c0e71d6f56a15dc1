#!/usr/bin/env python3
"""Times the Python module's 37-station Tarnwick analysis on one thread and on several.

Usage: bench/python_threads.py [BUILD_DIR] [--peer REV] [--threads N] [--calls N] [--rounds N]

BUILD_DIR is a built tree with the Python module (default build/release).
Each round starts one interpreter per build, which reads the example deck
once and then calls analyse_tarnwick CALLS times (default 4000) on each of
1 and N threads (default 8) at once; the script prints, per build, the
median calls a second over the rounds (default 7), the ratio of N threads
to one, and the cores the threads kept busy (their CPU time over the wall
time).  With --peer REV, git revision REV is built in a temporary folder
with its module, and the rounds alternate the two builds, so both see the
same machine.  The figures depend on how busy the machine is: run it on a
machine with N cores free.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import revision_build  # noqa: E402

DECK = os.path.join(revision_build.REPO, "examples", "tarnwick", "InputForTarnwickflow.dat")

# Run in a fresh interpreter with the module's folder first on the path.
WORKER = r"""
import json, sys, threading, time
import flowpassage
deck = flowpassage.read_tarnwick_deck_file(sys.argv[1])
threads, calls = int(sys.argv[2]), int(sys.argv[3])

def work(cpu):
    start = time.thread_time()
    for _ in range(calls):
        flowpassage.analyse_tarnwick(deck)
    cpu.append(time.thread_time() - start)

def rate(count):
    cpu = []
    workers = [threading.Thread(target=work, args=(cpu,)) for _ in range(count)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    wall = time.perf_counter() - start
    return {"rate": count * calls / wall, "busy": sum(cpu) / wall}

for _ in range(calls // 10):
    flowpassage.analyse_tarnwick(deck)
print(json.dumps({"one": rate(1), "many": rate(threads)}))
"""


def one_round(module_dir, threads, calls):
    env = dict(os.environ, PYTHONPATH=module_dir)
    out = subprocess.run([sys.executable, "-c", WORKER, DECK, str(threads), str(calls)],
                         env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def build_module(build_dir):
    subprocess.run(["cmake", "--build", build_dir, "-j", str(revision_build.JOBS), "--target",
                    "flowpassage_python"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "python")


def report(label, rounds, threads):
    one = statistics.median(r["one"]["rate"] for r in rounds)
    many = statistics.median(r["many"]["rate"] for r in rounds)
    busy = statistics.median(r["many"]["busy"] for r in rounds)
    ratios = sorted(r["many"]["rate"] / r["one"]["rate"] for r in rounds)
    print(f"  {label:14s} {one:10.0f} /s {many:10.0f} /s {many / one:7.2f}  {busy:5.2f} cores"
          f"  (round ratios {ratios[0]:.2f} to {ratios[-1]:.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--peer", metavar="REV", help="git revision to build and time side by side")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--calls", type=int, default=4000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    builds = {"this build": build_module(os.path.abspath(args.build))}
    with tempfile.TemporaryDirectory() as root:
        if args.peer:
            commit, _ = revision_build.build_revision(args.peer, root)
            builds = {commit[:12]: build_module(os.path.join(root, "build")), **builds}
        rounds = {label: [] for label in builds}
        for _ in range(args.rounds):
            for label, module_dir in builds.items():
                rounds[label].append(one_round(module_dir, args.threads, args.calls))
    print(f"analyse_tarnwick on the 37-station example, {args.calls} calls a thread"
          f" (median of {args.rounds} rounds; ratio = {args.threads} threads / 1 thread;"
          f" cores = the threads' CPU time over the wall time):")
    print(f"  {'':14s} {'1 thread':>13s} {str(args.threads) + ' threads':>13s} {'ratio':>7s}  busy")
    for label, results in rounds.items():
        report(label, results, args.threads)
    return 0


if __name__ == "__main__":
    sys.exit(main())
