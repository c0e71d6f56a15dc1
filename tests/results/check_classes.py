#!/usr/bin/env python3
"""The finding classes of both programs against exact arithmetic
(exact_model.py) on a table of decks: linear, quadratic and casing-like
curves at 37, 361 and 3,601 stations (Oxmere: 36 and 360 intervals), typed
to 2 and to 4 decimals, as they are and with one station moved.

- No finding is a sample that exact arithmetic on the typed decimals keeps
  inside the band: every finding the results file gives is flagged by the
  model.
- A moved station is a finding once the move reaches `limit` times the
  smallest move that exact arithmetic flags near it and the typed digits
  resolve (twice at 37 to 361 stations, five times at 3,601): the moves
  double from one unit of the last typed decimal, and the run at the last
  move within the limit must have a finding near the station.  The digits
  resolve a move when the flag's exact margin outside the band exceeds the
  most that values anywhere within their typed digits can take from it
  (exact_model.typed_margin_bounds); on a straight line exact arithmetic
  flags the smallest move there is, well below that.
- Oxmere's 7-interval straight line with one control value moved by 2e-6,
  where the ten-decimal cut shrinks the standard deviation by a quarter: no
  finding that exact arithmetic keeps inside the band.

python3 check_classes.py --tarnwick BIN --oxmere BIN --scratch DIR
                         [--stations 37,361] [--intervals 36,360]
"""
import argparse
import json
import math
import os
import subprocess
import sys
from decimal import Decimal

import exact_model as em

DECKS = {"Tarnwick": "InputForTarnwickflow.dat", "Oxmere": "InputForOxmereflow.dat"}
RESULTS = {"Tarnwick": "Results_Tarnwickflow.json", "Oxmere": "Results_Oxmereflow.json"}
COMPLETE = {"Tarnwick": 0, "Oxmere": 1}
FACTOR = "2.5"
LARGEST_MOVE = 2 ** 40  # units of the last typed decimal

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(program, binary, folder, deck):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, DECKS[program]), "w") as out:
        out.write(deck)
    done = subprocess.run([binary, "--json"], cwd=folder, capture_output=True, text=True,
                          timeout=240)
    if done.returncode != COMPLETE[program]:
        raise RuntimeError("%s in %s: status %d\n%s" % (program, folder, done.returncode,
                                                        done.stdout + done.stderr))
    with open(os.path.join(folder, RESULTS[program])) as results:
        return json.load(results)["curves"]


def findings(curve):
    u = curve["unusual"]
    return [(k, t) for k, t, c in zip(u["sample"], u["theta"], u["class"]) if c == "finding"]


def check_findings_flagged(name, curve, exact_flags):
    flagged = set(exact_flags)
    inside = [k for k, _ in findings(curve) if k not in flagged]
    if inside:
        fail("%s: %d findings exact arithmetic keeps inside the band (samples %s)"
             % (name, len(inside), inside[:8]))


# ---------------------------------------------------------------------------
# One deck kind


class Model:
    """A curve in exact arithmetic, with the effect of a unit move of one
    value, so that every move of the ladder is one linear combination."""

    def __init__(self, program, theta_texts, value_texts, moved_index):
        self.program = program
        values = [Decimal(v) for v in value_texts]
        unit = [Decimal(0)] * len(values)
        unit[moved_index] = Decimal(1)
        if program == "Tarnwick":
            x = [Decimal(t) for t in theta_texts]
            thetas = em.tarnwick_thetas(em.SAMPLES_PER_INTERVAL * (len(x) - 1))
            self.base = em.spline_d2(x, values, thetas)
            self.unit = em.spline_d2(x, unit, thetas)
            self.thetas = thetas
            self.linear = em.SplineWeights(x, thetas)
        else:
            thetas, points, weights = em.oxmere_curve(values)
            self.base = em.second_differences(thetas, points)
            column = [w[moved_index] for w in weights]
            self.unit = em.second_differences(thetas, column)
            self.thetas = thetas[:-1]
            self.linear = em.BezierWeights(thetas, weights)

    def d2(self, move):
        return em.moved(self.base, self.unit, move) if move else self.base

    def flags(self, move):
        return em.band_flags(self.d2(move), Decimal(FACTOR))[2]

    def resolved(self, move, samples, resolution):
        """The samples whose exact margin exceeds what values within their
        typed digits can take from it."""
        d2 = self.d2(move)
        mean, std, bounds = em.typed_margin_bounds(self.linear, d2, samples, resolution,
                                                   Decimal(FACTOR))
        return [k for k in samples if abs(d2[k] - mean) - Decimal(FACTOR) * std > bounds[k]]


def near(theta, station, window):
    return abs(float(theta) - station) <= window


def deck_for(program, kind, count, decimals, moved_index=None, units=0):
    if program == "Tarnwick":
        theta_texts = ["%.6f" % (360.0 * i / (count - 1)) for i in range(count)]
        thetas = [float(t) for t in theta_texts]
    else:
        step = 360 // (count - 1)
        theta_texts = None
        thetas = [i * step for i in range(count)]
    values = em.typed_values(kind, thetas, decimals)
    area = list(values)
    if moved_index is not None and units:
        area[moved_index] = em.moved_text(values[moved_index], decimals, units)
    if program == "Tarnwick":
        return theta_texts, thetas, values, em.tarnwick_deck(theta_texts, area, values, FACTOR)
    return theta_texts, thetas, values, em.oxmere_deck(area, values, FACTOR)


def check_kind(program, binary, scratch, kind, count, decimals, limit):
    size = "%d stations" % count if program == "Tarnwick" else "%d intervals" % (count - 1)
    name = "%s %s %s, %d decimals" % (program, kind, size, decimals)
    moved_index = int(round(0.4 * (count - 1)))
    theta_texts, thetas, values, deck = deck_for(program, kind, count, decimals)
    model = Model(program, theta_texts, values, moved_index)
    folder = os.path.join(scratch, name.replace(" ", "-").replace(",", ""))
    curves = run(program, binary, folder, deck)
    smooth_flags = model.flags(0)
    check_findings_flagged(name, curves["area"], smooth_flags)
    check_findings_flagged(name + " (A/R)", curves["ratio"], smooth_flags)

    # The move exact arithmetic first sees near the station.
    station = thetas[moved_index]
    if program == "Tarnwick":
        window = 1.5 * (thetas[1] - thetas[0])
        ends = (thetas[2], thetas[-3])
    else:
        n = count - 1
        t = moved_index / n
        window = 3 * 360 * math.sqrt(t * (1 - t) / n) + 360 / n
        ends = (0.0, 360.0)
    unit = Decimal(1).scaleb(-decimals)

    def seen(move_units):
        return [k for k in model.flags(unit * move_units)
                if ends[0] < model.thetas[k] < ends[1] and near(model.thetas[k], station, window)]

    first = 1
    while first <= LARGEST_MOVE and not seen(first):
        first *= 2
    if first > LARGEST_MOVE:
        fail("%s: exact arithmetic flags no move up to %d units" % (name, LARGEST_MOVE))
        return
    # Where the typed digits resolve it: the move whose exact margin outgrows
    # what values within their digits can take from it.
    resolution = [unit / 2] * count
    resolved = first
    while resolved <= LARGEST_MOVE and not model.resolved(unit * resolved, seen(resolved),
                                                         resolution):
        resolved *= 2
    called = resolved
    while called * 2 <= limit * resolved:
        called *= 2
    *_, deck = deck_for(program, kind, count, decimals, moved_index, called)
    curves = run(program, binary, folder + "-moved", deck)
    check_findings_flagged(name + " moved", curves["area"], model.flags(unit * called))
    near_findings = [k for k, theta in findings(curves["area"]) if near(theta, station, window)]
    verdict = "a finding" if near_findings else "NOT a finding"
    print("%s: exact arithmetic first flags a move of %s at %.1f, the typed digits resolve %s; "
          "at %s (x%d) the run calls it %s" % (name, unit * first, station, unit * resolved,
                                               unit * called, called // resolved, verdict))
    if not near_findings:
        fail("%s: a move of %s (%d times the %s exact arithmetic resolves) is no finding"
             % (name, unit * called, called // resolved, unit * resolved))


def check_seven_interval_slip(binary, scratch):
    """Oxmere's straight line over 7 intervals, typed to 6 decimals, one
    control value moved by 2e-6: second derivatives of about 1e-10, where
    the ten-decimal cut shrinks the standard deviation by about a quarter."""
    name = "Oxmere 7 intervals, one value moved by 2e-6"
    thetas = [i * (360 // 7) for i in range(8)]
    values = ["%.6f" % (4 + 5 * t) for t in thetas]
    values[2] = em.moved_text(values[2], 6, 2)
    curves = run("Oxmere", binary, os.path.join(scratch, "o-slip"),
                 em.oxmere_deck(values, values, "1"))
    v = [Decimal(x) for x in values]
    ts, points, _ = em.oxmere_curve(v)
    d2 = em.second_differences(ts, points)
    mean, std, flags = em.band_flags(d2, Decimal(1))
    held = curves["area"]["std_dev"]
    print("%s: standard deviation %.6g held, %.6g exact; %d flagged, %d exactly outside the band, "
          "%d findings" % (name, held, std, curves["area"]["counts"]["unusual"], len(flags),
                           len(findings(curves["area"]))))
    if not held < 0.8 * float(std):
        fail("%s: the cut no longer shrinks the standard deviation (%g against %g)"
             % (name, held, std))
    check_findings_flagged(name, curves["area"], flags)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwick", required=True)
    parser.add_argument("--oxmere", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--stations", default="37,361")
    parser.add_argument("--intervals", default="36,360")
    parser.add_argument("--kinds", default="linear,quadratic,casing")
    args = parser.parse_args()
    os.makedirs(args.scratch, exist_ok=True)
    kinds = [k for k in args.kinds.split(",") if k]
    for count in [int(c) for c in args.stations.split(",") if c]:
        limit = 2 if count <= 361 else 5
        for kind in kinds:
            for decimals in (2, 4):
                check_kind("Tarnwick", args.tarnwick, args.scratch, kind, count, decimals, limit)
    for n in [int(c) for c in args.intervals.split(",") if c]:
        for kind in kinds:
            for decimals in (2, 4):
                check_kind("Oxmere", args.oxmere, args.scratch, kind, n + 1, decimals, 2)
    if args.intervals:
        check_seven_interval_slip(args.oxmere, args.scratch)
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
