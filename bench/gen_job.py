#!/usr/bin/env python3
"""Writes a kelv job for the benchmarks and the tests: NAME.job, and for each
operation a header file and a tool-path file (BENCH.txt and BENCH.nc2, then
BENCH2, BENCH3, ...) that together hold BLOCKS blocks of straight moves, arcs
across quadrants in both directions, cutter compensation, drilling cycles with
and without a dwell, and tool changes.

Each operation starts at its header's tool-change point, as a CAM system
writes it: the first straight move of a run is taken as that point and is not
output, so a first block anywhere else would leave the tool path and the NC
output one move apart. Each operation ends with a retract: a rapid to the
safe height, or in the last operation a feed move out of the cut, after which
the header's end point takes the tool away. The M30 block that ends a file
repeats the motion before it, as fields are kept from block to block, and
after an arc across quadrants that would cut a full turn.

usage: gen_job.py BLOCKS OUTDIR NAME [--operations N] [--tool-change-every N] [--seed N]
"""
import argparse
import math
import os
import random

# Height of the tool-change points and of the rapid moves between features.
SAFE_Z = 50.0


def fmt(v):
    return f"{v:.4f}".rstrip("0").rstrip(".") if v != int(v) else str(int(v))


class Generator:
    """The blocks of one run, in order; the tool and the block count carry over from
    one operation to the next."""

    def __init__(self, rng, tool_change_every):
        self.rng = rng
        self.tool_change_every = tool_change_every
        self.next_tool_change = tool_change_every
        self.written = 0
        self.tool = 1
        self.z = SAFE_Z
        self.feed = 300  # the feed in force: the header's, then the last F word

    @staticmethod
    def tool_change_point(op):
        return (10.0 * op, -10.0 * op, SAFE_Z)

    def operation(self, op, tool, count, header_feed, last):
        """Yields the blocks of operation op (from 1), whose header changes to tool, until
        count blocks are out (a feature is never cut short, so a few more may come), and
        the retract; last marks the run's last operation."""
        self.tool = tool
        self.feed = header_feed
        x, y, z = self.tool_change_point(op)
        point = f"X{fmt(x)} Y{fmt(y)} Z{fmt(z)}"
        self.z = z
        end = self.written + count
        yield f"G0 {point}"
        self.written += 1
        while self.written < end:
            if self.written >= self.next_tool_change:
                self.next_tool_change += self.tool_change_every
                self.tool = self.tool % 8 + 1
                self.z = z
                # The new tool goes to the block's point: the operation's tool-change point.
                feature = [f"T{self.tool} {point}"]
            else:
                kind = self.rng.random()
                if kind < 0.45:
                    feature = [self.move()]
                elif kind < 0.75:
                    feature = self.arc()
                elif kind < 0.85:
                    feature = self.compensation()
                else:
                    feature = self.cycle()
            yield from feature
            self.written += len(feature)
        yield "G1 Z5" if last else f"G0 Z{fmt(SAFE_Z)}"
        self.written += 1

    def move(self, rapid=None, feed=None):
        """A straight move to a new point, now and then with a new feed."""
        rng = self.rng
        kind = rng.random()
        x = round(rng.uniform(-200, 200), 3)
        y = round(rng.uniform(-150, 150), 3)
        self.z = round(rng.uniform(-10, 5), 3)
        if rapid is None:
            rapid = kind < 0.1
        if rapid:
            return f"G0 X{fmt(x)} Y{fmt(y)} Z{fmt(self.z)}"
        if feed is None and kind < 0.25:
            feed = rng.choice((150, 300, 600))
        word = ""
        if feed is not None:
            word = f" F{feed}"
            self.feed = feed
        return f"G1 X{fmt(x)} Y{fmt(y)} Z{fmt(self.z)}{word}"

    def arc(self):
        """A feed move to the start of an arc, then the arc: Q is the start quadrant
        and E counts on from Q in the arc's direction (above 4, or below 1, when the
        arc passes the 0-degree point), one step for each quadrant point passed."""
        rng = self.rng
        cx = round(rng.uniform(-100, 100), 3)
        cy = round(rng.uniform(-100, 100), 3)
        r = round(rng.uniform(2, 40), 3)
        q0 = rng.randint(1, 4)
        steps = rng.randint(0, 3)
        if rng.random() < 0.5:
            g, q1 = 3, q0 + steps
            a0 = math.radians((q0 - 1) * 90 + 30)
            a1 = math.radians((q1 - 1) * 90 + 60)
        else:
            g, q1 = 2, q0 - steps
            a0 = math.radians((q0 - 1) * 90 + 60)
            a1 = math.radians((q1 - 1) * 90 + 30)
        sx, sy = cx + r * math.cos(a0), cy + r * math.sin(a0)
        ex, ey = cx + r * math.cos(a1), cy + r * math.sin(a1)
        z = fmt(self.z)
        return [f"G1 X{sx:.4f} Y{sy:.4f} Z{z}",
                f"G{g} X{ex:.4f} Y{ey:.4f} Z{z} I{fmt(cx)} J{fmt(cy)} K{z} "
                f"R{fmt(r)} Q{q0} E{q1}"]

    def compensation(self):
        """Cutter compensation on, a straight lead-in, moves and arcs, compensation off
        (a control takes no drilling cycle while compensation is on)."""
        out = [self.rng.choice(("G41", "G42")), self.move(rapid=False)]
        for _ in range(self.rng.randint(1, 3)):
            if self.rng.random() < 0.5:
                out.extend(self.arc())
            else:
                out.append(self.move(rapid=False))
        out.append("G40")
        return out

    def cycle(self):
        """A row of holes, drilled (G81) or drilled with a dwell at the bottom (G82 with
        P), then G80. The cycle's F is the feed from then on, so the feed move after the
        row asks for the feed from before it again."""
        rng = self.rng
        holes = rng.randint(3, 8)
        x0 = round(rng.uniform(-150, 100), 2)
        y0 = round(rng.uniform(-100, 100), 2)
        if rng.random() < 0.3:
            code, depth, first = "G82", -8, f" P{rng.randint(1, 2)} F80"
        else:
            code, depth, first = "G81", -12, " P0 F120"
        out = [f"{code} X{fmt(x0)} Y{fmt(y0)} Z{depth} R2{first}"]
        for h in range(1, holes):
            out.append(f"{code} X{fmt(round(x0 + 10 * h, 2))} Y{fmt(y0)} Z{depth} R2")
        out.append("G80")
        out.append(self.move(rapid=False, feed=self.feed))
        return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("blocks", type=int)
    parser.add_argument("outdir")
    parser.add_argument("name")
    parser.add_argument("--operations", type=int, default=1,
                        help="tool-path files, each with its header and tool (default 1)")
    parser.add_argument("--tool-change-every", type=int, default=50000,
                        help="blocks between the tool changes inside the files (default 50000)")
    parser.add_argument("--seed", type=int, default=42,
                        help="seed of the random blocks (default 42)")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    rng = random.Random(args.seed)
    gen = Generator(rng, args.tool_change_every)
    names = ["BENCH"] + [f"BENCH{op}" for op in range(2, args.operations + 1)]
    with open(os.path.join(args.outdir, args.name + ".job"), "w") as job:
        job.write("1\nBENCH MILL METRIC ABS 0\n0 0 0\nNONE NONE\n")
        for op, name in enumerate(names, 1):
            job.write(f"{name}.nc2 benchmark tool path {op}\n")
    per_operation = max(args.blocks // args.operations, 1)
    for op, name in enumerate(names, 1):
        tool = (op - 1) % 8 + 1
        x, y, z = gen.tool_change_point(op)
        with open(os.path.join(args.outdir, name + ".txt"), "w") as header:
            header.write(f"0 0 {fmt(SAFE_Z)}\nc {fmt(x)} {fmt(y)} {fmt(z)} {tool}\n"
                         f"s {1200 * op} 300\nn OP{op}\n")
            if op == len(names):
                header.write(f"e 0 0 {fmt(SAFE_Z + 50)}\n")  # the end point, after the run
        with open(os.path.join(args.outdir, name + ".nc2"), "w", newline="\r\n") as path:
            lines = []
            for block in gen.operation(op, tool, per_operation, 300, op == len(names)):
                lines.append(block)
                if len(lines) == 10000:
                    path.write("\n".join(lines) + "\n")
                    lines.clear()
            if lines:
                path.write("\n".join(lines) + "\n")
            path.write("M30\n")


if __name__ == "__main__":
    main()
