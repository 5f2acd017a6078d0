#!/usr/bin/env python3
"""Shows the entries of a help file made by ZEBU's HELP section by following its chains.

The help topics from the header, then every command entry with its modifier entries and their
data entries; each with its offset in the file and its text block. A field read past the end
of the file reads as 0; a chain that loops or leaves the file stops. The shell script show-help
and show-help.cmd beside this file run it.

usage: show_help.py FILE.HLP
"""

import sys

RULES = ["DEFAULT", "EXACT", "ANY", "ALL", "NONE"]


class HelpFile:
    def __init__(self, data):
        self.data = data
        self.steps = 0  # entries followed so far, over all chains

    def byte(self, k):
        return self.data[k] if 0 <= k < len(self.data) else 0

    def i16(self, k):
        v = self.byte(k) + 256 * self.byte(k + 1)
        return v - 65536 if v >= 32768 else v

    def i32(self, k):
        v = self.byte(k) + 256 * (self.byte(k + 1) + 256 * (self.byte(k + 2) + 256 * self.byte(k + 3)))
        return v - 4294967296 if v >= 2147483648 else v

    def numbers(self, k, count):
        """The numbers of a list of `count` 16-bit fields at k, each after a blank."""
        return "".join(f" {self.i16(k + 2 * i)}" for i in range(count))

    def text(self, k, indent):
        """The text block at k: each line up to its CR, the block up to the byte 26."""
        out, line = b"", b""
        while 0 <= k < len(self.data) and self.data[k] != 26:
            if self.data[k] == 13:
                out += indent + b"|" + line + b"\n"
                line = b""
            else:
                line += self.data[k : k + 1]
            k += 1
        return out

    def entry(self, e):
        """e when it is an entry's offset (in the file, past the header), else None."""
        return e if 10 <= e < len(self.data) else None

    def chain(self, first):
        """The entries of a chain from the offset `first`; it stops where it loops or leaves."""
        e = self.entry(first)
        while e is not None:
            yield e
            self.steps += 1
            if self.steps > len(self.data):
                return
            e = self.entry(self.i32(e + 2))


def show(data, out):
    f = HelpFile(data)
    out.write(b"format mark %d\n" % f.i16(0))
    for e in f.chain(f.i32(2)):
        related = f.numbers(e + 14, f.i16(e + 12))
        out.write(b"%5d  HELP %d, related:%s\n" % (e, f.i16(e), related.encode()))
        out.write(f.text(f.i32(e + 6), b" " * 7))
    for c in f.chain(f.i32(6)):
        out.write(b"%5d  VNP %d, help index %d\n" % (c, f.i16(c), f.i16(c + 10)))
        out.write(f.text(f.i32(c + 6), b" " * 7))
        for m in f.chain(f.i32(c + 12)):
            rule = f.i16(m + 16)
            name = RULES[rule] if 0 <= rule < len(RULES) else ""
            positions = f.numbers(m + 20, f.i16(m + 18))
            out.write(b"%5d    MODIFIERS %s of modifier index %d, word positions%s, help index %d\n"
                      % (m, name.encode(), f.i16(m), positions.encode(), f.i16(m + 10)))
            out.write(f.text(f.i32(m + 6), b" " * 9))
            for d in f.chain(f.i32(m + 12)):
                out.write(b"%5d      GETDATA %d, help index %d\n" % (d, f.i16(d), f.i16(d + 10)))
                out.write(f.text(f.i32(d + 6), b" " * 11))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: show_help.py FILE.HLP\n")
        return 2
    with open(sys.argv[1], "rb") as file:
        data = file.read()
    try:
        show(data, sys.stdout.buffer)
        sys.stdout.flush()
    except BrokenPipeError:  # a reader such as head that has seen enough
        sys.stdout = None
    return 0


if __name__ == "__main__":
    sys.exit(main())
