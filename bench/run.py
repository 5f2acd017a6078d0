#!/usr/bin/env python3
"""Times ZEBU and kelv against a peer tool, a least-work program and a floor on
generated inputs at three sizes, and prints one table. Called by bench/run.

The least-work programs (bench/least_work_zebu.cpp, bench/least_work_kelv.cpp)
do only what each job cannot avoid and write the same bytes: least-work-zebu
BENCH.MSG and BENCH.VNP as ZEBU, least-work-kelv the NC file (and the summary
line) of kelv with the mill post; both are checked here, and a difference
stops the run.

Beside the wall-clock medians, every program's instructions on the same
inputs are counted with valgrind --tool=callgrind, at every size; a run that
would take over a minute under valgrind (the awk peer on the full kelv job) is
counted on the 1/10 input only, and its cell says so."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build-bench", "bin")
WORK = os.path.join(ROOT, "build-bench", "work")
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
SIZES = (("1/100", 100), ("1/10", 10), ("full", 1))


def sh(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, shell=True, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def median_seconds(cmd, cwd):
    """Median wall time of RUNS runs, measured by hyperfine."""
    out = os.path.join(WORK, "hyperfine.json")
    args = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(RUNS),
            "--export-json", out, "--shell", "sh"]
    subprocess.run(args + [cmd], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return statistics.median(json.load(f)["results"][0]["times"])


def peak_kib(argv, cwd):
    """Peak resident memory of the program itself (run without a shell around it)."""
    res = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(res.stderr.strip().splitlines()[-1])


def system_calls(argv, cwd):
    """System calls of one run (strace -c -f): the total and the counts of the named calls."""
    out = os.path.join(WORK, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", out] + argv, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(out) as f:
        for line in f:
            fields = line.split()
            # "% time seconds usecs/call calls [errors] syscall", and a "total" line
            if len(fields) >= 5 and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    return counts


def instructions(argv, cwd, stdout=None):
    """Instructions of one run of the program itself (no shell) under callgrind."""
    out = open(os.path.join(cwd, stdout), "wb") if stdout else subprocess.DEVNULL
    try:
        res = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                             + argv, cwd=cwd, check=True, stdout=out, stderr=subprocess.PIPE,
                             text=True)
    finally:
        if stdout:
            out.close()
    found = re.search(r"Collected : (\d+)", res.stderr)
    if not found:
        raise RuntimeError(f"no instruction count from valgrind for {argv}:\n{res.stderr[-500:]}")
    return int(found.group(1))


def same_bytes(a, b):
    if not os.path.exists(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def zebu_rows(label, divisor):
    """ZEBU on a 10000-message MSG section and a 2000-command VNP section, against msgfmt."""
    d = os.path.join(WORK, f"zebu-{divisor}")
    os.makedirs(d, exist_ok=True)
    sh(f"python3 {ROOT}/bench/gen_definitions.py {10000 // divisor} {2000 // divisor} "
       "BENCH.DEF bench.po", d)
    size = os.path.getsize(os.path.join(d, "BENCH.DEF"))
    zebu = median_seconds(f"{BIN}/ZEBU BENCH.DEF /SO >/dev/null", d)
    msgfmt = median_seconds("msgfmt -o bench.mo bench.po", d)
    os.makedirs(os.path.join(d, "least-work"), exist_ok=True)
    least = median_seconds(f"{BIN}/least-work-zebu BENCH.DEF least-work", d)
    floor = median_seconds("cat BENCH.DEF >/dev/null", d)
    # A run that stopped early would time nothing useful, and a least-work program that
    # writes other bytes than ZEBU would not be a floor of ZEBU's job.
    for name in ("BENCH.MSG", "BENCH.VNP"):
        ours = os.path.join(d, name)
        if not os.path.exists(ours):
            raise RuntimeError(f"ZEBU wrote no {name} in {d}")
        if not same_bytes(ours, os.path.join(d, "least-work", name)):
            raise RuntimeError(f"least-work-zebu wrote another {name} than ZEBU in {d}")
    ICOUNTS.append(("ZEBU definitions", label,
                    instructions([f"{BIN}/ZEBU", "BENCH.DEF", "/SO"], d),
                    "msgfmt", instructions(["msgfmt", "-o", "bench.mo", "bench.po"], d), label,
                    instructions([f"{BIN}/least-work-zebu", "BENCH.DEF", "least-work"], d),
                    instructions(["cat", "BENCH.DEF"], d)))
    if shutil.which("strace"):
        calls = system_calls([f"{BIN}/ZEBU", "BENCH.DEF", "/SO"], d)
        NOTES.append(f"ZEBU system calls, {label}: {calls.get('total', 0)} "
                     f"({calls.get('pwrite64', 0)} pwrite64, {calls.get('pread64', 0)} pread64)")
    return ("ZEBU definitions", label, size, zebu, "msgfmt", msgfmt, least, floor,
            peak_kib([f"{BIN}/ZEBU", "BENCH.DEF", "/SO"], d))


def kelv_rows(label, divisor, listing):
    """kelv on a 1,000,000-block job with the example mill post-processor, against awk."""
    k = os.path.join(WORK, f"kelv-{divisor}")
    os.makedirs(k, exist_ok=True)
    sh(f"python3 {ROOT}/bench/gen_job.py {1000000 // divisor} . JOBB", k)
    sh(f"{BIN}/kelv-asm {listing} mill.nc9", k)
    size = os.path.getsize(os.path.join(k, "BENCH.nc2"))
    # kelv must finish the run ("Done"); a run that stops early would time nothing useful.
    check = subprocess.run([f"{BIN}/kelv", "JOBB", "@mill"], cwd=k, capture_output=True,
                           text=True)
    if check.returncode != 0 or not check.stdout.endswith("Done\n"):
        raise RuntimeError(f"kelv JOBB @mill failed in {k}: exit {check.returncode}\n"
                           f"{check.stdout[-500:]}{check.stderr[-500:]}")
    if os.path.getsize(os.path.join(k, "JOBB.nc2")) < 1000000 // divisor:
        raise RuntimeError(f"kelv wrote less than a byte a block in {k}")
    kelv = median_seconds(f"{BIN}/kelv JOBB @mill >/dev/null", k)
    awk = median_seconds(f"{AWK} -f {ROOT}/bench/nc_floor.awk BENCH.nc2 >awk.out", k)
    least = median_seconds(f"{BIN}/least-work-kelv JOBB least-work.nc2 >least-work.sum", k)
    floor = median_seconds("wc -l BENCH.nc2 >/dev/null", k)
    # The least-work program must write kelv's NC file byte for byte, and its summary line.
    if not same_bytes(os.path.join(k, "JOBB.nc2"), os.path.join(k, "least-work.nc2")):
        cmp = subprocess.run(["cmp", "JOBB.nc2", "least-work.nc2"], cwd=k, capture_output=True,
                             text=True)
        raise RuntimeError(f"least-work-kelv wrote another NC file than kelv in {k}: "
                           f"{cmp.stdout.strip()}")
    summary = [line for line in check.stdout.splitlines() if line.startswith("Cycle time")]
    with open(os.path.join(k, "least-work.sum")) as f:
        if summary != f.read().splitlines():
            raise RuntimeError(f"least-work-kelv's summary line is not kelv's in {k}")
    awk_argv = [AWK, "-f", f"{ROOT}/bench/nc_floor.awk", "BENCH.nc2"]
    if divisor == 1:
        # Over a minute under valgrind at the full size: the count of the 1/10 input stands.
        awk_count, awk_size = ICOUNTS[-1][4], ICOUNTS[-1][5]
    else:
        awk_count, awk_size = instructions(awk_argv, k, stdout="awk.out"), label
    ICOUNTS.append(("kelv job", label, instructions([f"{BIN}/kelv", "JOBB", "@mill"], k),
                    os.path.basename(AWK), awk_count, awk_size,
                    instructions([f"{BIN}/least-work-kelv", "JOBB", "least-work.nc2"], k,
                                 stdout="least-work.sum"),
                    instructions(["wc", "-l", "BENCH.nc2"], k)))
    return ("kelv job", label, size, kelv, os.path.basename(AWK), awk, least, floor,
            peak_kib([f"{BIN}/kelv", "JOBB", "@mill"], k))


def main():
    rows = []
    os.makedirs(WORK, exist_ok=True)
    # The post-processor program of the kelv rows; BENCH_KELV_LISTING picks another one.
    listing = os.environ.get("BENCH_KELV_LISTING",
                             os.path.join(ROOT, "examples", "post_interpreter", "mill.lst"))
    for label, divisor in SIZES:
        rows.append(zebu_rows(label, divisor))
    if os.path.exists(listing):
        for label, divisor in SIZES:
            rows.append(kelv_rows(label, divisor, listing))
    else:
        NOTES.append(f"kelv rows left out: {listing} does not exist")

    head = ("input", "size", "bytes", "median s", "MB/s", "peer (median)", "peer / ours",
            "least-work (median)", "ours / least-work", "ours / floor", "peak KiB")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for name, label, size, t, peer, pt, lt, ft, mem in rows:
        print(f"| {name} | {label} | {size} | {t:.4f} | {size / t / 1e6:.1f} | "
              f"{peer} {pt:.4f} s | {pt / t:.2f} | {lt:.4f} s | {t / lt:.2f} | {t / ft:.1f} | "
              f"{mem} |")
    print()
    head = ("input", "size", "instructions", "peer", "peer / ours", "least-work",
            "ours / least-work", "floor", "ours / floor")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for name, label, ours, peer, peer_count, peer_size, least, floor in ICOUNTS:
        if peer_size == label:
            peer_cell, peer_ratio = f"{peer} {peer_count:,}", f"{peer_count / ours:.2f}"
        else:
            peer_cell, peer_ratio = f"{peer} {peer_count:,} (the {peer_size} input)", "-"
        print(f"| {name} | {label} | {ours:,} | {peer_cell} | {peer_ratio} | {least:,} | "
              f"{ours / least:.2f} | {floor:,} | {ours / floor:.1f} |")
    for note in NOTES:
        print(note)


NOTES = []
# Instruction counts, one tuple a row: input, size, ours, peer name, peer, the size the peer was
# counted at, least-work, floor.
ICOUNTS = []
AWK = shutil.which("gawk") or shutil.which("mawk") or "awk"

if __name__ == "__main__":
    sys.exit(main())
