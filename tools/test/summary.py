#!/usr/bin/env python3
"""Adds up the GoogleTest XML reports of the suites and prints one closing line."""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def main():
    passed = failed = skipped = 0
    for folder in sys.argv[1:]:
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
    line = f"tests: {passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
