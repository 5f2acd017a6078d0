#!/usr/bin/env python3
"""Times ZEBU and kelv against a peer tool and a floor on generated inputs at
three sizes, and prints one table. Called by bench/run."""
import json
import os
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


def median_seconds(cmd, cwd, prepare=None):
    """Median wall time of RUNS runs, measured by hyperfine."""
    out = os.path.join(WORK, "hyperfine.json")
    args = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(RUNS),
            "--export-json", out, "--shell", "sh"]
    if prepare:
        args += ["--prepare", prepare]
    subprocess.run(args + [cmd], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return statistics.median(json.load(f)["results"][0]["times"])


def peak_kib(cmd, cwd):
    res = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd + " >/dev/null 2>&1"],
                         cwd=cwd, check=True, capture_output=True, text=True)
    return int(res.stderr.strip().splitlines()[-1])


def main():
    rows = []
    os.makedirs(WORK, exist_ok=True)
    asm = os.path.join(BIN, "kelv-asm")
    mill = os.path.join(ROOT, "examples", "post_interpreter", "mill.lst")
    for label, divisor in SIZES:
        # ZEBU: a 10000-message MSG section and a 2000-command VNP section.
        d = os.path.join(WORK, f"zebu-{divisor}")
        os.makedirs(d, exist_ok=True)
        sh(f"python3 {ROOT}/bench/gen_definitions.py {10000 // divisor} {2000 // divisor} "
           f"BENCH.DEF bench.po", d)
        size = os.path.getsize(os.path.join(d, "BENCH.DEF"))
        zebu = median_seconds(f"{BIN}/ZEBU BENCH.DEF /SO", d)
        msgfmt = median_seconds("msgfmt -o bench.mo bench.po", d)
        floor = median_seconds("cat BENCH.DEF >/dev/null", d)
        rows.append(("ZEBU definitions", label, size, zebu, "msgfmt", msgfmt, floor,
                     peak_kib(f"{BIN}/ZEBU BENCH.DEF /SO", d)))

        # kelv: a 1,000,000-block job run with the example mill post-processor.
        k = os.path.join(WORK, f"kelv-{divisor}")
        os.makedirs(k, exist_ok=True)
        sh(f"python3 {ROOT}/bench/gen_job.py {1000000 // divisor} . JOBB", k)
        sh(f"{asm} {mill} mill.nc9", k)
        size = os.path.getsize(os.path.join(k, "BENCH.nc2"))
        kelv = median_seconds(f"{BIN}/kelv JOBB @mill >/dev/null", k)
        awk = median_seconds(f"{AWK} -f {ROOT}/bench/nc_floor.awk BENCH.nc2 >awk.out", k)
        floor = median_seconds("wc -l BENCH.nc2 >/dev/null", k)
        rows.append(("kelv job", label, size, kelv, "awk", awk, floor,
                     peak_kib(f"{BIN}/kelv JOBB @mill", k)))

    head = ("input", "size", "bytes", "median s", "MB/s", "peer", "x peer", "x floor", "peak KiB")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for name, label, size, t, peer, pt, ft, mem in rows:
        print(f"| {name} | {label} | {size} | {t:.4f} | {size / t / 1e6:.1f} | "
              f"{peer} {pt:.4f} s | {t / pt:.2f} | {t / ft:.1f} | {mem} |")


AWK = shutil.which("gawk") or shutil.which("mawk") or "awk"

if __name__ == "__main__":
    sys.exit(main())
