#!/usr/bin/python3
"""Runs the service's Python suites and writes one JUnit report (the summary of make test counts
its cases).
  junit.py REPORT.xml [PATTERN]"""
import os
import sys
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


class Recorder(unittest.TextTestResult):
    def __init__(self, *a, **k):
        super().__init__(*a, **k)
        self.cases = []

    def startTest(self, test):
        self._t = time.monotonic()
        super().startTest(test)

    def _add(self, test, kind, text=""):
        self.cases.append((test, kind, text, time.monotonic() - self._t))

    def addSuccess(self, test):
        super().addSuccess(test)
        self._add(test, "ok")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._add(test, "failure", self._exc_info_to_string(err, test))

    def addError(self, test, err):
        super().addError(test, err)
        self._add(test, "error", self._exc_info_to_string(err, test))

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._add(test, "skipped", reason)

    def addSubTest(self, test, sub, err):
        super().addSubTest(test, sub, err)
        if err is not None:
            self._add(sub, "failure", self._exc_info_to_string(err, test))


def main():
    report = sys.argv[1]
    pattern = sys.argv[2] if len(sys.argv) > 2 else "test_*.py"
    sys.path[:0] = [HERE, os.path.dirname(HERE)]
    suite = unittest.defaultTestLoader.discover(HERE, pattern=pattern, top_level_dir=HERE)
    result = unittest.TextTestRunner(resultclass=Recorder, verbosity=2, stream=sys.stdout).run(suite)
    root = ET.Element("testsuites")
    ts = ET.SubElement(root, "testsuite", name="reports", tests=str(len(result.cases)),
                       failures=str(sum(1 for c in result.cases if c[1] in ("failure", "error"))))
    for test, kind, text, seconds in result.cases:
        ident = test.id().split(".")
        case = ET.SubElement(ts, "testcase", classname=".".join(ident[:-1]), name=ident[-1], time="%.3f" % seconds)
        if kind in ("failure", "error"):
            ET.SubElement(case, "failure", message=kind).text = text
        elif kind == "skipped":
            ET.SubElement(case, "skipped", message=text)
    os.makedirs(os.path.dirname(os.path.abspath(report)), exist_ok=True)
    ET.ElementTree(root).write(report, encoding="utf-8", xml_declaration=True)
    return 0 if result.wasSuccessful() and result.testsRun else 1


if __name__ == "__main__":
    sys.exit(main())
