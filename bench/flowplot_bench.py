#!/usr/bin/env python3
"""Times flowplot on a long Tarnwick run with thousands of unusual samples.

Usage: bench/flowplot_bench.py [BUILD_DIR] [RUNS] [--line] [--peer REV] [--paint]

BUILD_DIR is a configured and built tree (default build/release). A deck of
9,092 stations per curve (100,001 samples each, the most a curve of 362
degrees gives at 11 samples per interval and well inside Tarnwick's limit of
1,000,000 points) with bumps of several widths and a deviation factor of
0.25 is run through Tarnwick once; flowplot then draws it RUNS times (default
7) as SVG, as the HTML page and as PNG. Per format the script prints the
median wall time, the file size, the peak resident memory of one run and,
for the SVG, how many markers it holds for how many unusual samples.

With --line, the deck is instead a straight line of 100,001 stations per
curve (1.1 million samples each) at factor 3, whose flags are tens of
thousands of rounding-noise samples in scattered pixels.

With --peer REV, flowplot of git revision REV is built in a temporary folder
and both draw the SVG, then the page, in alternation, RUNS times each (at
least 5); per format the script prints both medians, their ratio (this build
over REV), both sizes and both peaks.

With --paint, each page drawn (this build's, and REV's with --peer) is also
opened in Chromium through playwright-core (npm ci in tests/flowplot/page)
by bench/page_paint.mjs, which prints the medians of its first paint, its
load and the moment its script has drawn.
"""
import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import revision_build  # noqa: E402

STATIONS = 9092
BUMPS_AREA = [(20, 0.6, 25), (40, 0.5, 20), (70, 1.5, 30), (100, 2, 40), (140, 0.4, 10), (200, 0.8, 30),
              (230, 1.2, 20), (260, 6, 80), (290, 0.3, 8), (320, 0.2, 5)]
BUMPS_RATIO = [(30, 0.5, 0.1), (60, 1, 0.2), (110, 0.8, 0.3), (150, 2, 0.3), (180, 4, 0.5), (215, 0.4, 0.1),
               (250, 1.5, 0.2), (300, 0.3, 0.1), (340, 0.6, 0.1)]
FACTOR = 0.25


def deck_text():
    lines = [f"Long synthetic run: {STATIONS} stations, 100001 samples per curve", "line two", "line three"]

    def curve(slope, bumps):
        lines.append(str(STATIONS))
        for i in range(STATIONS):
            theta = 362.0 * i / (STATIONS - 1)
            value = 1 + slope * theta + sum(h * math.exp(-((theta - c) / w) ** 2) for c, w, h in bumps)
            lines.append(f"{theta:.6f} {value:.6f}")

    curve(5.0, BUMPS_AREA)
    lines.append("AoverR_points")
    curve(0.05, BUMPS_RATIO)
    lines += ["Area_factor", str(FACTOR), "Ratio_factor", str(FACTOR), "TT_position", "350"]
    return "\n".join(lines) + "\n"


def line_text():
    stations = 100001
    lines = ["Straight line: 100001 stations per curve", "line two", "line three"]
    for slope in (5.0, 0.05):
        if slope != 5.0:
            lines.append("AoverR_points")
        lines.append(str(stations))
        for i in range(stations):
            theta = 360.0 * i / (stations - 1)
            lines.append(f"{theta:.6f} {1 + slope * theta:.6f}")
    lines += ["Area_factor", "3", "Ratio_factor", "3", "TT_position", "350"]
    return "\n".join(lines) + "\n"


def rows_under(path, header):
    """The rows of numbers under a header line of a report, read line by line: the
    report of a long run is large, and a bench that held it would lend its size to the
    peak memory the runs it starts report (a child starts from its parent's)."""
    rows, inside = 0, False
    with open(path) as report:
        for line in report:
            line = line.rstrip("\n")
            if inside:
                if not re.match(r"-?[0-9]", line):
                    break
                rows += 1
            inside = inside or line == header
    return rows


def timed(command):
    """Wall time and peak resident memory (MB) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    errors = process.stderr.read().decode()
    process.stderr.close()
    if status != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {errors}")
    return elapsed, usage.ru_maxrss / 1024


def markers(svg):
    circles = len(re.findall(r'<(?:circle|rect|path) class="unusual(?:-band)?"', svg))
    samples = sum(int(n) for n in re.findall(r', (\d+) samples, theta', svg))
    merged = len(re.findall(r', \d+ samples, theta', svg))
    return circles, samples + circles - merged


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir", nargs="?", default=os.path.join(revision_build.REPO, "build", "release"))
    parser.add_argument("runs", nargs="?", type=int, default=7)
    parser.add_argument("--peer")
    parser.add_argument("--line", action="store_true")
    parser.add_argument("--paint", action="store_true")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    ours = os.path.join(build_dir, "flowplot", "flowplot")
    tarnwick = os.path.join(build_dir, "tarnwick", "Tarnwick")

    with tempfile.TemporaryDirectory(prefix="flowplot-bench-") as root:
        run_dir = os.path.join(root, "run")
        os.makedirs(run_dir)
        with open(os.path.join(run_dir, "InputForTarnwickflow.dat"), "w") as deck:
            deck.write(line_text() if args.line else deck_text())
        subprocess.run([tarnwick], cwd=run_dir, check=True, stdout=subprocess.DEVNULL)
        report = os.path.join(run_dir, "Area_A_overR_Tarnwickflow.dat")
        area = rows_under(report, "Unusual Derivative points")
        ratio = rows_under(report, "Unusual Derivative points for A_overR")
        print(f"deck: {'100001 stations, 1100001 samples' if args.line else f'{STATIONS} stations, 100001 samples'} "
              f"per curve; unusual samples: "
              f"{area} Area, {ratio} A/R")

        if args.peer:
            commit, _ = revision_build.build_revision(args.peer, os.path.join(root, "peer"))
            with open(os.path.join(root, "peer", "build.log"), "a") as log:
                subprocess.run(["cmake", "--build", os.path.join(root, "peer", "build"), "-j",
                                str(revision_build.JOBS), "--target", "flowplot"], stdout=log,
                               stderr=subprocess.STDOUT, check=True)
            peer = os.path.join(root, "peer", "build", "flowplot", "flowplot")
            runs = max(args.runs, 5)
            for extension, label in (("svg", "SVG"), ("html", "page")):
                times = {"peer": [], "ours": []}
                peaks, sizes = {}, {}
                for _ in range(runs):
                    for name, binary in (("peer", peer), ("ours", ours)):
                        out = os.path.join(root, f"{name}.{extension}")
                        elapsed, peak = timed([binary, run_dir, "-o", out])
                        times[name].append(elapsed)
                        peaks[name] = max(peaks.get(name, 0), peak)
                        sizes[name] = os.path.getsize(out)
                p, o = statistics.median(times["peer"]), statistics.median(times["ours"])
                print(f"{label}, {runs} runs each in alternation: {args.peer} ({commit[:10]}) {p:.3f} s, "
                      f"{sizes['peer'] / 1e6:.2f} MB, {peaks['peer']:.0f} MB peak; this build {o:.3f} s, "
                      f"{sizes['ours'] / 1e6:.2f} MB, {peaks['ours']:.0f} MB peak; ratio {o / p:.3f}")
            if args.paint:
                for name in ("peer", "ours"):
                    print(f"page in Chromium, {args.peer if name == 'peer' else 'this build'}: "
                          f"{paint(os.path.join(root, name + '.html'), runs)}")
            return

        for extension in ("svg", "html", "png"):
            out = os.path.join(root, f"picture.{extension}")
            results = [timed([ours, run_dir, "-o", out]) for _ in range(args.runs)]
            line = (f"{extension:4}: median {statistics.median(r[0] for r in results):.3f} s over {args.runs} runs, "
                    f"{os.path.getsize(out) / 1e6:.3f} MB, {max(r[1] for r in results):.0f} MB peak")
            if extension == "svg":
                with open(out) as svg:
                    circles, samples = markers(svg.read())
                line += f", {circles} markers for {samples} unusual samples (4 panels)"
            print(line)
            if extension == "html" and args.paint:
                print(f"page in Chromium: {paint(out, args.runs)}")


def paint(page, runs):
    """The medians page_paint.mjs gives for the page."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_paint.mjs")
    done = subprocess.run(["node", script, page, str(runs)], capture_output=True, text=True, check=True)
    return done.stdout.strip()


if __name__ == "__main__":
    main()
