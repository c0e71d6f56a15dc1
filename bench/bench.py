#!/usr/bin/env python3
"""Times Tarnwick and Oxmere as whole processes on decks of growing size.

Usage: bench/bench.py [BUILD_DIR] [RUNS] [--tarnwick-sizes N,N,...] [--oxmere-sizes N,N,...]
                      [--tarnwick-args ARGS] [--oxmere-args ARGS]
       bench/bench.py --peer REV [BUILD_DIR] [RUNS] [--tarnwick-sizes ...] [--oxmere-sizes ...]
                      [--tarnwick-args ARGS] [--oxmere-args ARGS]

BUILD_DIR is a configured and built tree (default build/release). Each
program runs RUNS times (default 7) on each deck, in turn, in a scratch
folder; the median wall time is printed with the ratio to the smallest deck.
Tarnwick decks hold 37, 181 and 361 stations per curve, Oxmere decks 36, 120
and 360 intervals per curve, unless the size options say otherwise.
--oxmere-args and --tarnwick-args give the program's arguments, split at
spaces, for every run of both builds (for instance --oxmere-args "-j 1" for
one thread).

With --peer REV, git revision REV is built in a temporary folder (an
optimised build without tests) and BUILD_DIR is brought up to date; both
builds then run each deck in alternation (REV, this build, REV, ...), RUNS
times each (at least 5). Per deck the script prints both medians, their
ratio (this build over REV) and each build's peak resident memory (from
one more run under /usr/bin/time where it exists, otherwise from os.wait4,
which counts the interpreter's own size as well).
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

PROGRAMS = {
    "Tarnwick": ("tarnwick", "stations"),
    "Oxmere": ("oxmere", "intervals"),
}


def time_runs(command, folder, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def timed_run(command, folder):
    """One run of command (the binary and its arguments): wall seconds and the
    peak resident memory os.wait4 reports, in KiB."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss


# A process started from Python inherits the interpreter's resident-memory
# high-water mark, so wait4 reports at least the interpreter's size.  GNU
# time starts the program from a small process of its own; where it is
# installed, one extra run under it gives the program's own peak.
GNU_TIME = "/usr/bin/time"


def own_peak(command, folder):
    """The program's peak resident memory in KiB from one run under GNU time, or None."""
    if not os.access(GNU_TIME, os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as figure:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", figure.name, *command], cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        text = figure.read().strip().splitlines()
    return int(text[-1]) if text and text[-1].isdigit() else None


def sizes(text):
    values = [int(part) for part in text.split(",") if part.strip()]
    if not values or min(values) < 1:
        raise argparse.ArgumentTypeError(f"{text}: give positive sizes separated by commas")
    return tuple(values)


def solo(binaries, root, runs, deck_sizes, program_args):
    for name, (prefix, unit) in PROGRAMS.items():
        binary = binaries[name]
        if not os.path.exists(binary):
            print(f"{name}: {binary} not built, skipped")
            continue
        command = [binary, *program_args[name]]
        medians = []
        for size in deck_sizes[name]:
            folder = os.path.join(root, f"{prefix}-{size}")
            time_runs(command, folder, 1)  # warm-up
            medians.append(time_runs(command, folder, runs))
        print(f"{name}{shown_args(program_args[name])} (median of {runs} runs, whole process):")
        for size, median in zip(deck_sizes[name], medians):
            report = os.path.getsize(os.path.join(root, f"{prefix}-{size}", f"Area_A_overR_{name}flow.dat"))
            print(f"  {size:4d} {unit}: {median * 1000:9.2f} ms  ratio {median / medians[0]:7.2f}"
                  f"  report {report / 1024:8.1f} KiB")


def shown_args(args):
    return f" {' '.join(args)}" if args else ""


def side_by_side(peer_label, peer, ours, root, runs, deck_sizes, program_args):
    measured_by = "GNU time" if os.access(GNU_TIME, os.X_OK) else "wait4, includes the interpreter's size"
    for name, (prefix, unit) in PROGRAMS.items():
        commands = {"peer": [peer[name], *program_args[name]], "ours": [ours[name], *program_args[name]]}
        print(f"{name}{shown_args(program_args[name])} (median of {runs} runs each, alternating;"
              f" ratio = this build / {peer_label}; peak resident memory by {measured_by}):")
        print(f"  {'':14s} {peer_label:>12s} {'this build':>12s} {'ratio':>7s}"
              f" {'peak ' + peer_label:>17s} {'peak this':>12s}")
        for size in deck_sizes[name]:
            folder = os.path.join(root, f"{prefix}-{size}")
            timed_run(commands["peer"], folder)  # warm-up, both
            timed_run(commands["ours"], folder)
            times = {"peer": [], "ours": []}
            peaks = {"peer": 0, "ours": 0}
            for _ in range(runs):
                for side in ("peer", "ours"):
                    elapsed, peak = timed_run(commands[side], folder)
                    times[side].append(elapsed)
                    peaks[side] = max(peaks[side], peak)
            for side in ("peer", "ours"):
                peaks[side] = own_peak(commands[side], folder) or peaks[side]
            a, b = statistics.median(times["peer"]), statistics.median(times["ours"])
            print(f"  {size:4d} {unit:9s} {a * 1000:9.2f} ms {b * 1000:9.2f} ms {b / a:7.3f}"
                  f" {peaks['peer']:13d} KiB {peaks['ours']:8d} KiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/release", help="build folder (default build/release)")
    parser.add_argument("runs", nargs="?", type=int, default=7, help="runs per deck and build (default 7)")
    parser.add_argument("--peer", metavar="REV", help="git revision to build and time side by side")
    parser.add_argument("--tarnwick-sizes", type=sizes, default=(37, 181, 361), help="stations per curve")
    parser.add_argument("--oxmere-sizes", type=sizes, default=(36, 120, 360), help="intervals per curve")
    parser.add_argument("--tarnwick-args", default="", metavar="ARGS",
                        help="Tarnwick's arguments for every run, split at spaces")
    parser.add_argument("--oxmere-args", default="", metavar="ARGS",
                        help='Oxmere\'s arguments for every run, split at spaces (e.g. "-j 1")')
    args = parser.parse_args()
    if args.build.isdigit():
        parser.error(f"{args.build} is taken as BUILD_DIR: give the build folder before RUNS")
    deck_sizes = {"Tarnwick": args.tarnwick_sizes, "Oxmere": args.oxmere_sizes}
    program_args = {"Tarnwick": args.tarnwick_args.split(), "Oxmere": args.oxmere_args.split()}

    with tempfile.TemporaryDirectory() as root:
        decks.write_all(root, args.tarnwick_sizes, args.oxmere_sizes)
        if not args.peer:
            solo(revision_build.binaries(os.path.abspath(args.build)), root, args.runs, deck_sizes,
                 program_args)
            return 0
        runs = max(args.runs, 5)
        try:
            commit, peer, ours = revision_build.build_both(args.peer, os.path.join(root, "peer"),
                                                           args.build)
        except (ValueError, RuntimeError, subprocess.CalledProcessError) as error:
            print(f"bench: {error}", file=sys.stderr)
            return 2
        print(f"{commit[:12]} ({args.peer}) against the working tree ({args.build})")
        side_by_side(commit[:12], peer, ours, root, runs, deck_sizes, program_args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
