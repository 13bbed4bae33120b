#!/usr/bin/env python3
"""The figures of bench/install/run.sh: the installation's stages from the log of its summary, the
medians of the parts run alone, the waits the dialog is told to make and the ratio, and the
resident memory of Quenlo.exe's Wine process during the installation.
    report.py PARTS.txt PACKAGE INSTALL.json MEMORY.txt [INSTALL.json MEMORY.txt ...]
One installation of the median ratio stands for the run (its stages and memory are printed); every
installation's ratio and peak are printed too."""
import datetime
import json
import math
import os
import re
import statistics
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# The log lines that open and close each stage (the first line holding the text).
MARKS = {
    "download": "InitiateDownloadThread: Setup to download",
    "event3": "Reporting event: 3,",
    "bundle": "About to Unzip (Bundle.zip)",
    "bundle_done": "OnUnzipComplete() - Bundle.zip",
    "bin": "About to Unzip (bin.zip",
    "bin_done": "OnUnzipComplete() - bin.zip",
    "media": "About to Unzip Media.zip",
    "media_started": "Extraction to MEDIA folder has started",
    "media_done": "Extraction to MEDIA folder has finished",
    "event8": "Reporting event: 8,",
}


def constant(path, name):
    """A timer period of the dialog, in seconds, as the code defines it."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        found = re.search(r"\b%s\s*=\s*(\d+)" % name, f.read())
    if not found:
        sys.exit("no %s in %s" % (name, path))
    return int(found.group(1)) / 1000


def stamp(line):
    """The log line's time (local time, as Wine writes it) as seconds since the epoch."""
    found = re.match(r"\[(\d\d)\.(\d\d)\.(\d{4})\]\[(\d\d):(\d\d):(\d\d)\.(\d{3})\]", line)
    if not found:
        return None
    d, mo, y, h, mi, s, ms = (int(g) for g in found.groups())
    return time.mktime(datetime.datetime(y, mo, d, h, mi, s).timetuple()) + ms / 1000


def marks(log):
    times = {}
    stamped = [(stamp(line), line) for line in log]
    stamped = [(t, line) for t, line in stamped if t is not None]
    for key, text in MARKS.items():
        at = next((i for i, (_, line) in enumerate(stamped) if text in line), None)
        if at is None:
            sys.exit("the installation's log has no line with %r" % text)
        times[key] = stamped[at][0]
        if key == "media_done":  # the finishing ticks run until the next line (the registry step)
            times["finished"] = stamped[at + 1][0]
    # A tail with a package key: the program archive waits for the manifest and its own hash,
    # the media's extractor for the hashes of the media archive and of itself, made meanwhile;
    # each wait ends with this line of its step.
    for key, step in (("checked", "OnExtractBinBundle"), ("media_checked", "OnExtractMediaBundle")):
        at = next((t for t, line in stamped if step in line and "files this step uses match its manifest" in line), None)
        if at is not None:
            times[key] = at
    return times


def check_cost(t):
    """The time the installation waits for the package check: before the program archive, and
    before the media's extractor (from the program archive's end)."""
    return t["checked"] - t["bundle_done"], t.get("media_checked", t["bin_done"]) - t["bin_done"]


def read_parts(parts_path):
    runs = {}
    with open(parts_path, encoding="utf-8") as f:
        for line in f:
            name, seconds = line.split()
            runs.setdefault(name, []).append(float(seconds))
    return runs


def read_memory(memory_path):
    samples = []
    with open(memory_path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            # A read racing the process's end may miss a field: the peak then counts as the resident set.
            if len(fields) >= 2:
                samples.append((float(fields[0]), int(fields[1]), int(fields[2] if len(fields) > 2 else fields[1])))
    return samples


class Installation:
    """One installation's stages from its log, its waits and its ratios against the parts alone."""

    def __init__(self, summary_path, memory_path, alone):
        with open(summary_path, encoding="utf-8") as f:
            self.t = t = marks(json.load(f)["log"])
        after_download = constant("src/installer/dialog_messages.h", "kAfterDownloadDelayMs")
        self.poll = poll = constant("src/installer/install_unpack.cpp", "kMediaPollMs")
        finalize = constant("src/installer/install_unpack.cpp", "kFinalizeMs")
        self.memory = read_memory(memory_path)
        self.seconds = t["event8"] - t["download"]
        poll_ticks = round((t["media_done"] - t["media_started"]) / poll)
        finish_ticks = round((t["finished"] - t["media_done"]) / finalize)
        self.poll_name = "media poll (%d ticks of %.0f ms, less 7za.exe alone)" % (poll_ticks, poll * 1000)
        self.waits = {
            # The dialog waits for timer 12 or the page's completed navigation, whichever comes first.
            "timer 12 (%.0f ms, or the navigation)" % (after_download * 1000): min(t["bundle"] - t["event3"], after_download),
            # The 1 s poll sees 7za.exe end only at a tick: the ticks seen, less 7za.exe's own time.
            self.poll_name: max(0.0, poll_ticks * poll - alone["media"]),
            "finishing ticks (%d of %.0f ms)" % (finish_ticks, finalize * 1000): finish_ticks * finalize,
        }
        self.parts = sum(alone[name] for name in ("download", "bundle", "bin", "media"))
        self.wait = sum(self.waits.values())
        self.ratio = self.seconds / (self.parts + self.wait)
        # The same with the poll's ticks that 7za.exe's time alone needs: a 7za.exe slower in the
        # installation than alone, past a tick, counts as overhead here.
        self.strict_ticks = math.ceil(alone["media"] / poll)
        strict = self.wait - self.waits[self.poll_name] + max(0.0, self.strict_ticks * poll - alone["media"])
        self.strict_ratio = self.seconds / (self.parts + strict)


def print_stages(one, alone, runs):
    t = one.t
    print("installation stages, from the log (seconds):")
    stages = [
        ("download (to event 3)", t["event3"] - t["download"], alone["download"]),
        ("event 3 to the bundle's extraction", t["bundle"] - t["event3"], None),
        ("bundle.zip", t["bundle_done"] - t["bundle"], alone["bundle"]),
        *([("package check: manifest, sizes, bin.zip's SHA-256", check_cost(t)[0], None)] if "checked" in t else []),
        ("bin.zip", t["bin_done"] - t["bin"], alone["bin"]),
        *([("package check: waiting for media.zip, 7za.exe", check_cost(t)[1], None)] if "checked" in t else []),
        ("7za.exe started (its signature checked)", t["media_started"] - t["media"], None),
        ("media.zip by 7za.exe, seen by the poll", t["media_done"] - t["media_started"], alone["media"]),
        ("finishing ticks", t["finished"] - t["media_done"], None),
        ("registry, cached copy, shortcuts to event 8", t["event8"] - t["finished"], None),
    ]
    print("  %-46s %10s %10s" % ("stage", "installed", "alone"))
    for name, seconds, single in stages:
        print("  %-46s %10.3f %10s" % (name, seconds, "" if single is None else "%.3f" % single))
    print("  %-46s %10.3f" % ("gaps between the stages", one.seconds - sum(s for _, s, _ in stages)))
    if "checked" in t:
        waited = sum(check_cost(t))
        print("the package check: %.3f s, %.2f %% of the installation (goal: at most 3 %%)" % (
            waited, 100 * waited / one.seconds))
    print("parts alone (median of %d rounds): %s" % (len(runs["download"]), ", ".join(
        "%s %.3f" % (name, alone[name]) for name in ("download", "bundle", "bin", "media"))))
    if "download_message_only" in alone:
        print("the download alone with its progress to a message-only window: %.3f (the ratio below with it: %.3f)" % (
            alone["download_message_only"],
            one.seconds / (one.parts - alone["download"] + alone["download_message_only"] + one.wait)))
    print("waits the dialog is told to make:")
    for name, seconds in one.waits.items():
        print("  %-52s %7.3f" % (name, seconds))


def print_memory(one, installations):
    samples, t = one.memory, one.t
    if not samples:
        print("no memory samples of Quenlo.exe")
        return
    print()
    print("Quenlo.exe's Wine process (VmRSS, VmHWM of /proc/PID/status, %d samples):" % len(samples))
    phases = [("before the download", samples[0][0], t["download"]), ("download", t["download"], t["event3"]),
              ("bundle.zip and bin.zip", t["event3"], t["bin_done"]), ("media.zip", t["bin_done"], t["media_done"]),
              ("finishing to event 8", t["media_done"], t["event8"]), ("after event 8", t["event8"], samples[-1][0] + 1)]
    for name, start, end in phases:
        rss = [s[1] for s in samples if start <= s[0] < end]
        if rss:
            print("  %-26s resident %6.1f to %6.1f MiB" % (name, min(rss) / 1024, max(rss) / 1024))
    peaks = [max(s[2] for s in i.memory) / 1024 for i in installations if i.memory]
    print("  peak working set (VmHWM): %.1f MiB, the highest of %d installations: %s   (goal: flat, under 40 MiB)" % (
        max(peaks), len(peaks), ", ".join("%.1f" % p for p in peaks)))


def main():
    parts_path, package = sys.argv[1:3]
    pairs = sys.argv[3:]
    if not pairs or len(pairs) % 2:
        sys.exit("usage: report.py PARTS.txt PACKAGE INSTALL.json MEMORY.txt [INSTALL.json MEMORY.txt ...]")
    runs = read_parts(parts_path)
    alone = {name: statistics.median(v) for name, v in runs.items()}
    installations = [Installation(pairs[i], pairs[i + 1], alone) for i in range(0, len(pairs), 2)]
    # The installation of the median ratio stands for the run; each one's ratio is printed too.
    one = sorted(installations, key=lambda i: i.ratio)[len(installations) // 2]

    print("package: %s (%.1f MiB)" % (package, os.path.getsize(package) / 1048576))
    print("%d installations, ratios %s; the one of the median ratio below" % (
        len(installations), ", ".join("%.3f" % i.ratio for i in installations)))
    print_stages(one, alone, runs)
    print()
    print("installation (download start to event 8): %8.3f s" % one.seconds)
    print("sum of the parts alone:                   %8.3f s" % one.parts)
    print("sum of the waits:                         %8.3f s" % one.wait)
    print("installation / (parts + waits):           %8.3f   (goal <= 1.05; median of %d installations)" % (
        one.ratio, len(installations)))
    print("%-42s %8.3f   (%d ticks)" % ("the same, the poll at 7za.exe's ticks alone:",
                                         statistics.median(i.strict_ratio for i in installations), one.strict_ticks))
    print_memory(one, installations)


if __name__ == "__main__":
    main()
