"""Oxmere's --exact-thetas against an independent model of the same curves:
the Bernstein sums of the control points at thetas i x 360 / n, worked
out here with NumPy, on a 25-interval and a 7-interval deck, beside the
default run with its whole-degree thetas.  The program (OXMERE) and the
scratch folder (SCRATCH) come from the environment, set by ctest.
"""
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

OXMERE = os.environ["OXMERE"]
SCRATCH = os.environ["SCRATCH"]
EXAMPLES = os.environ["EXAMPLES"]
RUN_TIMEOUT = 60  # seconds; each run here takes well under one


def deck_text(area, ratio, tt):
    def values(vs):
        return " ".join(f"{v:.2f}" for v in vs)
    n_area, n_ratio = len(area) - 1, len(ratio) - 1
    return (f"casing\nsecond title line\nthird title line\n{n_area}\n{values(area)}\n"
            f"A/R control values\n{n_ratio}\n{values(ratio)}\n"
            f"Area deviation factor\n1.5\nA/R deviation factor\n1.5\n"
            f"TT section position\n{tt}\n")


def casing_deck_25():
    # Casing-like curves rising as powers of theta; TT 288 is control
    # theta 20 of 25 at the true step (20 x 14.4).
    i = np.arange(26)
    return deck_text(4 + 3596 * (i / 25) ** 1.2, 0.6 + 59.4 * (i / 25) ** 1.1, 288)


def example_deck_7():
    with open(os.path.join(EXAMPLES, "oxmere-7", "InputForOxmereflow.dat"), encoding="latin-1") as f:
        return f.read()


# name, deck, intervals, TT, and the theta the whole-degree run takes Q at:
# TT / 360 x the last control theta, by hand: 288 / 360 x 350 = 280 and
# 255 / 360 x 357 = 252.875.
DECKS = [
    ("twenty-five", casing_deck_25, 25, 288.0, 280.0),
    ("seven", example_deck_7, 7, 255.0, 252.875),
]


def run(name, text, *options):
    folder = os.path.join(SCRATCH, "exact-thetas", name + "".join(options))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "InputForOxmereflow.dat"), "w", encoding="latin-1") as f:
        f.write(text)
    done = subprocess.run([OXMERE, "--quiet", "--json=full", *options], cwd=folder,
                          capture_output=True, timeout=RUN_TIMEOUT)
    assert done.returncode == 1, done.stdout
    with open(os.path.join(folder, "Results_Oxmereflow.json"), encoding="utf-8") as f:
        return json.load(f)


def bernstein(control, t):
    """The Bezier curve over `control` at each parameter of `t`."""
    n = len(control) - 1
    i = np.arange(n + 1)
    weights = np.array([math.comb(n, k) for k in i], dtype=float)
    t = np.asarray(t, dtype=float)[:, None]
    return (weights * t ** i * (1 - t) ** (n - i)) @ np.asarray(control, dtype=float)


def model(values, intervals):
    """The model's control thetas, samples (the end record included) and
    second differences over each sample's backward spacing."""
    thetas = [i * 360.0 / intervals for i in range(intervals + 1)]
    s = 11 * intervals
    t = np.arange(s) / s
    sample_theta = np.append(bernstein(thetas, t), 360.0)
    sample_value = np.append(bernstein(values, t), values[-1])
    h = np.diff(sample_theta)[:-1]
    d2 = (sample_value[2:] - 2 * sample_value[1:-1] + sample_value[:-2]) / h ** 2
    return thetas, sample_theta[:s], sample_value[:s], d2


@pytest.mark.parametrize("name,deck,intervals,tt,whole_degree_theta", DECKS,
                         ids=[d[0] for d in DECKS])
def test_exact_thetas_follow_the_model_at_360_over_n(name, deck, intervals, tt,
                                                    whole_degree_theta):
    text = deck()
    exact = run(name, text, "--exact-thetas")
    whole = run(name, text)
    assert exact["theta_spacing"] == "exact" and whole["theta_spacing"] == "whole_degrees"

    for curve_name, q_name in (("area", "q1"), ("ratio", "q2")):
        curve = exact["curves"][curve_name]
        values = curve["control"]["value"]
        thetas, sample_theta, sample_value, d2 = model(values, intervals)
        # The same formula in the same double arithmetic: equal to the bit.
        assert curve["control"]["theta"] == thetas
        assert curve["last_control_theta"] == 360.0
        assert curve["control_theta_step"] == 360.0 / intervals
        samples = curve["samples"]
        np.testing.assert_allclose(samples["theta"], sample_theta, rtol=1e-12, atol=1e-10)
        np.testing.assert_allclose(samples["value"], sample_value, rtol=1e-12, atol=1e-10)
        # The second derivatives follow the true spacing (held as float32,
        # cut toward zero to ten decimals); the whole-degree run's do not.
        scale = np.max(np.abs(d2))
        np.testing.assert_allclose(samples["d2"][1:], d2, rtol=1e-6, atol=1.01e-10)
        assert not np.allclose(whole["curves"][curve_name]["samples"]["d2"][1:], d2,
                               rtol=1e-3, atol=1e-3 * scale)

        # Q is the curve at t = TT / 360 in both runs (the values do not
        # move), taken at the TT position with exact thetas and at
        # TT / 360 x the last control theta without.
        q = bernstein(values, [tt / 360.0])[0]
        assert exact[q_name] == pytest.approx(q, rel=1e-12)
        assert whole[q_name] == exact[q_name]
        assert exact[q_name + "_theta"] == tt
        assert whole[q_name + "_theta"] == whole_degree_theta

    # Every unified row holds each curve where the model puts it: the
    # curve's value at t = theta / 360.  A row at the TT position reads 1.
    unified = exact["unified"]
    theta = np.array(unified["theta"])
    for column, curve_name in (("area", "area"), ("ratio", "ratio")):
        values = exact["curves"][curve_name]["control"]["value"]
        shown = np.array([np.nan if v is None else v for v in unified[column]])
        present = ~np.isnan(shown)
        # Extra thetas are evaluated at a float32 t: allow its rounding.
        np.testing.assert_allclose(shown[present], bernstein(values, theta[present] / 360.0),
                                   rtol=1e-6)
    at_tt = np.flatnonzero(theta == tt)
    if name == "twenty-five":
        assert at_tt.size == 1
        assert unified["area_over_q1"][at_tt[0]] == 1.0
        assert unified["ratio_over_q2"][at_tt[0]] == 1.0
