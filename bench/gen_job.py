#!/usr/bin/env python3
"""Writes a kelv job for the benchmarks: NAME.job, the header file BENCH.txt and
the tool-path file BENCH.nc2 with BLOCKS blocks of straight moves, arcs across
quadrants, drilling cycles and tool changes.

usage: gen_job.py BLOCKS OUTDIR NAME
"""
import math
import os
import random
import sys


def fmt(v):
    return f"{v:.4f}".rstrip("0").rstrip(".") if v != int(v) else str(int(v))


def blocks(rng, count):
    tool = 1
    x = y = 0.0
    z = 5.0
    written = 0
    next_tool_change = 50000
    while written < count:
        kind = rng.random()
        if written >= next_tool_change:
            next_tool_change += 50000
            tool = tool % 8 + 1
            yield f"T{tool} X0 Y0 Z50"
            written += 1
        elif kind < 0.55:
            x = round(rng.uniform(-200, 200), 3)
            y = round(rng.uniform(-150, 150), 3)
            z = round(rng.uniform(-10, 5), 3)
            g = "G0" if kind < 0.1 else "G1"
            feed = f" F{rng.choice((150, 300, 600))}" if kind < 0.15 else ""
            yield f"{g} X{fmt(x)} Y{fmt(y)} Z{fmt(z)}{feed}"
            written += 1
        elif kind < 0.85:
            # Counter-clockwise arc from quadrant q0 to q1 around (cx, cy).
            cx = round(rng.uniform(-100, 100), 3)
            cy = round(rng.uniform(-100, 100), 3)
            r = round(rng.uniform(2, 40), 3)
            q0 = rng.randint(1, 4)
            q1 = rng.randint(q0, min(q0 + 3, 4))
            a0 = math.radians((q0 - 1) * 90 + 30)
            a1 = math.radians((q1 - 1) * 90 + 60)
            sx, sy = cx + r * math.cos(a0), cy + r * math.sin(a0)
            ex, ey = cx + r * math.cos(a1), cy + r * math.sin(a1)
            yield f"G1 X{sx:.4f} Y{sy:.4f} Z{fmt(z)}"
            yield (f"G3 X{ex:.4f} Y{ey:.4f} Z{fmt(z)} I{fmt(cx)} J{fmt(cy)} K{fmt(z)} "
                   f"R{fmt(r)} Q{q0} E{q1}")
            x, y = ex, ey
            written += 2
        else:
            # A drilling cycle over a row of holes.
            holes = rng.randint(3, 8)
            x0 = round(rng.uniform(-150, 100), 2)
            y0 = round(rng.uniform(-100, 100), 2)
            yield f"G81 X{fmt(x0)} Y{fmt(y0)} Z-12 R2 P0 F120"
            for h in range(1, holes):
                yield f"G81 X{fmt(round(x0 + 10 * h, 2))} Y{fmt(y0)} Z-12 R2"
            yield "G80"
            written += holes + 1


def main():
    count, outdir, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(42)
    with open(os.path.join(outdir, name + ".job"), "w") as job:
        job.write("1\nBENCH MILL METRIC ABS 0\n0 0 0\nNONE NONE\n")
        job.write("BENCH.nc2 benchmark tool path\n")
    with open(os.path.join(outdir, "BENCH.txt"), "w") as header:
        header.write("0 0 50\nc 0 0 50 1\ns 1200 300\nn OP1\n")
    with open(os.path.join(outdir, "BENCH.nc2"), "w", newline="\r\n") as path:
        lines = []
        for n, block in enumerate(blocks(rng, count)):
            lines.append(block)
            if len(lines) == 10000:
                path.write("\n".join(lines) + "\n")
                lines.clear()
            if n + 1 >= count:
                break
        if lines:
            path.write("\n".join(lines) + "\n")
        path.write("M30\n")


if __name__ == "__main__":
    main()
