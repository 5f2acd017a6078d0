#!/usr/bin/env python3
"""kelv-check on the example job with the mill post as it is (no difference, exit 0) and
with faults planted in a copy of mill.lst (FAULTS): each must give its difference and exit 1.
The dwell fault is planted in a job with a G82 dwell (CASE_DWELL).

usage: check_faults.py --kelv-asm KELV_ASM --kelv-check KELV_CHECK --listing MILL.lst
                       --example-dir DIR --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

# (what, text in mill.lst, its replacement, the job, what the difference line holds)
FAULTS = [
    ("a dropped G0", '    prt_string " G0"\nmove_plain_g:', '    nop0\nmove_plain_g:', "MILL",
     "a feed move to"),
    ("G2 and G3 swapped", '    prt_string " G"\n    push_v7\n    prt_no',
     '    prt_string " G"\n    int_short 5\n    push_v7\n    -\n    prt_no', "MILL",
     "arc turns clockwise (G2), the tool path's counter-clockwise (G3)"),
    ("a wrong arc centre", '    push_v9\n    get_local 15\n    -\n    prt_no',
     '    push_v9\n    get_local 15\n    -\n    real 1\n    +\n    prt_no', "MILL",
     "arc radius at its end differs from that at its start"),
    ("a stale F", '    prt_string " F"\n    zero                        ; integer format\n    using\n'
     '    push_v6\n    prt_no\n    push_v6\n    store_local 14\nmove_plain_end:',
     '    nop0\nmove_plain_end:', "MILL",
     "feed 0.0 in force, the tool path asks for 200.0"),
    ("a lost dwell", '    prt_string " P"\n    push_v31\n    call num ', '    nop0\n    nop0 ',
     "DWELL", "P word missing with G82"),
    ("a missing tool change", '    prt_string " T"\n    push_v27\n    call num_int\n'
     '    prt_string " M6"', '    push_v27\n    store_local 20', "MILL", "tool 0 in the spindle, "
     "the tool path has 1"),
]

CASE_DWELL = {
    "DWELL.job": "1 DWELL VMC MM ABS 0 0.0 0.0 0.0 NONE NONE\nPATH.nc2 a dwell\n",
    "PATH.txt": "0 0 100\nc 10 10 50 1\ns 3000 300\nz 50\nn OP1\n",
    "PATH.nc2": "G0 X10 Y10 Z50\nG0 X20 Y20 Z5\nG82 X20 Y20 Z-5 R2 P0.5 F80\nG80\nG0 Z50\nM30\n",
}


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
    for name, text in CASE_DWELL.items():
        with open(os.path.join(work, name), "w", newline="\r\n" if name.endswith("nc2") else None) as f:
            f.write(text)
    with open(args.listing) as f:
        good = f.read()
    ok = True
    for job in ("MILL", "DWELL"):
        status, out = run(args, work, args.listing, job)
        last = out.strip().splitlines()[-1]
        print(f"== {job} with mill.lst as it is: exit {status}: {last}")
        if status != 0 or not last.endswith(" 0 differ"):
            print(out)
            ok = False
    for what, old, new, job, expected in FAULTS:
        if good.count(old) != 1:
            print(f"MISMATCH {what}: the text to change is not once in mill.lst")
            ok = False
            continue
        bad = os.path.join(work, "bad.lst")
        with open(bad, "w") as f:
            f.write(good.replace(old, new))
        status, out = run(args, work, bad, job)
        lines = out.strip().splitlines()
        found = [line for line in lines if expected in line]
        print(f"== {what}: exit {status}: {found[0] if found else lines[-1]}")
        if status != 1 or not found or " 0 differ" in lines[-1]:
            print("   MISMATCH expected exit 1 and a line holding: " + expected)
            print("\n".join("   | " + line for line in lines[-8:]))
            ok = False
    print("agree" if ok else "DIFFERENCES FOUND")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
