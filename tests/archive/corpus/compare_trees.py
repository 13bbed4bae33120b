#!/usr/bin/env python3
"""Compares what the engine extracted from an archive with what Info-ZIP's unzip extracted from
it: the same folders and files, the same bytes, the same modification times.

    compare_trees.py ARCHIVE UNZIP_DIR ENGINE_DIR CODE_PAGE

unzip writes a name without the UTF-8 flag as its bytes; the engine reads such a name in the
ANSI code page (CODE_PAGE, as the engine printed it), so that name is expected as those bytes
read in that code page. Prints every difference; exit code 1 when there is one."""
import os
import sys
import zipfile


def engine_names(archive, code_page):
    """unzip's name of each entry -> the name the engine gives it."""
    names = {}
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            raw = info.filename.encode("utf-8") if info.flag_bits & 0x800 else info.filename.encode("cp437")
            shown = raw.decode("utf-8", "surrogateescape")
            if info.flag_bits & 0x800:
                names[shown] = shown
            else:
                names[shown] = raw.decode("cp%d" % code_page)
    return names


def tree(root):
    entries = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            entries[os.path.relpath(os.path.join(folder, d), root)] = None
        for f in files:
            path = os.path.join(folder, f)
            with open(path, "rb") as handle:
                entries[os.path.relpath(path, root)] = (handle.read(), int(os.stat(path).st_mtime))
    return entries


def main():
    archive, unzipped, extracted, code_page = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    names = engine_names(archive, code_page)

    def rename(path):
        # Folders made for the entries below them have no entry of their own.
        parts = path.split(os.sep)
        out = []
        for i in range(len(parts)):
            whole = "/".join(parts[: i + 1])
            mapped = names.get(whole) or names.get(whole + "/")
            out.append(mapped.rstrip("/").split("/")[-1] if mapped else parts[i])
        return os.sep.join(out)

    want = {rename(path): value for path, value in tree(unzipped).items()}
    got = tree(extracted)
    problems = []
    for path in sorted(set(want) | set(got)):
        if path not in got:
            problems.append("missing: " + path)
        elif path not in want:
            problems.append("not made by unzip: " + path)
        elif want[path] != got[path]:
            if want[path] is None or got[path] is None:
                problems.append("file and folder: " + path)
            elif want[path][0] != got[path][0]:
                problems.append("other bytes: " + path)
            else:
                problems.append("other time: %s (unzip %d, engine %d)" % (path, want[path][1], got[path][1]))
    for p in problems:
        print(os.path.basename(archive) + ": " + p)
    if not want:
        print(os.path.basename(archive) + ": unzip made nothing")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
