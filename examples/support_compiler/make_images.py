#!/usr/bin/env python3
"""Writes the menu image files of screen.def into the current folder.

Each picture below becomes NAME.ICN: four little-endian 16-bit header words (width, height,
1 bit a pixel, 0) and then the rows, each packed into bytes from the left, most significant
bit first ("#" is a set pixel). ZEBU copies the bytes after the header words as they are.
"""
import struct

PICTURES = {
    "LINE": """
................
.#..............
..##............
....##..........
......##........
........##......
..........##....
............###.
""",
    "ARC": """
................
......####......
....##....##....
...#........#...
..#..........#..
..#..........#..
.#............#.
.#............#.
""",
    "ERASE": """
........
.##..##.
..####..
...##...
..####..
.##..##.
........
........
""",
}


def image_bytes(picture):
    rows = [row for row in picture.split() if row]
    width = len(rows[0])
    data = bytearray(struct.pack("<4h", width, len(rows), 1, 0))
    for row in rows:
        assert len(row) == width, "rows of a picture have the same width"
        bits = row.ljust((width + 7) // 8 * 8, ".")
        for start in range(0, len(bits), 8):
            data.append(int(bits[start:start + 8].replace("#", "1").replace(".", "0"), 2))
    return bytes(data)


for name, picture in PICTURES.items():
    with open(name + ".ICN", "wb") as out:
        out.write(image_bytes(picture))
