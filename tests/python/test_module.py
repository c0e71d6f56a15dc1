"""The Python module against the programs: on every example deck and on
decks that end with an error, the module's numbers are the numbers of the
program's results file (--json=full), value for value in the precision the
program held, and its exceptions carry the program's lines and exit
status.  Also: arrays give what a deck gives, an analysis leaves the GIL to
other threads, and results made on many threads at once stay whole.

The module, the binaries and the examples come from the environment
(FLOWPASSAGE_MODULE_DIR, TARNWICK, OXMERE, EXAMPLES, SCRATCH), set by ctest.
"""
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

sys.path.insert(0, os.environ["FLOWPASSAGE_MODULE_DIR"])
import flowpassage  # noqa: E402

EXAMPLES = os.environ["EXAMPLES"]
SCRATCH = os.environ["SCRATCH"]
PROGRAMS = {
    "Tarnwick": (os.environ["TARNWICK"], "InputForTarnwickflow.dat", "Results_Tarnwickflow.json", 0),
    "Oxmere": (os.environ["OXMERE"], "InputForOxmereflow.dat", "Results_Oxmereflow.json", 1),
}


def example_decks():
    decks = []
    for path in sorted(glob.glob(os.path.join(EXAMPLES, "*", "Input*.dat"))):
        program = "Tarnwick" if path.endswith("InputForTarnwickflow.dat") else "Oxmere"
        with open(path, encoding="latin-1") as f:
            decks.append((os.path.basename(os.path.dirname(path)), program, f.read()))
    return decks


def replace_last_line(text, line):
    lines = text.rstrip("\n").split("\n")
    lines[-1] = line
    return "\n".join(lines) + "\n"


def error_decks():
    by_name = {name: (program, text) for name, program, text in example_decks()}
    program, tarnwick = by_name["tarnwick"]
    _, oxmere = by_name["oxmere"]
    return [
        ("tarnwick-position-400", "Tarnwick", replace_last_line(tarnwick, "400")),
        ("tarnwick-bad-count", "Tarnwick", tarnwick.replace("\n37\n", "\n3x7\n", 1)),
        ("oxmere-position-361", "Oxmere", replace_last_line(oxmere, "361")),
        ("oxmere-ends-early", "Oxmere", oxmere[:300]),
    ]


ALL_DECKS = example_decks() + error_decks()


def program_results(name, program, text):
    """Runs the program on the deck in a scratch folder; its results file."""
    binary, deck_name, results_name, _ = PROGRAMS[program]
    folder = os.path.join(SCRATCH, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, deck_name), "w", encoding="latin-1") as f:
        f.write(text)
    run = subprocess.run([binary, "--quiet", "--json=full"], cwd=folder, capture_output=True)
    with open(os.path.join(folder, results_name), encoding="utf-8") as f:
        results = json.load(f)
    assert results["exit_status"] == run.returncode
    return results, os.path.join(folder, deck_name)


def held(values, dtype):
    """A results file's numbers as the program held them; null is not a number."""
    return np.array([math.nan if v is None else v for v in values], dtype=np.float64).astype(dtype)


def assert_same(actual, expected_json, dtype):
    actual = np.asarray(actual)
    assert actual.dtype == dtype
    expected = held(expected_json, dtype)
    assert actual.shape == expected.shape
    assert np.array_equal(actual, expected, equal_nan=True), (actual, expected)


def assert_same_value(actual, expected_json, single):
    if expected_json is None:
        assert actual is None or math.isnan(actual)
    elif single:
        assert np.float32(actual) == np.float32(expected_json) and actual == float(np.float32(actual))
    else:
        assert actual == expected_json


def compare_curve(curve, expected, single):
    values = np.float32 if single else np.float64
    for key in ("control_points", "intervals", "sample_count"):
        assert getattr(curve, key) == expected[key]
    assert_same(curve.control_theta, expected["control"]["theta"], values)
    assert_same(curve.control_value, expected["control"]["value"], values)
    assert_same(curve.sample_theta, expected["samples"]["theta"], values)
    assert_same(curve.sample_value, expected["samples"]["value"], values)
    assert_same(curve.sample_d2, expected["samples"]["d2"], np.float32)
    for key in ("factor", "mean", "std_dev"):
        assert_same_value(getattr(curve, key), expected[key], True)
    assert_same_value(curve.band[0], expected["band"]["lower"], True)
    assert_same_value(curve.band[1], expected["band"]["upper"], True)
    assert_same_value(curve.rounding_floor, expected["rounding_floor"], False)
    assert_same_value(curve.end_zones[0], expected["end_zones"]["low"], single)
    assert_same_value(curve.end_zones[1], expected["end_zones"]["high"], single)
    unusual = expected["unusual"]
    assert curve.unusual_sample.tolist() == unusual["sample"]
    assert_same(curve.unusual_theta, unusual["theta"], values)
    assert_same(curve.unusual_d2, unusual["d2"], np.float32)
    assert_same(curve.unusual_value, unusual["value"], values)
    assert curve.unusual_class == unusual["class"]
    for key in ("ranges", "finding_ranges"):
        ranges = getattr(curve, key)
        assert len(ranges) == len(expected[key])
        for (first, last, samples), want in zip(ranges, expected[key]):
            assert_same_value(first, want["first"], single)
            assert_same_value(last, want["last"], single)
            assert samples == want["samples"]
    assert_same_value(curve.largest_excess, expected["largest_excess"], False)
    counts = expected["counts"]
    assert len(curve.unusual_class) == counts["unusual"]
    assert curve.unusual_class.count("finding") == counts["findings"]
    assert curve.unusual_class.count("rounding noise") == counts["rounding_noise"]
    assert curve.unusual_class.count("end effect") == counts["end_effects"]


def analyse_deck_file(program, path):
    if program == "Tarnwick":
        return flowpassage.analyse_tarnwick(flowpassage.read_tarnwick_deck_file(path))
    return flowpassage.analyse_oxmere(flowpassage.read_oxmere_deck_file(path))


@pytest.mark.parametrize("name,program,text", ALL_DECKS, ids=[d[0] for d in ALL_DECKS])
def test_module_gives_the_results_files_numbers(name, program, text):
    expected, path = program_results(name, program, text)
    if expected["status"] == "error":
        with pytest.raises(flowpassage.Error) as raised:
            analyse_deck_file(program, path)
        assert raised.value.lines == expected["messages"]
        assert raised.value.status == expected["exit_status"]
        assert raised.value.program == program
        assert str(raised.value) == "\n".join(expected["messages"])
        return
    result = analyse_deck_file(program, path)
    single = program == "Tarnwick"
    assert result.values_single == single
    assert result.messages == expected["messages"]
    assert_same_value(result.q1, expected["q1"], single)
    assert_same_value(result.q2, expected["q2"], single)
    assert_same_value(result.tt_position, expected["inputs"]["tt_position"], single)
    compare_curve(result.area, expected["curves"]["area"], single)
    compare_curve(result.ratio, expected["curves"]["ratio"], single)
    values = np.float32 if single else np.float64
    unified = expected["unified"]
    for key in ("theta", "area", "ratio"):
        assert_same(result.unified[key], unified[key], values)
    for key in ("area_over_q1", "ratio_over_q2"):
        assert_same(result.unified[key], unified[key], np.float64)


def test_arrays_give_what_the_deck_gives():
    tarnwick = flowpassage.read_tarnwick_deck_file(os.path.join(EXAMPLES, "tarnwick", "InputForTarnwickflow.dat"))
    from_deck = flowpassage.analyse_tarnwick(tarnwick)
    # Lists of Python floats are held as float32, as the deck reader holds them.
    from_arrays = flowpassage.analyse_tarnwick(
        tarnwick.area_theta.tolist(), tarnwick.area_value, tarnwick.ratio_theta, tarnwick.ratio_value,
        area_factor=tarnwick.area_factor, ratio_factor=tarnwick.ratio_factor, tt_position=tarnwick.tt_position)
    oxmere = flowpassage.read_oxmere_deck_file(os.path.join(EXAMPLES, "oxmere", "InputForOxmereflow.dat"))
    ox_deck = flowpassage.analyse_oxmere(oxmere)
    ox_arrays = flowpassage.analyse_oxmere(oxmere.area.tolist(), oxmere.ratio, oxmere.area_factor,
                                           oxmere.ratio_factor, oxmere.tt_position, threads=3)
    for a, b in ((from_deck, from_arrays), (ox_deck, ox_arrays)):
        assert a.q1 == b.q1 and a.q2 == b.q2
        for curve in ("area", "ratio"):
            ca, cb = getattr(a, curve), getattr(b, curve)
            assert np.array_equal(ca.sample_value, cb.sample_value)
            assert np.array_equal(ca.sample_d2, cb.sample_d2)
            assert np.array_equal(ca.unusual_sample, cb.unusual_sample)
        assert np.array_equal(a.unified["ratio_over_q2"], b.unified["ratio_over_q2"], equal_nan=True)


@pytest.mark.parametrize("call", [
    lambda: flowpassage.analyse_tarnwick([0, 360], [1, 2, 3], [0, 360], [1, 2], 2, 2, 360),
    lambda: flowpassage.analyse_tarnwick([0], [1], [0, 360], [1, 2], 2, 2, 360),
    lambda: flowpassage.analyse_tarnwick([0, math.nan], [1, 2], [0, 360], [1, 2], 2, 2, 360),
    lambda: flowpassage.analyse_tarnwick(np.zeros((2, 2)), [1, 2], [0, 360], [1, 2], 2, 2, 360),
    lambda: flowpassage.analyse_oxmere([1.0], [1.0, 2.0], 2, 2, 100),
    lambda: flowpassage.analyse_oxmere([1.0, 2.0], [1.0, math.inf], 2, 2, 100),
], ids=["unequal-lists", "one-station", "nan-theta", "two-dimensional", "no-interval", "inf-value"])
def test_inputs_no_deck_gives_raise_value_error(call):
    with pytest.raises(ValueError):
        call()


TARNWICK_CURVES = {"area_theta": [0.0, 360.0], "area_value": [1.0, 2.0],
                   "ratio_theta": [0.0, 360.0], "ratio_value": [1.0, 2.0]}
OXMERE_CURVES = {"area": [1.0, 2.0], "ratio": [1.0, 2.0]}


def analyse_tarnwick_curves(**arrays):
    return flowpassage.analyse_tarnwick(**arrays, area_factor=2, ratio_factor=2, tt_position=360)


def analyse_oxmere_curves(**arrays):
    return flowpassage.analyse_oxmere(**arrays, area_factor=2, ratio_factor=2, tt_position=100)


# Each array argument of both analyses, with the call that takes it.
EVERY_ARRAY = [
    pytest.param(analyse_tarnwick_curves, TARNWICK_CURVES, name, id=f"tarnwick-{name}")
    for name in TARNWICK_CURVES
] + [
    pytest.param(analyse_oxmere_curves, OXMERE_CURVES, name, id=f"oxmere-{name}")
    for name in OXMERE_CURVES
]


@pytest.mark.parametrize("analyse,curves,name", EVERY_ARRAY)
@pytest.mark.parametrize("shape", [(1, 2), (2, 1), (1, 1, 2)], ids=["1x2", "2x1", "1x1x2"])
def test_an_array_of_more_dimensions_raises_value_error_naming_it(analyse, curves, name, shape):
    # The same values in one dimension are analysed: the array is refused
    # for its shape alone, never read through as a flat list.
    analyse(**curves)
    arrays = dict(curves)
    arrays[name] = np.array(curves[name]).reshape(shape)
    with pytest.raises(ValueError, match=f"^{name} must be one-dimensional$"):
        analyse(**arrays)


NOT_REAL = {
    "text": lambda values: np.array([str(v) for v in values]),
    "complex": lambda values: np.array(values, dtype=complex),
    "objects": lambda values: np.array(values, dtype=object),
    "booleans": lambda values: np.array([v > 1 for v in values]),
    "list-with-text": lambda values: [values[0], "2.0"],
}


@pytest.mark.parametrize("analyse,curves,name", EVERY_ARRAY)
@pytest.mark.parametrize("kind", NOT_REAL, ids=list(NOT_REAL))
def test_an_array_of_other_than_real_numbers_raises_type_error_naming_it(analyse, curves, name,
                                                                         kind):
    # Each of these a cast would turn into numbers (or drop a part of):
    # refused before anything is analysed, integers and floats accepted.
    analyse(**{**curves, name: np.array(curves[name], dtype=np.int64)})
    with pytest.raises(TypeError, match=f"^{name} must hold real numbers, not "):
        analyse(**{**curves, name: NOT_REAL[kind](curves[name])})


def test_threads_below_0_raise_value_error_and_0_is_one_per_core():
    deck = flowpassage.read_oxmere_deck_file(os.path.join(EXAMPLES, "oxmere", "InputForOxmereflow.dat"))
    one = flowpassage.analyse_oxmere(deck, threads=1)
    every_core = flowpassage.analyse_oxmere(deck, threads=0)  # the result never depends on it
    assert every_core.q1 == one.q1
    assert np.array_equal(every_core.area.sample_d2, one.area.sample_d2)
    for threads in (-1, -8):
        with pytest.raises(ValueError, match="threads must be 0 \\(one per core\\) or more"):
            flowpassage.analyse_oxmere(deck, threads=threads)
        with pytest.raises(ValueError):
            flowpassage.analyse_oxmere(deck.area, deck.ratio, 1.5, 1.5, 100, threads=threads)


@pytest.mark.parametrize("call,program", [
    # Finite control values whose curve's second differences pass the
    # largest double.
    (lambda: flowpassage.analyse_oxmere([0.0, 1e308, -1e308, 1e308], [1.0, 2.0], 2, 2, 100),
     "Oxmere"),
    # Finite float32 values whose squared deviations pass the largest float.
    (lambda: flowpassage.analyse_tarnwick([0, 90, 180, 270, 360], [0, 3e38, -3e38, 3e38, 0],
                                          [0, 360], [1, 2], 2, 2, 360), "Tarnwick"),
], ids=["oxmere", "tarnwick"])
def test_an_analysis_that_overflows_on_finite_input_says_it_overflows(call, program):
    with pytest.raises(flowpassage.AnalysisOverflow) as raised:
        call()
    error = raised.value
    assert isinstance(error, flowpassage.Error) and isinstance(error, OverflowError)
    assert str(error).startswith("the analysis overflows")
    assert error.program == program and error.status == PROGRAMS[program][3] + 1
    assert any("too large to analyse" in line for line in error.lines)


@pytest.mark.parametrize("arrays", [
    {"area_value": np.array([1.0, 1e39])},  # finite as float64, past float32
    {"area_factor": 1e39},
], ids=["array", "factor"])
def test_a_finite_value_past_float32_raises_overflow_error_not_a_finiteness_error(arrays):
    with pytest.raises(OverflowError, match="overflows float32"):
        flowpassage.analyse_tarnwick(**{**TARNWICK_CURVES, "area_factor": 2, "ratio_factor": 2,
                                        "tt_position": 360, **arrays})


def test_an_analysis_leaves_the_gil_to_other_threads():
    # The widest Oxmere curves take the longest: a Bernstein sum of 361
    # terms at each of 3961 samples, twice over.
    values = np.linspace(4.0, 3600.0, 361)
    done = threading.Event()
    took = []
    raised = []

    def analyse():
        # Signals whatever the call does, so that a call that raises fails
        # the test instead of leaving the loop below waiting for ever.
        try:
            start = time.perf_counter()
            flowpassage.analyse_oxmere(values, values / 60.0, 1.5, 1.5, 270.0)
            took.append(time.perf_counter() - start)
        except BaseException as error:
            raised.append(error)
        finally:
            done.set()

    worker = threading.Thread(target=analyse)
    last = time.perf_counter()
    longest_gap = 0.0
    worker.start()
    while not done.is_set():
        now = time.perf_counter()
        longest_gap = max(longest_gap, now - last)
        last = now
        time.sleep(0.001)
    worker.join()
    assert not raised, raised
    # Holding the GIL, the call would stop this loop for its whole length.
    assert longest_gap < 0.5 * took[0], (longest_gap, took[0])


def test_results_made_on_many_threads_at_once_stay_whole():
    # Results made on eight threads at once, some kept while many more are
    # made and dropped on the same threads, hold the numbers a lone call
    # gives, from both programs, read after all the threads have ended.
    decks = {name: text for name, _, text in example_decks()}
    tarnwick = flowpassage.read_tarnwick_deck(decks["tarnwick"])
    oxmere = flowpassage.read_oxmere_deck(decks["oxmere"])
    calls = {
        "Tarnwick": lambda: flowpassage.analyse_tarnwick(tarnwick),
        "Oxmere": lambda: flowpassage.analyse_oxmere(oxmere),
    }
    want = {name: call().area.sample_d2.tolist() for name, call in calls.items()}
    kept = []
    raised = []

    def work(seed):
        try:
            for i in range(120):
                name = "Tarnwick" if (i + seed) % 3 else "Oxmere"
                result = calls[name]()
                if i % 17 == seed:
                    kept.append((name, result))
        except BaseException as error:
            raised.append(error)

    workers = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert not raised, raised
    assert len(kept) >= 8 * 7
    for name, result in kept:
        assert result.area.sample_d2.tolist() == want[name], name
