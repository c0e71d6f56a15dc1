#!/usr/bin/env python3
"""Runs two builds of both programs on the same decks and compares every byte they produce.

Usage: bench/compare_builds.py REV [--build DIR] [--decks N] [--long L] [--seed S] [--jobs J] [--json] [--keep]

REV is a git revision (a commit hash, a branch, HEAD~1); it is exported and
built in a temporary folder. The other side is the working tree's build
folder DIR (default build/release), brought up to date first. Each program
runs on N generated decks (default 300 per program, from seed S, so the
same decks every time) and on every deck the repository holds (examples,
test fixtures, hostile decks, fuzz seeds). Each deck runs once per build in
a scratch folder of its own; the exit status, the standard output, both output files
and standard error (but for the notes of a complete run) must be identical. The summary gives the decks run and the
identical ones per program and the first differences; the decks that differ
are kept for inspection. The exit status is 1 on any difference. --long L
adds L Oxmere decks whose curves both have 335 to 360 intervals (about a
second a run), where most samples' Bernstein weights no longer add up to 1;
they come from a generator of their own, so the other decks stay the same.
--json runs every deck with --json=full and compares the results files too.
"""
import argparse
import collections
import concurrent.futures
import glob
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decks  # noqa: E402
import revision_build  # noqa: E402

DECK_NAMES = {"Tarnwick": "InputForTarnwickflow.dat", "Oxmere": "InputForOxmereflow.dat"}
REPORTS = {"Tarnwick": "Area_A_overR_Tarnwickflow.dat", "Oxmere": "Area_A_overR_Oxmereflow.dat"}
UNIFIED = {"Tarnwick": "UnifiedData_Tarnwickflow.dat", "Oxmere": "UnifiedData_Oxmereflow.dat"}
RESULTS = {"Tarnwick": "Results_Tarnwickflow.json", "Oxmere": "Results_Oxmereflow.json"}
RUN_TIMEOUT = 120  # seconds; the slowest Oxmere deck here takes about 6
SHOWN_DIFFERENCES = 10


# ---- Curves ---------------------------------------------------------------

def base_curve(program_curve, theta):
    # The benchmark curves rise from 0; below 0 they continue flat.
    return program_curve(max(theta, 0.0))


def curve_values(rng, thetas, curve, shape):
    if shape == "flat":
        level = rng.choice([0.0, 1.0, 2.5, 1000.0])
        return [level] * len(thetas)
    if shape == "linear":
        start, slope = rng.uniform(-5, 50), rng.uniform(-2, 10)
        return [start + slope * t for t in thetas]
    values = [base_curve(curve, t) for t in thetas]
    if shape == "noisy":
        spread = rng.choice([0.001, 0.02, 0.2])
        return [v * (1 + rng.gauss(0, spread)) + rng.gauss(0, spread) for v in values]
    if shape == "bumpy":
        bumps = [(rng.uniform(0, 360), rng.uniform(1, 40), rng.uniform(-0.3, 0.3) * (values[-1] + 1))
                 for _ in range(rng.randint(1, 5))]
        return [v + sum(h * math.exp(-((t - c) / w) ** 2) for c, w, h in bumps) for v, t in zip(values, thetas)]
    if shape == "zigzag":
        size = rng.choice([0.5, 5.0, 200.0])
        return [v + (size if i % 2 else -size) for i, (v, t) in enumerate(zip(values, thetas))]
    return values  # smooth


def number_text(rng, value):
    style = rng.random()
    if style < 0.6:
        return f"{value:.4f}"
    if style < 0.8:
        return f"{value:.6g}"
    if style < 0.9:
        return f"{value:.3e}"
    return repr(value)


FACTORS = ["0", "-1", "-2.5", "0.5", "1.5", "2.5", "3", "1e6", "1.0E+30", "+2"]


def factor_text(rng):
    return rng.choice(FACTORS) if rng.random() < 0.7 else f"{rng.uniform(0, 4):.3f}"


def separator(rng):
    return rng.choice(["\t", " ", "  ", " \t ", "\t\t"])


# ---- Tarnwick decks -------------------------------------------------------

def tarnwick_thetas(rng, points, spacing):
    if spacing == "even":
        return [f"{360.0 * i / (points - 1):.6f}" for i in range(points)]
    inner = sorted(rng.sample(range(1, 360000), points - 2))
    millis = [0] + inner + [360000]
    if spacing == "wide":  # starts below 0 and ends beyond 360
        millis[0] = -rng.randint(1, 20000)
        millis[-1] = 360000 + rng.randint(0, 20000)
    elif spacing == "short":  # stops short of the last sample theta
        millis = [0] + sorted(rng.sample(range(1, 300000), points - 2)) + [rng.randint(300000, 359000)]
    return [f"{m / 1000:.3f}" for m in millis]


def tarnwick_curve(rng, points, curve):
    spacing = rng.choices(["even", "uneven", "wide", "short"], weights=[10, 10, 3, 1])[0]
    thetas = tarnwick_thetas(rng, points, spacing)
    values = curve_values(rng, [float(t) for t in thetas], curve,
                          rng.choice(["smooth", "flat", "linear", "noisy", "noisy", "bumpy", "bumpy", "zigzag"]))
    return thetas, [f"{t}{separator(rng)}{number_text(rng, v)}" for t, v in zip(thetas, values)]


def tarnwick_points(rng):
    roll = rng.random()
    if roll < 0.5:
        return rng.randint(2, 40)
    if roll < 0.85:
        return rng.randint(41, 150)
    return rng.randint(151, 400)


def tarnwick_generated(rng):
    area_thetas, area_rows = tarnwick_curve(rng, tarnwick_points(rng), decks.area)
    ratio_thetas, ratio_rows = tarnwick_curve(rng, tarnwick_points(rng), decks.ratio)
    first = max(float(area_thetas[0]), float(ratio_thetas[0]))
    last = min(float(area_thetas[-1]), float(ratio_thetas[-1]))
    tt = rng.choices(["360", f"{rng.uniform(first, last):.3f}", f"{last:.3f}", "0", "360.5", "400",
                      f"{first - 5:.3f}"], weights=[8, 8, 2, 2, 1, 1, 1])[0]
    lines = ["generated deck", f"{len(area_rows)} Area points, {len(ratio_rows)} A/R points", "theta value",
             str(len(area_rows)), *area_rows,
             rng.choice(["AoverR_points", "AoverR_points with a longer label", "A/R"]), str(len(ratio_rows)),
             *ratio_rows,
             "Area_factor", factor_text(rng), "Ratio_factor", factor_text(rng), "TT_position", tt]
    return "\n".join(lines) + rng.choice(["\n", "\n", "", "\n\n"])


def broken(rng, deck, count_lines, words):
    """A deck cut short, with a word where a number belongs, or with a count changed."""
    lines = deck.split("\n")
    kind = rng.choice(["cut", "cut", "word", "count"])
    if kind == "cut":
        return deck[:rng.randint(0, len(deck) - 1)]
    if kind == "word":
        candidates = [i for i in range(3, len(lines)) if lines[i][:1].isdigit() or lines[i][:1] == "-"]
        i = rng.choice(candidates)
        fields = lines[i].split()
        fields[rng.randrange(len(fields))] = rng.choice(words)
        lines[i] = " ".join(fields)
        return "\n".join(lines)
    i = rng.choice(count_lines(lines))
    lines[i] = rng.choice(["1", "0", "-3", "2147483648", str(int(lines[i]) + 1), str(int(lines[i]) + 40),
                           f"{lines[i]} intervals"])
    return "\n".join(lines)


def tarnwick_count_lines(lines):
    label = next(i for i in range(4, len(lines)) if not lines[i][:1].isdigit() and lines[i][:1] != "-")
    return [3, label + 1]


def tarnwick_decks(rng, count):
    out = []
    for i in range(count):
        deck = tarnwick_generated(rng)
        label = f"generated-{i:03d}"
        if rng.random() < 0.12:
            deck = broken(rng, deck, tarnwick_count_lines, ["abc", "x1", "nan", "inf", "--1", "1..2"])
            label += "-broken"
        out.append((label, deck.encode()))
    return out


# ---- Oxmere decks ---------------------------------------------------------

def oxmere_rows(rng, values):
    rows, line = [], []
    per_line = rng.choice([1, 1, 3, 6, 8])
    for v in values:
        line.append(number_text(rng, v))
        if len(line) >= per_line:
            rows.append(separator(rng).join(line))
            line = []
            if rng.random() < 0.03:
                rows.append("")
    if line:
        rows.append(separator(rng).join(line))
    return rows


def oxmere_curve(rng, intervals, curve):
    step = 360 // intervals
    thetas = [float(i * step) for i in range(intervals + 1)]
    shape = rng.choice(["smooth", "smooth", "flat", "linear", "noisy", "noisy", "bumpy", "zigzag"])
    return oxmere_rows(rng, curve_values(rng, thetas, curve, shape))


def oxmere_intervals(rng):
    roll = rng.random()
    if roll < 0.6:
        return rng.randint(1, 40)
    if roll < 0.9:
        return rng.randint(41, 100)
    return rng.randint(101, 150)


def oxmere_deck(rng, area_intervals, ratio_intervals):
    tt = rng.choices(["360", f"{rng.uniform(0, 360):.3f}", "0", "360.5", "400", "-10",
                      f"{-rng.uniform(0, 90):.2f}"], weights=[8, 8, 2, 1, 1, 2, 2])[0]
    lines = ["generated deck", f"{area_intervals} and {ratio_intervals} intervals", rng.choice(["", "values"]),
             str(area_intervals), *oxmere_curve(rng, area_intervals, decks.area),
             "A/R title line", str(ratio_intervals), *oxmere_curve(rng, ratio_intervals, decks.ratio),
             "Area factor", factor_text(rng), "Ratio factor line", factor_text(rng), "TT position", tt]
    return "\n".join(lines) + rng.choice(["\n", "\n", ""])


def oxmere_count_lines(lines):
    return [3, lines.index("A/R title line") + 1]


def oxmere_decks(rng, count):
    out = []
    # A handful of long decks (one to six seconds a run).
    large = min(4, max(1, count // 50))
    for i in range(large):
        area = rng.choice([200, 240, 300, 360])
        ratio = rng.choice([area, rng.randint(1, 60)])
        out.append((f"generated-large-{i}", oxmere_deck(rng, area, ratio).encode()))
    for i in range(count - large):
        deck = oxmere_deck(rng, oxmere_intervals(rng), oxmere_intervals(rng))
        label = f"generated-{i:03d}"
        if rng.random() < 0.12:
            deck = broken(rng, deck, oxmere_count_lines, ["abc", "x1", "nan", "inf", "--1", "1..2"])
            label += "-broken"
        out.append((label, deck.encode()))
    return out


# ---- Decks of the repository ----------------------------------------------

def repository_decks():
    """Every deck the repository holds, by program."""
    repo = revision_build.REPO
    found = {"Tarnwick": [], "Oxmere": []}
    for path in sorted(glob.glob(os.path.join(repo, "examples", "*", "*.dat"))):
        for name, deck in DECK_NAMES.items():
            if os.path.basename(path) == deck:
                found[name].append(path)
    for name in found:
        lower = name.lower()
        found[name] += sorted(glob.glob(os.path.join(repo, "tests", lower, "fixtures", "**", "*.dat"), recursive=True))
        found[name] += sorted(glob.glob(os.path.join(repo, "tests", "hostile", "decks", f"{lower}_*")))
        found[name] += sorted(glob.glob(os.path.join(repo, "fuzz", "corpus", lower, "*")))
    out = {}
    for name, paths in found.items():
        out[name] = []
        for path in paths:
            with open(path, "rb") as deck:
                out[name].append((os.path.relpath(path, repo), deck.read()))
    return out


# ---- Runs and comparison --------------------------------------------------

def read_or_none(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


NOTE_LINE = re.compile(rb"^[^ \n]+: note: [^\n]*\n", re.M)


def without_notes(err):
    """Standard error without the notes a complete run may end with ("Oxmere: note: ..."):
    a newer build may add notes; everything else there must stay the same."""
    return NOTE_LINE.sub(b"", err)


def run_in(program, binary, deck, folder, json):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, DECK_NAMES[program]), "wb") as f:
        f.write(deck)
    try:
        done = subprocess.run([binary] + (["--json=full"] if json else []), cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT, check=False)
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        status, out, err = "timeout", expired.stdout or b"", expired.stderr or b""
    outcome = {"exit status": status, "standard output": out, "standard error": without_notes(err),
               REPORTS[program]: read_or_none(os.path.join(folder, REPORTS[program])),
               UNIFIED[program]: read_or_none(os.path.join(folder, UNIFIED[program]))}
    if json:
        outcome[RESULTS[program]] = read_or_none(os.path.join(folder, RESULTS[program]))
    return outcome


def first_difference(a, b):
    for what in a:
        if a[what] == b[what]:
            continue
        if what == "exit status":
            return f"exit status {a[what]} vs {b[what]}"
        if a[what] is None or b[what] is None:
            return f"{what} missing on one side"
        lines_a, lines_b = a[what].split(b"\n"), b[what].split(b"\n")
        line = next((i for i, (x, y) in enumerate(zip(lines_a, lines_b)) if x != y), min(len(lines_a), len(lines_b)))
        return f"{what} differs from line {line + 1}"
    return None


def compare_deck(job, builds, root, keep, json):
    program, label, deck = job
    folder = os.path.join(root, program, label.replace("/", "_"))
    results = [run_in(program, build[program], deck, os.path.join(folder, side), json)
               for side, build in builds]
    difference = first_difference(*results)
    if difference is None and not keep:
        shutil.rmtree(folder, ignore_errors=True)
    return program, label, results[0]["exit status"], difference, folder


def long_oxmere_decks(seed, count):
    rng = random.Random(seed)
    return [(f"generated-long-{i:03d}", oxmere_deck(rng, rng.randint(335, 360), rng.randint(335, 360)).encode())
            for i in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rev", help="git revision to build and compare against the working tree")
    parser.add_argument("--build", default="build/release", help="build folder of the working tree")
    parser.add_argument("--decks", type=int, default=300, help="generated decks per program (default 300)")
    parser.add_argument("--long", type=int, default=0, help="Oxmere decks of 335 to 360 intervals (default 0)")
    parser.add_argument("--seed", type=int, default=2718, help="seed of the generated decks")
    parser.add_argument("--jobs", type=int, default=4, help="decks run at the same time (default 4)")
    parser.add_argument("--json", action="store_true", help="run with --json=full and compare the results files")
    parser.add_argument("--keep", action="store_true", help="keep the build and every scratch folder")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="compare_builds.")
    try:
        commit, rev_binaries, tree_binaries = revision_build.build_both(
            args.rev, os.path.join(root, "rev"), args.build)
    except (ValueError, RuntimeError, subprocess.CalledProcessError) as error:
        print(f"compare_builds: {error}", file=sys.stderr)
        print(f"compare_builds: kept {root}", file=sys.stderr)
        return 2

    rng = random.Random(args.seed)
    generated = {"Tarnwick": tarnwick_decks(rng, args.decks), "Oxmere": oxmere_decks(rng, args.decks)}
    generated["Oxmere"] += long_oxmere_decks(args.seed + 1, args.long)
    ours = repository_decks()
    jobs = [(program, label, deck) for program in ("Oxmere", "Tarnwick")
            for label, deck in generated[program] + ours[program]]
    builds = [(commit[:12], rev_binaries), ("tree", tree_binaries)]
    runs = os.path.join(root, "runs")

    print(f"running {len(jobs)} decks on both builds ...", file=sys.stderr, flush=True)
    run_count = collections.Counter()
    identical = collections.Counter()
    statuses = collections.defaultdict(collections.Counter)
    differences = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for program, label, status, difference, folder in pool.map(
                lambda job: compare_deck(job, builds, runs, args.keep, args.json), jobs):
            run_count[program] += 1
            statuses[program][status] += 1
            if difference is None:
                identical[program] += 1
            else:
                differences.append((program, label, difference, folder))

    print(f"{commit[:12]} ({args.rev}) against the working tree ({args.build})")
    for program in ("Tarnwick", "Oxmere"):
        spread = ", ".join(f"{s}: {n}" for s, n in sorted(statuses[program].items(), key=str))
        print(f"{program}: {run_count[program]} decks run ({len(generated[program])} generated, "
              f"{len(ours[program])} from the repository), {identical[program]} identical; "
              f"exit statuses {spread}")
    if differences:
        print(f"{len(differences)} decks differ; the first {min(len(differences), SHOWN_DIFFERENCES)}:")
        for program, label, difference, folder in differences[:SHOWN_DIFFERENCES]:
            print(f"  {program} {label}: {difference}; kept in {folder}")
    else:
        print("every deck identical")

    if args.keep:
        print(f"kept {root}")
    elif differences:
        shutil.rmtree(os.path.join(root, "rev"), ignore_errors=True)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
