#!/usr/bin/env python3
"""kelv-check on the example job with the mill post as it is (no difference, exit 0) and
with faults planted in a copy of mill.lst (FAULTS): each must give its difference and exit 1.
Each difference must be reported against the tool-path file and block the NC line came from.
Some faults are planted in small jobs (CASES): dwells, tapping and boring cycles, and a
header with a program offset, an approach and moves in one step.

usage: check_faults.py --kelv-asm KELV_ASM --kelv-check KELV_CHECK --listing MILL.lst
                       --example-dir DIR --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

# (what, text in mill.lst, its replacement, the job, the tool-path block the difference is
# reported against ("FILE:LINE: NC "), what the difference line holds)
FAULTS = [
    ("a dropped G0", '    prt_string " G0"\nmove_plain_g:', '    nop0\nmove_plain_g:', "MILL",
     "POCKET.nc2:10: NC N170 Z5.0", "a feed move to"),
    ("G2 and G3 swapped", '    prt_string " G"\n    push_v7\n    prt_no',
     '    prt_string " G"\n    int_short 5\n    push_v7\n    -\n    prt_no', "MILL",
     "POCKET.nc2:6: NC N130 G2", "arc turns clockwise (G2), the tool path's counter-clockwise (G3)"),
    ("a wrong arc centre", '    push_v9\n    get_local 15\n    -\n    prt_no',
     '    push_v9\n    get_local 15\n    -\n    real 1\n    +\n    prt_no', "MILL",
     "POCKET.nc2:6: NC N130 G3 X70.0 Y20.0 I1.0", "arc centre at (61.0, 20.0), the tool path's at "
     "(60.0, 20.0)"),
    # F written only once after a tool change: the pocket's F600 is not followed.
    ("a stale F", '    push_v6\n    get_local 14\n    <>\n    if move_plain_end\n    prt_string " F"',
     '    get_local 14\n    int_short -1\n    =\n    if move_plain_end\n    prt_string " F"', "MILL",
     "POCKET.nc2:5: NC N120 X60.0", "feed 200.0 in force, the tool path asks for 600.0"),
    ("a lost cycle dwell", '    prt_string " P"\n    push_v31\n    call num ', '    nop0\n    nop0 ',
     "DWELL", "PATH.nc2:5: NC N120 G98 G82", "dwell 0.0 s at the bottom, the tool path's 0.5 s"),
    # The refused line too is named by the block it came from.
    ("a G82 without P", '    prt_string " P"\n    push_v31\n    call num ', '    nop0\n    nop0 ',
     "DWELL", "PATH.nc2:5: NC N120 G98 G82", "P word missing with G82"),
    ("a lost G4 dwell", '    prt_string " G4 P"\n    push_v31\n    call num\n    call end_line',
     '    nop0', "DWELL", "PATH.nc2:3: NC ", "where the tool path dwells 0.25 s"),
    ("a G4 dwell in milliseconds", '    prt_string " G4 P"\n    push_v31\n    call num',
     '    prt_string " G4 P"\n    push_v31\n    real 1000\n    *\n    call num', "DWELL",
     "PATH.nc2:3: NC N110 G4 P250.0", "dwell 250.0 s, the tool path's 0.25 s"),
    ("a missing tool change", '    prt_string " T"\n    push_v27\n    call num_int\n'
     '    prt_string " M6"', '    push_v27\n    store_local 20', "MILL",
     "POCKET.nc2:3: NC N100 G1 Z-2.0", "tool 0 in the spindle, the tool path has 1"),
    # Every cycle written as G81: the tap is drilled.
    ("a tap drilled", '    prt_string " G98 G"\n    push_v28\n    call num_int',
     '    prt_string " G98 G81"', "CYCLES", "HOLES.nc2:3: NC N110 G98 G81",
     "G81 hole, the tool path's G84"),
    # The header's approach: the step over the target at the approach height fed, not rapid.
    ("an approach fed", '    get_local 39                ; right after a clearance move: '
     'positioning at that height\n    if move_plain_cycle', '    zero\n    if move_plain_cycle',
     "HEADER", "SHIFT.nc2:2: NC N100 G1 X120.0 Y70.0", "the approach over (120.0, 70.0, 20.0) is "
     "not made as rapids"),
]

HEADER = "0 0 100\nc 10 10 50 1\ns 3000 300\nz 50\nn OP1\n"

# Small jobs: (job name, {file: text}); tool-path files are written with CR LF.
CASES = [
    ("DWELL", {
        "DWELL.job": "1 DWELL VMC MM ABS 0 0.0 0.0 0.0 NONE NONE\nPATH.nc2 a dwell\n",
        "PATH.txt": HEADER,
        "PATH.nc2": "G0 X10 Y10 Z50\nG0 X20 Y20 Z5\nG4 P0.25\nG80\n"
                    "G82 X20 Y20 Z-5 R2 P0.5 F80\nG80\nG0 Z50\nM30\n",
    }),
    # Tapping, back boring (R below the part) and boring with manual retract.
    ("CYCLES", {
        "CYCLES.job": "1 CYCLES VMC MM ABS 0 0.0 0.0 0.0 NONE NONE\nHOLES.nc2 cycles\n",
        "HOLES.txt": HEADER,
        "HOLES.nc2": "G0 X10 Y10 Z50\nG0 X20 Y20 Z5\nG84 X20 Y20 Z-8 R3 F150\nG84 X30 Y20\n"
                     "G80\nG0 Z5\nG87 X40 Y20 Z-2 R-12 F60\nG80\nG0 Z5\n"
                     "G88 X50 Y20 Z-6 R2 P0.3 F70\nG80\nG0 Z50\nM30\n",
    }),
    # A program offset, an approach at 20 and the moves in one step (mode 10000).
    ("HEADER", {
        "HEADER.job": "1 HEADER VMC MM ABS 0 0.0 0.0 0.0 NONE NONE\nSHIFT.nc2 header records\n",
        "SHIFT.txt": "0 0 100\nc 10 10 50 1\ns 3000 300\nz 50\nx 100 50 0\nr 0 0 20\n"
                     "p 10000\nn OP1\n",
        "SHIFT.nc2": "G0 X10 Y10 Z50\nG1 X20 Y20 Z5 F300\nG1 Z-2 F200\nG1 X40 Y30 Z-3\n"
                     "G3 X30 Y20 I40 J20 K-3 R10 Q1 E2\nG0 Z50\nM30\n",
    }),
]


def run(args, work, listing, job):
    subprocess.run([args.kelv_asm, listing, os.path.join(work, "mill.nc9")], check=True)
    done = subprocess.run([args.kelv_check, job, "@mill"], cwd=work, capture_output=True,
                          text=True)
    return done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--kelv-asm", "--kelv-check", "--listing", "--example-dir", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in os.listdir(args.example_dir):
        if name.endswith((".job", ".txt", ".nc2")):
            shutil.copy(os.path.join(args.example_dir, name), work)
    for _, files in CASES:
        for name, text in files.items():
            with open(os.path.join(work, name), "w",
                      newline="\r\n" if name.endswith("nc2") else None) as f:
                f.write(text)
    with open(args.listing) as f:
        good = f.read()
    ok = True
    for job in ["MILL"] + [name for name, _ in CASES]:
        status, out = run(args, work, args.listing, job)
        last = out.strip().splitlines()[-1]
        print(f"== {job} with mill.lst as it is: exit {status}: {last}")
        if status != 0 or not last.endswith(" 0 differ"):
            print(out)
            ok = False
    for what, old, new, job, block, expected in FAULTS:
        if good.count(old) != 1:
            print(f"MISMATCH {what}: the text to change is not once in mill.lst")
            ok = False
            continue
        bad = os.path.join(work, "bad.lst")
        with open(bad, "w") as f:
            f.write(good.replace(old, new))
        status, out = run(args, work, bad, job)
        lines = out.strip().splitlines()
        found = [line for line in lines if line.startswith(block) and expected in line]
        print(f"== {what}: exit {status}: {found[0] if found else lines[-1]}")
        if status != 1 or not found or " 0 differ" in lines[-1]:
            print(f"   MISMATCH expected exit 1 and a line {block}...{expected}")
            print("\n".join("   | " + line for line in lines[-8:]))
            ok = False
    print("agree" if ok else "DIFFERENCES FOUND")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
