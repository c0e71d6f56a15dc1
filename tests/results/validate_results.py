#!/usr/bin/env python3
"""Runs both programs with --json and --json=full on the example decks and on
decks that end with a deck error or an analysis error, and checks each
results file: it matches the JSON Schema, its status and message lines are
the run's, single-precision values are written as the shortest text that
reads back to the same float and double-precision values as the shortest
that reads back to the same double, and the mean and standard deviation are
the values the report prints."""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys

import jsonschema

DECKS = {"Tarnwick": "InputForTarnwickflow.dat", "Oxmere": "InputForOxmereflow.dat"}
RESULTS = {"Tarnwick": "Results_Tarnwickflow.json", "Oxmere": "Results_Oxmereflow.json"}
REPORTS = {"Tarnwick": "Area_A_overR_Tarnwickflow.dat", "Oxmere": "Area_A_overR_Oxmereflow.dat"}
COMPLETE = {"Tarnwick": 0, "Oxmere": 1}

# A complete run that prints the spline's own line: the A/R curve's last
# station is at 365, so the Area curve is valued there, beyond its own.
BEYOND_360 = ("last station beyond 360\nb\nc\n3\n0 1\n180 2\n360 3\nAoverR\n3\n0 1\n180 2\n365 3\n"
              "Area_factor\n1\nRatio_factor\n1\nTT_position\n300\n")
SPLINE_LINE = " Error:- cubic_spline: x_value out of range returned by locate function "

# Decks that end with an error: the first count missing (a deck error) and,
# per program, one the analysis stops on.
CUT_DECK = "three\ntitle\nlines\n"
ANALYSIS_ERRORS = {
    # Thetas that do not increase: the spline's fit fails.
    "Tarnwick": "bad thetas\nb\nc\n3\n0 1\n200 2\n100 3\nAoverR\n2\n0 1\n360 1\n"
                "Area_factor\n1\nRatio_factor\n1\nTT_position\n360\n",
    # A TT section position beyond 360.
    "Oxmere": "far TT\nb\nc\n2\n1 2 3\nA/R values\n2\n1 2 3\nArea deviation factor\n1\n"
              "A/R deviation factor\n1\nTT section position\n400\n",
}


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def shortest_single(x):
    """The shortest decimal text that reads back to the float x."""
    for digits in range(1, 10):
        text = f"{x:.{digits}g}"
        if single(float(text)) == x:
            return text
    raise AssertionError(x)


def significant(text):
    mantissa = text.lower().split("e")[0].lstrip("-").replace(".", "").lstrip("0").rstrip("0")
    return max(len(mantissa), 1)


class Checker:
    def __init__(self):
        self.faults = []

    def fail(self, where, what):
        self.faults.append(f"{where}: {what}")

    def number(self, where, text, held_single):
        """text as written for a value held in single (or double) precision."""
        if text is None:
            return
        value = float(text)
        if held_single:
            # The float the text reads back to, and the shortest text of it.
            shortest = shortest_single(single(value))
            if significant(text) != significant(shortest) or single(float(shortest)) != single(value):
                self.fail(where, f"{text} is not the shortest text of its float ({shortest})")
        elif float(repr(value)) != value or significant(text) != significant(repr(value)):
            self.fail(where, f"{text} is not the shortest text of the double ({value!r})")


def report_value(report, header):
    at = report.index(header) + len(header)
    return report[at:].split("\n", 1)[0]


def check_run(program, binary, folder, args, schema, checker):
    done = subprocess.run([binary, *args, folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    where = f"{program} {' '.join(args)} {os.path.basename(folder)}"
    path = os.path.join(folder, RESULTS[program])
    if not os.path.isfile(path):
        checker.fail(where, "no results file")
        return
    with open(path, encoding="utf-8") as f:
        text = f.read()
    document = json.loads(text)
    try:
        jsonschema.validate(document, schema)
    except jsonschema.ValidationError as error:
        checker.fail(where, f"schema: {error.message} at {list(error.absolute_path)}")
        return
    status = done.returncode
    if document["exit_status"] != status:
        checker.fail(where, f"exit status {document['exit_status']}, the run's {status}")
    if (document["status"] == "complete") != (status == COMPLETE[program]):
        checker.fail(where, f"status {document['status']} for exit status {status}")
    # A folder's messages are led by its name on standard output.
    lines = [line for line in done.stdout.decode().split("\n") if line.strip()]
    if lines and lines[0] == folder + ":":
        lines = lines[1:]
    if document["messages"] != lines:
        checker.fail(where, f"messages {document['messages']} against standard output {lines}")
    # A complete run's every message is one it printed all the same; a
    # failed run has no warnings.
    expected_warnings = list(dict.fromkeys(lines)) if document["status"] == "complete" else []
    if document["warnings"] != expected_warnings:
        checker.fail(where, f"warnings {document['warnings']} for the messages {lines}")
    if os.path.basename(folder) == "beyond-360" and document["warnings"] != [SPLINE_LINE]:
        checker.fail(where, f"warnings {document['warnings']}, not the spline's line")
    if document["status"] != "complete":
        return

    # Numbers as written: keep their text.
    raw = json.loads(text, parse_float=lambda t: t, parse_int=lambda t: t)
    points_single = program == "Tarnwick"
    for name in ("q1", "q2"):
        checker.number(f"{where} {name}", raw[name], points_single)
    report = open(os.path.join(folder, REPORTS[program]), encoding="utf-8").read()
    headers = {"Tarnwick": {"area": ("\nMean:\n", "\nStandard Deviation:\n"),
                            "ratio": ("\nMean of A_overR:\n", "\nStandard Deviation of A_overR:\n")},
               "Oxmere": {"area": ("\nMean:\n", "\nStandard Deviation:\n")}}
    for curve in ("area", "ratio"):
        c = raw["curves"][curve]
        for name in ("factor", "mean", "std_dev"):
            checker.number(f"{where} {curve}.{name}", c[name], True)
        for name in ("lower", "upper"):
            checker.number(f"{where} {curve}.band.{name}", c["band"][name], True)
        for k, t in enumerate(c["unusual"]["d2"]):
            checker.number(f"{where} {curve}.unusual.d2[{k}]", t, True)
        for k, t in enumerate(c["control"]["value"]):
            checker.number(f"{where} {curve}.control.value[{k}]", t, points_single)
        for k, t in enumerate(c["unusual"]["value"]):
            checker.number(f"{where} {curve}.unusual.value[{k}]", t, points_single)
        if "samples" in c:
            for k, t in enumerate(c["samples"]["d2"][:50]):
                checker.number(f"{where} {curve}.samples.d2[{k}]", t, True)
        elif "full" in " ".join(args):
            checker.fail(where, f"--json=full without the samples of {curve}")
        # The statistics the report prints are the ones held.
        if curve in headers[program]:
            mean_header, std_header = headers[program][curve]
            for name, header in (("mean", mean_header), ("std_dev", std_header)):
                shown = report_value(report, header)
                if f"{float(c[name]):.6f}" != shown:
                    checker.fail(where, f"{curve}.{name} {c[name]} but the report shows {shown}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwick", required=True)
    parser.add_argument("--oxmere", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()
    with open(options.schema, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    shutil.rmtree(options.scratch, ignore_errors=True)
    checker = Checker()
    binaries = {"Tarnwick": options.tarnwick, "Oxmere": options.oxmere}
    for program, binary in binaries.items():
        decks = {}
        for example in sorted(os.listdir(options.examples)):
            path = os.path.join(options.examples, example, DECKS[program])
            if os.path.isfile(path):
                decks[example] = open(path, "rb").read()
        decks["deck-error"] = CUT_DECK.encode()
        decks["analysis-error"] = ANALYSIS_ERRORS[program].encode()
        if program == "Tarnwick":
            decks["beyond-360"] = BEYOND_360.encode()
        for args in (["--json"], ["--json=full"]):
            for name, deck in decks.items():
                folder = os.path.join(options.scratch, program, args[0].strip("-").replace("=", "-"), name)
                os.makedirs(folder)
                with open(os.path.join(folder, DECKS[program]), "wb") as f:
                    f.write(deck)
                check_run(program, binary, folder, args, schema, checker)
    for fault in checker.faults:
        print(fault)
    print(f"{len(checker.faults)} faults")
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
