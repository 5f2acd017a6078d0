#!/usr/bin/env python3
"""Writes a part file from a readable list of strokes (see letters.strokes).

usage: make_part_file.py STROKES OUT

The part file holds, on the layer of each character's code, one point list (entity kind 2)
per stroke and, when the character has a width, one width point (kind 3). Layout, little-
endian: index records of 16 bytes from offset 0 (i16 kind, i32 data pointer, i16 layer, 8
unused bytes); the first two records hold the file's fields instead (i16 A = 0 at 0, i16
version 2 at 2, i16 N at 18: the file has N - 1 records). The entity data follows the index;
a data pointer P counts from there, and the entity's own bytes start 6 (point list) or 8
(width point) bytes further on: a point list is an i16 byte count and 12 bytes a point (f32
x, y, z), a width point 60 bytes with its x and y as f32 at 36 and 40.
"""
import struct
import sys


def read_strokes(path):
    glyphs = []  # (code, [stroke points], width or None)
    with open(path, encoding="ascii") as source:
        for number, raw in enumerate(source, 1):
            line = raw.strip()
            if not line or line.startswith("#"):  # comment lines
                continue
            words = line.split()
            if words[0] == "char" and len(words) == 2 and len(words[1]) == 1:
                glyphs.append((ord(words[1]), [], None))
            elif words[0] == "code" and len(words) == 2:
                glyphs.append((int(words[1]), [], None))
            elif words[0] == "stroke" and glyphs:
                glyphs[-1][1].append([tuple(float(v) for v in p.split(",")) for p in words[1:]])
            elif words[0] == "width" and len(words) == 2 and glyphs:
                code, strokes, _ = glyphs[-1]
                glyphs[-1] = (code, strokes, float(words[1]))
            else:
                sys.exit(f"{path}:{number}: cannot read: {raw.strip()}")
    return glyphs


def part_file(glyphs):
    entities = []  # (kind, layer, data bytes without the entity's leading bytes)
    for code, strokes, width in glyphs:
        for points in strokes:
            data = struct.pack("<h", 12 * len(points))
            data += b"".join(struct.pack("<fff", x, y, 0.0) for x, y in points)
            entities.append((2, code, bytes(6) + data))
        if width is not None:
            data = bytes(36) + struct.pack("<ff", width, 0.0) + bytes(16)
            entities.append((3, code, bytes(8) + data))
    count = len(entities) + 3  # N: the two field records and the entities, plus one
    index = struct.pack("<hh", 0, 2) + bytes(12) + struct.pack("<hh", 0, count) + bytes(12)
    area = b""
    for kind, layer, data in entities:
        index += struct.pack("<hih", kind, len(area), layer) + bytes(8)
        area += data
    return index + area


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as out:
        out.write(part_file(read_strokes(sys.argv[1])))


main()
