#!/usr/bin/env python3
"""kelv with the example mill post against least-work-kelv (bench/least_work_kelv.cpp), which
writes the same NC file in plain C++: on generated jobs of several seeds and shapes, and on a
tool path of edge values (rounding ties, values at the fixed-point formatter's limits, long
mantissas, a minus before a zero, blocks the reader must join or split). The NC files must be
the same bytes and the summary lines the same text; bench/run relies on it for its ratios."""
import argparse
import os
import shutil
import subprocess
import sys

# (name, gen_job.py arguments): the block kinds in several mixes and orders.
GENERATED = (
    ("seed 1", ["3000", "--seed", "1"]),
    ("three operations", ["2000", "--seed", "2", "--operations", "3"]),
    ("tool changes inside the files", ["2000", "--seed", "3", "--tool-change-every", "150"]),
    ("many short operations", ["600", "--seed", "4", "--operations", "12",
                               "--tool-change-every", "20"]),
)

# A tool path the generator does not write, with the job and header of a one-block job.
EDGE_BLOCKS = [
    "G0 X10 Y-10 Z50",
    "G1 X0.0625 Y-0.0625 Z0.0005 F0",             # ties at three decimals, F below toler min
    "G1 X-0.0004 Y-0.0005 Z-0.0006 F150.5",       # "-0.000" loses its minus
    "G1 X2.0005 Y1.0005 Z-2.0005 F2.5",           # binary values beside the tie; F ties to even
    "g1 x1e-7 y123456789.12345 z-99999999999999.5 f3.5",  # lower case; "1e-7" is X1, E-7
    "G1 X1234567890.1234567 Y0.1234567890123456789 Z1.5-2 F600",  # long mantissas, "1.5-2"
    "G1 X123456789012345.678 Y-0 Z-0.0",          # at and above 1e14
    "N10 G01 X-.5 Y.5 Z00.25",                    # an ignored letter, leading zeros
    "",
    "",
    "G3 X-.5 Y.5 Z00.25 I0.0625 J-0.0625 K0.25 R0.5 Q1 E7",  # more than a full turn
    "G2 X5 Y5 Z0 I3 J3 K0 R2.0005 Q4 E-2",
    "G41", "G41", "G1 X6 Y6", "G40", "G1 X6 Y6",  # the exit move on the point reached
    "G81 X1 Y1 Z-3 R2 P0 F120", "G81 X2 Y1 Z-3 R2", "G81 X2 Y3 Z-3 R5",  # a new R plane
    "G80", "G80", "G4 P1.5",
    "G1 X7 Y7 Z7 M5", "M8",
    "G83 X1 Y1 Z-3 R2 P0.0625 F100", "G80",
    "T3 X1 Y2 Z3",
    "G1 X0 Y0 Z0 M30",                            # the last block, without a line end
]


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, check=True, capture_output=True, text=True).stdout


def compare(args, name, work, make_job):
    d = os.path.join(args.work, name.replace(" ", "_"))
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    make_job(d)
    run([args.kelv_asm, args.listing, "mill.nc9"], d)
    kelv = [line for line in run([args.kelv, "JOBB", "@mill"], d).splitlines()
            if line.startswith("Cycle time")]
    least = run([args.least_work, "JOBB", "least-work.nc2"], d).splitlines()
    with open(os.path.join(d, "JOBB.nc2"), "rb") as f:
        ours = f.read()
    with open(os.path.join(d, "least-work.nc2"), "rb") as f:
        theirs = f.read()
    problems = []
    if ours != theirs:
        at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b),
                  min(len(ours), len(theirs)))
        line = ours[:at].count(b"\n") + 1
        problems.append(f"NC files differ from byte {at + 1} (line {line}): kelv "
                        f"{ours[at:at + 40]!r}, least-work {theirs[at:at + 40]!r}")
    if len(ours) < 100:
        problems.append(f"kelv wrote only {len(ours)} bytes")
    if kelv != least:
        problems.append(f"summary lines differ: kelv {kelv}, least-work {least}")
    for problem in problems:
        print(f"FAIL {name}: {problem}")
    return not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--kelv", "--kelv-asm", "--least-work", "--listing", "--gen-job", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for name in ("kelv", "kelv_asm", "least_work", "listing", "gen_job", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    ok = True
    for name, gen_args in GENERATED:
        ok &= compare(args, name, args.work, lambda d, gen_args=gen_args: run(
            [sys.executable, args.gen_job] + gen_args[:1] + [".", "JOBB"] + gen_args[1:], d))

    def edge_job(d):
        run([sys.executable, args.gen_job, "1", ".", "JOBB"], d)
        with open(os.path.join(d, "BENCH.nc2"), "wb") as f:
            f.write("\r\n".join(EDGE_BLOCKS).encode())

    ok &= compare(args, "edge values", args.work, edge_job)
    print("all the same" if ok else "differences found")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
