#!/usr/bin/env python3
"""Names each test that a ctest run skipped, with the reason it printed.

ctest's own summary names a skipped test but not why; its JUnit file keeps
what the test printed.  python3 skipped_tests.py JUNIT_FILE
"""
import sys
import xml.etree.ElementTree as ET


def reason(case):
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        # GoogleTest: "file.cpp:381: Skipped" and the message on the next line.
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1].strip()
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    skipped = case.find("skipped")
    return skipped.get("message", "") if skipped is not None else ""


def main():
    try:
        cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ET.ParseError) as error:
        print(f"no test results to read skipped tests from: {error}")
        return
    skipped = [(c.get("name"), reason(c)) for c in cases if c.get("status") == "notrun"]
    if skipped:
        print(f"{len(skipped)} tests skipped:")
        for name, why in skipped:
            print(f"  {name}: {why or 'no reason printed'}")


if __name__ == "__main__":
    main()
