#!/usr/bin/env python3
"""Adds up the GoogleTest XML reports of the suites and prints one closing line."""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def main():
    args = sys.argv[1:]
    suite_errors = []
    if args[:1] == ["--suite-errors"]:
        suite_errors = [name for name in args[1].split(",") if name]
        args = args[2:]
    passed = failed = skipped = 0
    for folder in args:
        for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
            try:
                root = ET.parse(path).getroot()
            except ET.ParseError:
                print(f"summary: unreadable report {path}")
                failed += 1
                continue
            for case in root.iter("testcase"):
                if case.find("failure") is not None or case.find("error") is not None:
                    failed += 1
                elif case.get("result") == "skipped" or case.find("skipped") is not None:
                    skipped += 1
                else:
                    passed += 1
    # Suites that ended with an error while their reports show no failing case count as one
    # failure each, so the closing line never reads "0 failed" for a run that failed.
    if suite_errors and not failed:
        failed = len(suite_errors)
    line = f"tests: {passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    if suite_errors:
        line += f" (with {len(suite_errors)} suite error{'s' if len(suite_errors) > 1 else ''}: {', '.join(suite_errors)})"
    print(line)
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
