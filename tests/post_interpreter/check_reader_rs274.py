#!/usr/bin/env python3
"""kelv-check's G-code reader against rs274.

Runs `kelv-check --cycle-retract higher --motions FILE` (rs274 returns a G98 cycle to the
higher of the start level and R) on NC programs and compares the motions it finds with the
canonical moves rs274 prints for the same file: every straight move, arc and dwell in order,
with its end point, centre, direction and plane, and the feed rate, spindle, tool, tool
length offset and cutter compensation it runs under. The programs: the example job's and a
generated job's NC output (kelv with the mill post), and hand-made files with every word the
reader knows (HANDMADE).

usage: check_reader_rs274.py --kelv KELV --kelv-asm KELV_ASM --kelv-check KELV_CHECK
                             --listing MILL.lst --example-dir DIR --gen-job GEN_JOB.py --work DIR
Exit status 0 when every file agrees, 1 on a difference, 77 when rs274 is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rs274_compare import CANON, run_rs274, tool_length_inch  # noqa: E402

SKIP = 77
TOL = 1e-3  # rs274 prints four decimals, the dump four
MM_PER_INCH = 25.4

# Hand-made programs: every word and mode of the dialect; (name, text).
HANDMADE = [
    ("words", """%
O0001 (EVERY WORD)
N10 G90 G21 G17 G40 G49 G80
N20 T3 M6
N30 S1200 M3
N40 G0 X10. Y10.
N50 G43 H3 Z20.
N60 G1 Z-1. F250 (A COMMENT)
N70 G2 X20. Y20. I10. J0.
N80 G3 X30. Y10. R10.
N90 G2 X20. Y0. R-10. F300
N100 G1 X10. Y0.
N110 G91 G1 X5. Y5.
N120 G90 G0 Z10.
N130 G18 G2 X25. Z0. I10. K0.
N140 G3 X40. Z10. R10.
N150 G19 G2 Y15. Z10. J5. K-5.
N160 G17 G0 Z20.
N170 G41 D3 G1 X50. Y50. F400
N180 G3 X60. Y60. I0. J10.
N190 G40 G1 X70. Y60.
N200 G0 Z15.
N210 G4 P0.25
N220 M4 S900
N230 G98 G81 X10. Y10. Z-5. R2. F100
N240 X20.
N250 G99 G82 X30. Y10. Z-6. R1. P0.5
N260 Y20.
N265 G80
N268 G0 Z15.
N270 G98 G83 X40. Y20. Z-7. R2. Q1.5 F120
N280 G85 X50. Y20. Z-4. R2. F90
N290 G89 X60. Y20. Z-4. R2. P0.2
N300 G80
N310 M5
N320 G0 Z30.
N330 T4 M6
N340 G43 H4 Z40.
N350 S2000 M3
N360 G1 X0. Y0. Z5. F500
N370 G49 G0 Z50.
N380 G91 G28 Z0.
N390 G28 X0. Y0.
N400 G90
N410 M30
%
"""),
    ("inches", """%
N10 G90 G20 G17 G40 G49 G80
N20 T2 M6
N30 S3000 M3
N40 G0 X1. Y1.
N50 G43 H2 Z2.
N60 G1 Z-0.1 F20.
N70 G2 X2. Y2. I1. J0.
N80 G98 G83 X3. Y3. Z-0.5 R0.1 Q0.2 F10.
N90 G80
N100 M30
%
"""),
]


def rs274_motions(rs274, directory, name):
    """rs274's motions: (kind, values, state) in order; with the refusals it printed."""
    run, canon = run_rs274(rs274, directory, name)
    refusals = [line for line in (run.stdout + run.stderr).replace("executing", "\n").splitlines()
                if line.strip()]
    state = dict(feed=0.0, speed=0.0, spindle="off", tlo=0.0, comp=40, tool=0, units="mm",
                 plane="XY")
    selected = 0
    out = []
    with open(canon) as f:
        text = f.read().replace("executing", "")
    for line in text.splitlines():
        m = CANON.match(line)
        if not m:
            continue
        _, what, args = m.groups()
        nums = [float(v) for v in re.findall(r"-?\d+\.\d+|-?\d+", args)]
        if what in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            out.append(("TRAVERSE" if what == "STRAIGHT_TRAVERSE" else "FEED", nums[:3], dict(state)))
        elif what == "ARC_FEED":
            a, b, c1, c2, rot, axis = nums[:6]
            plane = state["plane"]
            if plane == "XY":
                end, centre = (a, b, axis), (c1, c2, None)
            elif plane == "XZ":
                end, centre = (b, axis, a), (c2, None, c1)
            else:
                end, centre = (axis, a, b), (None, c1, c2)
            out.append(("ARC", list(end) + [centre, int(rot), plane], dict(state)))
        elif what == "DWELL":
            out.append(("DWELL", [nums[0]], dict(state)))
        elif what == "SET_FEED_RATE":
            state["feed"] = nums[0]
        elif what == "SET_SPINDLE_SPEED":
            state["speed"] = nums[1]
        elif what == "START_SPINDLE_CLOCKWISE":
            state["spindle"] = "cw"
        elif what == "START_SPINDLE_COUNTERCLOCKWISE":
            state["spindle"] = "ccw"
        elif what == "STOP_SPINDLE_TURNING":
            state["spindle"] = "off"
        elif what == "USE_TOOL_LENGTH_OFFSET":
            state["tlo"] = nums[2]
        elif what == "SELECT_TOOL":
            selected = int(nums[0])
        elif what == "CHANGE_TOOL":
            state["tool"] = selected
            out.append(("TOOL", [selected], dict(state)))
        elif what == "USE_LENGTH_UNITS":
            state["units"] = "mm" if "MM" in args else "inch"
        elif what == "SELECT_PLANE":
            state["plane"] = args.replace("CANON_PLANE_", "")
        elif what == "COMMENT" and "cutter radius compensation" in args:
            state["comp"] = 41 if "on left" in args else 42 if "on right" in args else 40
    return out, refusals


def reader_motions(kelv_check, directory, name):
    run = subprocess.run([kelv_check, "--cycle-retract", "higher", "--motions", name],
                         cwd=directory, capture_output=True, text=True)
    out = []
    errors = []
    plane = "XY"
    for line in run.stdout.splitlines():
        fields = line.split()
        if len(fields) < 2 or not fields[0].isdigit():
            if line not in ("END",):
                errors.append(line)
            continue
        what = fields[1]
        state_fields = fields[-7:]
        state = dict(feed=float(state_fields[0][1:]), speed=float(state_fields[1][1:]),
                     spindle=state_fields[2], tool=int(state_fields[3][1:]),
                     h=int(state_fields[4][1:]), comp=int(state_fields[5][1:]),
                     units=state_fields[6])
        values = fields[2:-7]
        if what == "ARC":
            end = [float(v) for v in values[:3]]
            centre = [float(v) for v in values[3:6]]
            plane = values[7]
            out.append(("ARC", end + [centre, int(values[6]), plane], state))
        elif what == "TOOL":
            out.append((what, [int(values[0])], state))
        else:
            out.append((what, [float(v) for v in values], state))
    return out, errors, run.returncode


def moving(motions):
    """Without the straight moves that go nowhere (a cycle's moves to where the tool is)."""
    pos = (0.0, 0.0, 0.0)
    kept = []
    for m in motions:
        if m[0] in ("TRAVERSE", "FEED"):
            end = tuple(m[1][:3])
            if all(abs(a - b) <= 1e-6 for a, b in zip(end, pos)):
                continue
            pos = end
        elif m[0] == "ARC":
            pos = tuple(m[1][:3])
        kept.append(m)
    return kept


def differences(ours, theirs):
    """The first few differences of the two motion lists."""
    found = []
    if len(ours) != len(theirs):
        found.append(f"{len(ours)} motions read, rs274 makes {len(theirs)}")
    for n, (a, b) in enumerate(zip(ours, theirs)):
        why = []
        if a[0] != b[0]:
            why.append(f"{a[0]} where rs274 has {b[0]}")
        elif a[0] in ("TRAVERSE", "FEED", "ARC"):
            # G28's home is the machine's: in rs274's program coordinates Z lies at minus the
            # tool length offset there; the reader, which knows no tool lengths, takes Z 0.
            home = a[0] == "TRAVERSE" and abs(a[1][2]) < 1e-9 and \
                abs(a[1][2] - b[2]["tlo"] - b[1][2]) <= TOL
            if any(abs(p - q) > TOL for p, q in zip(a[1][:2], b[1][:2])) or \
                    (abs(a[1][2] - b[1][2]) > TOL and not home):
                why.append(f"end {a[1][:3]}, rs274 {b[1][:3]}")
            if a[0] == "ARC":
                for p, q in zip(a[1][3], b[1][3]):
                    if q is not None and abs(p - q) > TOL:
                        why.append(f"centre {a[1][3]}, rs274 {b[1][3]}")
                        break
                if a[1][4] != b[1][4] or a[1][5] != b[1][5]:
                    why.append(f"turn {a[1][4]} in {a[1][5]}, rs274 {b[1][4]} in {b[1][5]}")
        elif abs(a[1][0] - b[1][0]) > TOL:
            why.append(f"{a[0]} {a[1][0]}, rs274 {b[1][0]}")
        sa, sb = a[2], b[2]
        tlo = tool_length_inch(sa["h"]) * (MM_PER_INCH if sa["units"] == "mm" else 1.0) \
            if sa["h"] else 0.0
        if a[0] != "TOOL":
            for key in ("feed", "speed"):
                if abs(sa[key] - sb[key]) > TOL:
                    why.append(f"{key} {sa[key]:g}, rs274 {sb[key]:g}")
            for key in ("spindle", "tool", "comp", "units"):
                if sa[key] != sb[key]:
                    why.append(f"{key} {sa[key]}, rs274 {sb[key]}")
            if abs(tlo - sb["tlo"]) > TOL:
                why.append(f"length offset {tlo:.4f} (H{sa['h']}), rs274 {sb['tlo']:.4f}")
        if why:
            found.append(f"motion {n + 1} ({a[0]}): " + "; ".join(why))
        if len(found) >= 5:
            break
    return found


def compare_file(args, rs274, directory, name):
    theirs, refusals = rs274_motions(rs274, directory, name)
    ours, errors, status = reader_motions(args.kelv_check, directory, name)
    problems = []
    if refusals:
        problems.append("rs274 refuses: " + " | ".join(refusals[:4]))
    if errors or status != 0:
        problems.append(f"the reader refuses (status {status}): " + " | ".join(errors[:4]))
    ours, theirs = moving(ours), moving(theirs)
    problems += differences(ours, theirs)
    kinds = sorted({m[0] for m in ours})
    print(f"== {name}: {len(ours)} motions, rs274 {len(theirs)} ({', '.join(kinds)})")
    for p in problems:
        print("   MISMATCH " + p)
    return not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--kelv", "--kelv-asm", "--kelv-check", "--listing", "--example-dir",
                   "--gen-job", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    rs274 = shutil.which("rs274")
    if rs274 is None:
        print("SKIPPED: rs274 is not installed (Debian package linuxcnc-uspace)")
        return SKIP
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    example = os.path.join(work, "example")
    generated = os.path.join(work, "generated")
    os.makedirs(example)
    for name in os.listdir(args.example_dir):
        if name.endswith((".job", ".txt", ".nc2")):
            shutil.copy(os.path.join(args.example_dir, name), example)
    subprocess.run([sys.executable, args.gen_job, "3000", generated, "GEN", "--operations", "3",
                    "--tool-change-every", "400"], check=True)
    ok = True
    for directory, job in ((example, "MILL"), (generated, "GEN")):
        subprocess.run([args.kelv_asm, args.listing, os.path.join(directory, "mill.nc9")],
                       check=True)
        subprocess.run([args.kelv, job, "@mill"], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL)
        ok = compare_file(args, rs274, directory, job + ".nc2") and ok
    for name, text in HANDMADE:
        with open(os.path.join(work, name + ".nc"), "w") as f:
            f.write(text)
        ok = compare_file(args, rs274, work, name + ".nc") and ok
    print("agree" if ok else "DIFFERENCES FOUND")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
