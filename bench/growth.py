#!/usr/bin/env python3
"""Counts the instructions ZEBU runs (valgrind --tool=callgrind) on the three inputs of
bench/gen_growth.py at two sizes, N and 10 N, and prints the counts, their ratio and the
sha1 of the file written (to compare two builds byte for byte).

usage: growth.py BINDIR [boxes[=N]] [texts[=N]] [keys[=N]]
  (the inputs named, or all three; N defaults to 1000)
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = {"boxes": 1000, "texts": 1000, "keys": 1000}
OUTPUT = {"boxes": "GROWTH.MNU", "texts": "GROWTH.MNU", "keys": "GROWTH.TAB"}


def instructions(zebu, kind, count, folder):
    subprocess.run([sys.executable, os.path.join(HERE, "gen_growth.py"), kind, str(count),
                    os.path.join(folder, "GROWTH.DEF")], check=True)
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          zebu, "GROWTH.DEF", "/SO"], cwd=folder,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f"{kind} {count}: ZEBU ended with status {run.returncode}")
    found = re.search(r"Collected : (\d+)", run.stderr)
    with open(os.path.join(folder, OUTPUT[kind]), "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    return int(found.group(1)), digest


def main():
    zebu = os.path.join(os.path.abspath(sys.argv[1]), "ZEBU")
    sizes = {}
    for argument in sys.argv[2:]:
        kind, _, count = argument.partition("=")
        sizes[kind] = int(count or SIZES[kind])
    sizes = sizes or dict(SIZES)
    print(f"{'input':6} {'N':>6} {'instructions at N':>18} {'at 10 N':>16} {'ratio':>6}  sha1 at N / 10 N")
    for kind, count in sizes.items():
        with tempfile.TemporaryDirectory() as folder:
            small, small_digest = instructions(zebu, kind, count, folder)
            large, large_digest = instructions(zebu, kind, 10 * count, folder)
        print(f"{kind:6} {count:6} {small:18,} {large:16,} {large / small:6.2f}  "
              f"{small_digest[:12]} / {large_digest[:12]}")


if __name__ == "__main__":
    main()
