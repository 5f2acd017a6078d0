#!/usr/bin/env python3
"""Writes a definition file with a large MSG and VNP section, and a gettext
catalog holding the same message texts, for the ZEBU benchmarks.

usage: gen_definitions.py MESSAGES COMMANDS OUT.DEF OUT.po
"""
import random
import sys

WORDS = ("line", "circle", "arc", "point", "offset", "parallel", "tangent", "trim",
         "extend", "mirror", "rotate", "scale", "chamfer", "fillet", "profile", "pocket",
         "drill", "tap", "bore", "contour", "surface", "verify", "post", "tool")


def message_text(rng, n):
    count = rng.randint(3, 12)
    words = [rng.choice(WORDS) for _ in range(count)]
    text = " ".join(words)
    if n % 7 == 0:
        text += "#13##10#"  # an embedded line end, written as character codes
    return f"Message {n}: {text}"


def vocabulary(rng, count):
    """Commands of 1 to 4 words; every prefix is defined before its extensions."""
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    commands = []
    seen = set()
    levels = [[]]  # commands by depth, to pick prefixes from
    index = 1
    while len(commands) < count:
        depth = rng.choice((0, 0, 1, 1, 2, 3)) if commands else 0
        depth = min(depth, len(levels) - 1)
        prefix = rng.choice(levels[depth - 1]) if depth > 0 and levels[depth - 1] else ()
        if depth > 0 and not prefix:
            depth = 0
        word = "".join(rng.choice(letters) for _ in range(rng.randint(3, 10)))
        path = tuple(prefix) + (word,)
        if path in seen:
            continue
        seen.add(path)
        commands.append((index, path))
        while len(levels) <= len(path):
            levels.append([])
        levels[len(path) - 1].append(path)
        index += 1
    return commands


def main():
    messages, commands = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(1234)
    texts = [message_text(rng, n) for n in range(1, messages + 1)]
    with open(sys.argv[3], "w", newline="\r\n") as out:
        out.write("-- benchmark definitions\n")
        out.write("BEGIN MSG\nFILE NEW BENCH\n")
        for n, text in enumerate(texts, 1):
            out.write(f'MSG {n} "{text}"\n')
        out.write("END MSG\n")
        out.write("BEGIN VNP\nFILE NEW BENCH\n")
        for index, path in vocabulary(rng, commands):
            out.write(f"CMD {index} {' '.join(path)}\n")
        out.write("END VNP\nEND\n")
    with open(sys.argv[4], "w") as po:
        po.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
        for n, text in enumerate(texts, 1):
            plain = text.replace("#13##10#", "\\t\\t")
            po.write(f'msgid "MSG {n}"\nmsgstr "{plain}"\n\n')


if __name__ == "__main__":
    main()
