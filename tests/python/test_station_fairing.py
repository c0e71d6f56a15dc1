"""Suspect stations as both programs find them, from their results files:
on smooth tables (linear, quadratic, cubic, a slow sinusoid; even and, for
Tarnwick, uneven spacing) with one station moved by 0.5 % and 5 % at the
first, the second, a middle, the second-to-last and the last station, the
moved station is the first suspect and its fair value is near its value
before the move; the same tables unmoved have none.  The fair values of every
station against numpy.polyfit of degree 3 through the four nearest other
stations.  A slip at 350 on the examples' 37-station layout is a finding,
not an end effect.

The binaries and the examples come from the environment (TARNWICK, OXMERE,
EXAMPLES, SCRATCH), set by ctest.
"""
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

EXAMPLES = os.environ["EXAMPLES"]
SCRATCH = os.path.join(os.environ["SCRATCH"], "station_fairing")
# Each program's binary, deck, results file and the status of a complete run.
TARNWICK = (os.environ["TARNWICK"], "InputForTarnwickflow.dat", "Results_Tarnwickflow.json", 0)
OXMERE = (os.environ["OXMERE"], "InputForOxmereflow.dat", "Results_Oxmereflow.json", 1)
STATIONS = 37

BASES = {
    "linear": lambda t: 100 + 5 * t,
    "quadratic": lambda t: 100 + 2 * t + 0.01 * t * t,
    "cubic": lambda t: 100 + 2 * t + 0.01 * t * t + 2e-5 * t ** 3,
    "sinusoid": lambda t: 1000 + 100 * math.sin(math.radians(t)),
}


def even_thetas():
    return [10.0 * i for i in range(STATIONS)]


def uneven_thetas():
    """Increasing, 10 +- 6 degrees apart, from 0 to 360, typed to 2 decimals."""
    thetas = [round(360.0 * i / (STATIONS - 1) + 3 * math.sin(1.7 * i), 2) for i in range(STATIONS)]
    thetas[0], thetas[-1] = 0.0, 360.0
    return thetas


def tarnwick_deck(thetas, values):
    rows = "".join("%.2f\t%.4f\n" % (t, v) for t, v in zip(thetas, values))
    return ("suspect stations\nsecond line\nthird line\n%d\n%s" % (len(thetas), rows)
            + "AoverR_points\n%d\n%s" % (len(thetas), rows)
            + "Area_factor\n2.5\nRatio_factor\n2.5\nTT_position\n350\n")


def oxmere_deck(values):
    rows = "".join("%.4f\n" % v for v in values)
    return ("suspect stations\nsecond line\nthird line\n%d\n%s" % (len(values) - 1, rows)
            + "A/R values\n%d\n%s" % (len(values) - 1, rows)
            + "Area factor\n1.5\nA/R factor\n1.5\nTT section position\n270\n")


def run(program, name, text):
    """The program's results file (--json=full) on the deck in a scratch folder."""
    binary, deck_name, results_name, complete = program
    folder = os.path.join(SCRATCH, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, deck_name), "w", encoding="latin-1") as f:
        f.write(text)
    done = subprocess.run([binary, "--quiet", "--json=full"], cwd=folder, capture_output=True,
                          timeout=60)
    assert done.returncode == complete, done.stdout
    with open(os.path.join(folder, results_name), encoding="utf-8") as f:
        return json.load(f)


def fair_model(thetas, values, i):
    """The cubic through the four nearest other stations, two each side
    where there are two, evaluated at station i: numpy's least squares
    through exactly four points."""
    others = [j for j in range(len(thetas)) if j != i]
    left = [j for j in others if j < i][-2:]
    right = [j for j in others if j > i][:2]
    if len(left) < 2:
        right = [j for j in others if j > i][:4 - len(left)]
    if len(right) < 2:
        left = [j for j in others if j < i][-(4 - len(right)):]
    near = left + right
    x0 = thetas[i]  # centred, so the fit is well conditioned
    coefficients = np.polyfit([thetas[j] - x0 for j in near], [values[j] for j in near], 3)
    return float(np.polyval(coefficients, 0.0))


CASES = []
for base in BASES:
    for spacing in ("even", "uneven"):
        for program in ("Tarnwick", "Oxmere"):
            if program == "Oxmere" and spacing == "uneven":
                continue  # its control thetas are i x step
            for moved in (None, 0, 1, STATIONS // 2, STATIONS - 2, STATIONS - 1):
                for by in ((None,) if moved is None else (0.005, 0.05)):
                    CASES.append((program, base, spacing, moved, by))


def case_id(case):
    program, base, spacing, moved, by = case
    return "-".join([program, base, spacing] + ([] if moved is None else ["%d" % moved, "%g" % by]))


@pytest.mark.parametrize("case", CASES, ids=[case_id(c) for c in CASES])
def test_the_moved_station_is_the_first_suspect_with_its_value_before_as_fair(case):
    program, base, spacing, moved, by = case
    thetas = even_thetas() if spacing == "even" else uneven_thetas()
    clean = [round(BASES[base](t), 4) for t in thetas]
    values = list(clean)
    if moved is not None:
        values[moved] = round(clean[moved] * (1 + by), 4)
    if program == "Tarnwick":
        results = run(TARNWICK, case_id(case), tarnwick_deck(thetas, values))
        held = [float(np.float32(v)) for v in values]
        held_thetas = [float(np.float32(t)) for t in thetas]
    else:
        results = run(OXMERE, case_id(case), oxmere_deck(values))
        held, held_thetas = values, thetas
    for curve in ("area", "ratio"):
        out = results["curves"][curve]
        suspects = out["suspects"]
        if moved is None:
            assert suspects["station"] == [], suspects
            # Every fair value against the independent fit (float32 as Tarnwick writes it).
            for i in range(STATIONS):
                want = fair_model(held_thetas, held, i)
                assert out["fair"][i] == pytest.approx(want, rel=2e-6, abs=1e-4), i
            continue
        assert suspects["station"][:1] == [moved], suspects
        assert suspects["theta"][0] == pytest.approx(thetas[moved], abs=1e-4)
        assert suspects["value"][0] == pytest.approx(values[moved], rel=1e-6)
        # Near the value before the move: well inside the move itself.
        assert suspects["fair"][0] == pytest.approx(clean[moved], rel=2e-4)
        assert out["fair"][moved] == suspects["fair"][0]


def example_with_slip(program, theta_index, by):
    """The example deck with one station moved by `by` (a fraction)."""
    deck_name = program[1]
    folder = "tarnwick" if program is TARNWICK else "oxmere"
    with open(os.path.join(EXAMPLES, folder, deck_name), encoding="latin-1") as f:
        lines = f.read().split("\n")
    if program is TARNWICK:
        row = 4 + theta_index  # three title lines and the count
        theta, value = lines[row].split("\t")
        lines[row] = "%s\t%.2f" % (theta, float(value) * (1 + by))
        return "\n".join(lines)
    # Oxmere: six values a line after the three title lines and the count.
    row, column = 4 + theta_index // 6, theta_index % 6
    words = lines[row].split()
    words[column] = "%.2f" % (float(words[column]) * (1 + by))
    lines[row] = " ".join(words)
    return "\n".join(lines)


@pytest.mark.parametrize("program", [TARNWICK, OXMERE], ids=["Tarnwick", "Oxmere"])
def test_a_slip_at_350_on_the_example_layout_is_a_finding_not_an_end_effect(program):
    station = 35  # 350 degrees on the 37-station layout
    results = run(program, "example-350-" + os.path.basename(program[0]),
                  example_with_slip(program, station, 0.05))
    area = results["curves"]["area"]
    assert area["suspects"]["station"][0] == station
    assert area["suspects"]["theta"][0] == 350
    unusual = area["unusual"]
    near_the_end = [c for t, c in zip(unusual["theta"], unusual["class"]) if t >= 340]
    assert near_the_end, unusual
    assert set(near_the_end) == {"finding"}
    assert area["counts"]["end_effects"] == 0
    # The largest deviation is among them.
    largest = max(range(len(unusual["d2"])), key=lambda k: abs(unusual["d2"][k] - area["mean"]))
    assert unusual["theta"][largest] >= 340
