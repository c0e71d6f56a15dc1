#!/usr/bin/env python3
"""Benchmark decks for both programs (run as a script: writes them into the folder given).

Tarnwick decks have N stations per curve from 0 to 360 degrees; Oxmere
decks have N intervals per curve.  The curves rise smoothly with one local
bump, like the shipped examples.
"""
import math
import os
import sys


def area(theta):
    return 4.0 + 1796.0 * (theta / 360.0) ** 1.08 + 38.0 * math.exp(-((theta - 200) / 10.0) ** 2)


def ratio(theta):
    return 0.05 + 17.9 * (theta / 360.0) ** 1.05 + 0.45 * math.exp(-((theta - 120) / 10.0) ** 2)


def tarnwick_deck(points):
    thetas = [360.0 * i / (points - 1) for i in range(points)]
    lines = ["benchmark deck", f"{points} stations per curve", "theta value"]
    lines.append(str(points))
    lines += [f"{t:.6f}\t{area(t):.4f}" for t in thetas]
    lines += ["AoverR_points", str(points)]
    lines += [f"{t:.6f}\t{ratio(t):.5f}" for t in thetas]
    lines += ["Area_factor", "2.5", "Ratio_factor", "2.5", "TT_position", "350"]
    return "\n".join(lines) + "\n"


def oxmere_deck(intervals):
    step = 360 // intervals
    lines = ["benchmark deck", f"{intervals} intervals per curve", "control values"]
    lines.append(str(intervals))
    lines += [f"{area(i * step):.4f}" for i in range(intervals + 1)]
    lines += ["A/R title", str(intervals)]
    lines += [f"{ratio(i * step):.5f}" for i in range(intervals + 1)]
    lines += ["Area factor", "2.5", "Ratio factor", "2.5", "TT position", "350"]
    return "\n".join(lines) + "\n"


def write_all(root, tarnwick_sizes=(37, 181, 361), oxmere_sizes=(36, 120, 360)):
    for points in tarnwick_sizes:
        folder = os.path.join(root, f"tarnwick-{points}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "InputForTarnwickflow.dat"), "w") as out:
            out.write(tarnwick_deck(points))
    for intervals in oxmere_sizes:
        folder = os.path.join(root, f"oxmere-{intervals}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "InputForOxmereflow.dat"), "w") as out:
            out.write(oxmere_deck(intervals))


if __name__ == "__main__":
    write_all(sys.argv[1])
