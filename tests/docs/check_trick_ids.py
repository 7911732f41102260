#!/usr/bin/env python3
"""check_trick_ids.py - every speed-trick id the source cites names a row of bench/TRICKS.md or bench/HISTORY.md.

Usage: check_trick_ids.py SOURCE_DIR. Reads the id column of the kept
tricks' tables (bench/TRICKS.md) and of the table of tricks tried and not
kept (bench/HISTORY.md), and fails when an id is given twice, when a trick
is both kept and not kept, when a comment cites "(bench/TRICKS.md: ...)"
or "(bench/HISTORY.md: ...)" with an id its file lacks, or when a step of
the history names an id neither file has.
"""
import os
import re
import sys

ID = re.compile(r"\b[CPDN]\d\d\b")
ROW = re.compile(r"^\| ([CPDN]\d\d) \|", re.M)
CITATION = re.compile(r"bench/(TRICKS|HISTORY)\.md: ([^)]*)\)")
SOURCE_DIRS = ["services", "sorter", "platform", "companion", "tests", "bench", "cmake", "examples", ".ci"]
SOURCE_FILES = ["CMakeLists.txt"]


def rows(text):
    ids = ROW.findall(text)
    seen, twice = set(), set()
    for i in ids:
        (twice if i in seen else seen).add(i)
    return seen, twice


def sources(root):
    for name in SOURCE_FILES:
        yield os.path.join(root, name)
    for folder in SOURCE_DIRS:
        for top, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if not d.startswith("build")]
            for name in files:
                if not name.endswith(".md"):
                    yield os.path.join(top, name)


def main():
    root = sys.argv[1]
    with open(os.path.join(root, "bench", "TRICKS.md"), encoding="utf-8") as f:
        kept, kept_twice = rows(f.read())
    with open(os.path.join(root, "bench", "HISTORY.md"), encoding="utf-8") as f:
        history = f.read()
    dropped, dropped_twice = rows(history)
    failures = [f"bench/TRICKS.md: {i} is given to two rows" for i in sorted(kept_twice)]
    failures += [f"bench/HISTORY.md: {i} is given to two rows" for i in sorted(dropped_twice)]
    failures += [f"{i} is both kept (TRICKS.md) and not kept (HISTORY.md)" for i in sorted(kept & dropped)]
    # The steps of each round name the ids of their tricks in a column of their own.
    for line in history.splitlines():
        if line.startswith("| ") and not ROW.match(line):
            for cell in line.split("|")[2:3]:
                for i in ID.findall(cell):
                    if i not in kept | dropped:
                        failures.append(f"bench/HISTORY.md: a step names {i}, which no table holds: {line}")
    cited = 0
    for path in sources(root):
        if os.path.samefile(path, __file__):
            continue
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        for number, line in enumerate(text.splitlines(), 1):
            for table, ids in CITATION.findall(line):
                known = kept if table == "TRICKS" else dropped
                for i in ID.findall(ids) or [ids]:
                    cited += 1
                    if i not in known:
                        failures.append(f"{os.path.relpath(path, root)}:{number}: cites {i}, "
                                        f"which bench/{table}.md does not hold")
    for failure in failures:
        print("check_trick_ids:", failure, file=sys.stderr)
    print(f"check_trick_ids: {len(kept)} kept, {len(dropped)} not kept, {cited} citations"
          + (", all resolve" if not failures else f", {len(failures)} faults"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
