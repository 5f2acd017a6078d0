#!/usr/bin/env python3
"""Writes a definition file whose work grows with its size in one of three places of the
SCREEN and TABLET sections, for bench/growth.py:

  boxes  N MENU CMD boxes, each with new corners (every tenth one replaces an earlier box
         within 2 of its corners)
  texts  N MENU CMD texts replacing those of 50 boxes, mostly longer each time, so the data
         area's free list grows (every fifth text is short and reuses a released block)
  keys   N TABLET CMD keys with distinct texts under DUP 32767, in a grid of 200 columns
         and N / 200 rows (every fiftieth text equals its left neighbour's)

usage: gen_growth.py boxes|texts|keys N OUT.DEF
"""
import sys


def boxes(count):
    lines = ["BEGIN SCREEN", f"MAX MENU {min(count, 32767)}", "FILE NEW GROWTH"]
    for n in range(count):
        if n % 10 == 9:
            old = n // 2
            x, y = 10 * (old % 1000) + 1, 10 * (old // 1000) - 1
            group = 1 + old % 200
        else:
            x, y = 10 * (n % 1000), 10 * (n // 1000)
            group = 1 + n % 200
        lines.append(f"MENU CMD {group} {x} {y} {x + 5} {y + 5} 'box {n}'")
    return lines + ["END SCREEN"]


def texts(count):
    box_count = 50
    lines = ["BEGIN SCREEN", "FILE NEW GROWTH"]
    for n in range(count):
        box = n % box_count
        length = 8 + n // box_count
        if n % 5 == 4:
            length = 8 + n // (2 * box_count)
        text = (f"text {n} " * (length // 6 + 1))[:length]
        lines.append(f"MENU CMD 1 {10 * box} 0 {10 * box + 5} 5 '{text}'")
    return lines + ["END SCREEN"]


def keys(count):
    columns = 200
    rows = max(1, count // columns)
    lines = ["BEGIN TABLET", f"TABLET AREA 0 0 {columns} {rows}", "KEY SIZE 1 1",
             "FILE NEW GROWTH", "DUP 32767"]
    for n in range(columns * rows):
        column, row = 1 + n % columns, 1 + n // columns
        text = f"key {column - 1} {row}" if n % 50 == 49 else f"key {column} {row}"
        lines.append(f"TABLET CMD {column} {row} '{text}'")
    return lines + ["END TABLET"]


def main():
    kind, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = {"boxes": boxes, "texts": texts, "keys": keys}[kind](count)
    with open(out, "w", newline="\r\n") as f:
        f.write("\n".join(lines + ["END"]) + "\n")


if __name__ == "__main__":
    main()
