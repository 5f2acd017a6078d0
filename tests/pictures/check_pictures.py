#!/usr/bin/env python3
"""Checks the SVG drawings of zebu-view against the support files they draw.

Each file is decoded here on its own (from the byte layout the support files are documented
with) and every box, key, glyph stroke and window of the file must be in the drawing at its
place, with nothing extra.

  check_pictures.py screen FILE.MNU FILE.svg
  check_pictures.py tablet FILE.TAB FILE.svg
  check_pictures.py font FILE.TAB FILE.svg
  check_pictures.py plot JOB.job JOB.svg [XY|XZ|YZ]
      the drawing of kelv-plot against the job's tool-path and header files
  check_pictures.py examples --zebu ZEBU --view ZEBU-VIEW --examples DIR --work DIR
      compiles the example definition files and checks the drawings of the example menu,
      tablet and font, and that other support files are refused with exit status 1.
  check_pictures.py plot-example --plot KELV-PLOT --examples DIR --work DIR
      draws the example mill job in the three planes and checks each drawing.
  check_pictures.py render FILE.svg ...
      renders each drawing with rsvg-convert, which must report no error (exit status 77,
      skipped, when rsvg-convert is not installed).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


class Mismatch(Exception):
    pass


def i16(data, at):
    return struct.unpack_from("<h", data, at)[0]


def i32(data, at):
    return struct.unpack_from("<i", data, at)[0]


def f32(data, at):
    return struct.unpack_from("<f", data, at)[0]


def single(value):
    """value rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def shown(text):
    """Character codes as the dump writes them."""
    out = []
    for c in text:
        if c < 32 or c >= 159:
            out.append("#%d#" % c)
        elif c == ord("#"):
            out.append("##")
        else:
            out.append(chr(c))
    return "".join(out)


def block(data, area, used, offset, prefix):
    if offset == -1:
        return b""
    length = i32(data, area + offset) if prefix == 4 else i16(data, area + offset)
    if offset < 0 or offset + prefix + length > used:
        raise Mismatch("block at %d outside the data area" % offset)
    start = area + offset + prefix
    return data[start:start + length]


def classes(element):
    return element.get("class", "").split()


def elements(root, tag, cls):
    return [e for e in root.iter(SVG + tag) if cls in classes(e)]


def number(element, name):
    return float(element.get(name))


def close(a, b):
    return abs(a - b) <= 1e-6 * max(1.0, abs(a), abs(b))


def expect_equal(what, expected, drawn):
    if expected != drawn:
        missing = sorted(set(expected) - set(drawn)) if isinstance(expected, (set, list)) else None
        extra = sorted(set(drawn) - set(expected)) if isinstance(expected, (set, list)) else None
        detail = " (missing %s, extra %s)" % (missing, extra) if missing is not None else ""
        raise Mismatch("%s: expected %r, drawn %r%s" % (what, expected, drawn, detail))


def check_screen(data, root):
    group_table, max_image = i32(data, 2), i16(data, 6)
    box_table, active_count = i32(data, 8), i16(data, 14)
    active = {i16(data, 16 + 2 * i) for i in range(active_count)}
    area, used, box_count = i32(data, 118), i32(data, 122), i16(data, 134)
    alpha_table, graphics_table = i32(data, 136), i32(data, 140)

    boxes = {}
    for b in range(1, box_count + 1):
        at = box_table + 16 * (b - 1)
        group = i16(data, at)
        if group <= 0:
            continue
        x1, y1, x2, y2 = (i16(data, at + 2 + 2 * k) for k in range(4))
        text = shown(block(data, area, used, i32(data, at + 10), 4))
        boxes[b] = (group, min(x1, x2), min(y1, y2), abs(x2 - x1), abs(y2 - y1), text)

    drawn = {}
    texts = {}
    for group in elements(root, "g", "group"):
        number_of_group = int(group.get("data-group"))
        for rect in elements(group, "rect", "box"):
            b = int(rect.get("data-box"))
            if b in drawn:
                raise Mismatch("box %d drawn twice" % b)
            drawn[b] = (number_of_group, number(rect, "x"), number(rect, "y"),
                        number(rect, "width"), number(rect, "height"))
        for text in elements(group, "text", "command"):
            texts[int(text.get("data-box"))] = text.text or ""
    expect_equal("menu boxes", sorted(boxes), sorted(drawn))
    for b, (group, x, y, w, h, text) in boxes.items():
        expect_equal("box %d (group, x, y, width, height)" % b, (group, x, y, w, h), drawn[b])
        expect_equal("command text of box %d" % b, text, texts.get(b, ""))

    groups = {g for g, *_ in boxes.values()} | active
    for g in range(1, max_image + 1):
        if i32(data, group_table + 16 * (g - 1) + 10) != -1:
            groups.add(g)
    expect_equal("group panels", sorted(groups),
                 sorted(int(e.get("data-group")) for e in elements(root, "g", "group")))
    expect_equal("active panels", len(active), len(elements(root, "rect", "active")))

    alpha = sorted(n for n in range(1, 21) if i16(data, alpha_table + 18 * (n - 1) + 8) == 1)
    graphics = sorted(n for n in range(1, 6) if i16(data, graphics_table + 14 * (n - 1) + 8) == 1)
    expect_equal("alpha windows", alpha,
                 sorted(int(e.get("data-window")) for e in elements(root, "rect", "alpha")))
    expect_equal("graphics windows", graphics,
                 sorted(int(e.get("data-window")) for e in elements(root, "rect", "graphics")))
    for e in elements(root, "rect", "graphics"):
        at = graphics_table + 14 * (int(e.get("data-window")) - 1)
        x1, y1, x2, y2 = (i16(data, at + 2 * k) for k in range(4))
        expect_equal("graphics window corner", (min(x1, x2), min(y1, y2)),
                     (number(e, "x"), number(e, "y")))
    check_graphics_labels(root)
    check_menu_legend(root)
    return "%d boxes in %d groups" % (len(boxes), len(groups))


ADVANCE = 0.6  # the width of a monospace character, of its size


def text_box(t):
    """x1, y1, x2, y2 of a monospace text in its own units (from a cap height up to a
    descender below the baseline)."""
    x, y, size = number(t, "x"), number(t, "y"), number(t, "font-size")
    return (x, y - 0.8 * size, x + ADVANCE * size * len(t.text or ""), y + 0.2 * size)


def rect_box(r):
    x, y = number(r, "x"), number(r, "y")
    return (x, y, x + number(r, "width"), y + number(r, "height"))


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_graphics_labels(root):
    """Each graphics window's name lies inside it and clear of every alpha window."""
    alpha = [rect_box(r) for r in elements(root, "rect", "alpha")]
    for window in elements(root, "rect", "graphics"):
        n = window.get("data-window")
        labels = [t for t in root.iter(SVG + "text") if t.text == "graphics " + n]
        if len(labels) != 1:
            raise Mismatch("graphics window %s: %d labels" % (n, len(labels)))
        box, inside = text_box(labels[0]), rect_box(window)
        if not (inside[0] <= box[0] and box[2] <= inside[2] and inside[1] <= box[1] and
                box[3] <= inside[3]) or any(overlap(box, a) for a in alpha):
            raise Mismatch("graphics window %s: its label %r lies outside it or under an alpha "
                           "window" % (n, box))


def css_rules(root):
    """The selector lists of the drawing's style, each as a set."""
    import re
    style = "".join(e.text or "" for e in root.iter(SVG + "style"))
    return [{part.strip() for part in selectors.split(",")}
            for selectors, _ in re.findall(r"([^{}]+)\{([^}]*)\}", style)]


MENU_LEGEND = {"group panel": ".panel", "active group panel": ".panel.active",
               "box with a command": ".box", "box without a command": ".box.empty"}


def check_menu_legend(root):
    """A legend names each look of the panels and boxes, its swatch styled by the same rule."""
    legends = elements(root, "g", "legend")
    if len(legends) != 1:
        raise Mismatch("the menu drawing has %d legends" % len(legends))
    children = list(legends[0])
    swatches = {}
    for swatch, label in zip(children, children[1:]):
        if swatch.tag == SVG + "rect" and label.tag == SVG + "text":
            swatches[label.text] = "." + ".".join(classes(swatch))
    expect_equal("legend entries", sorted(MENU_LEGEND), sorted(swatches))
    rules = css_rules(root)
    for meaning, selector in MENU_LEGEND.items():
        if not any(selector in r and swatches[meaning] in r for r in rules):
            raise Mismatch("legend %r: its swatch %s is not styled as %s"
                           % (meaning, swatches[meaning], selector))


def check_tablet(data, root):
    x1, y1 = f32(data, 0), f32(data, 4)
    kw, kh = f32(data, 32), f32(data, 36)
    area, used, table = i32(data, 40), i32(data, 44), i32(data, 48)
    columns, rows = i16(data, 52), i16(data, 54)
    entries = {}
    for r in range(1, rows + 1):
        for c in range(1, columns + 1):
            entries[(c, r)] = i32(data, table + 4 * ((r - 1) * columns + (c - 1)))
    holders = {}
    for offset in entries.values():
        if offset != -1:
            holders[offset] = holders.get(offset, 0) + 1

    keys = {}
    for rect in elements(root, "rect", "key"):
        key = (int(rect.get("data-column")), int(rect.get("data-row")))
        if key in keys:
            raise Mismatch("key %s drawn twice" % (key,))
        keys[key] = rect
    expect_equal("tablet keys", sorted(entries), sorted(keys))
    texts = {(int(e.get("data-column")), int(e.get("data-row"))): e.text or ""
             for e in elements(root, "text", "command")}
    for (c, r), offset in entries.items():
        rect = keys[(c, r)]
        place = (single(x1 + single(kw * (c - 1))), single(y1 + single(kh * (r - 1))), kw, kh)
        drawn = (number(rect, "x"), number(rect, "y"), number(rect, "width"),
                 number(rect, "height"))
        if not all(close(a, b) for a, b in zip(place, drawn)):
            raise Mismatch("key %d %d: expected x, y, width, height %r, drawn %r"
                           % (c, r, place, drawn))
        expect_equal("text of key %d %d" % (c, r),
                     shown(block(data, area, used, offset, 2)), texts.get((c, r), ""))
        expect_equal("key %d %d marked shared" % (c, r), holders.get(offset, 0) > 1,
                     "shared" in classes(rect))
    if len(elements(root, "rect", "screen-area")) != 1:
        raise Mismatch("the screen area is not drawn once")
    # The key texts in one size (and scale), each within its key.
    commands = elements(root, "text", "command")
    sizes = {(t.get("font-size"), t.get("transform")) for t in commands}
    if len(sizes) > 1:
        raise Mismatch("key texts in %d sizes: %s" % (len(sizes), sorted(sizes)))
    for t in commands:
        key = rect_box(keys[(int(t.get("data-column")), int(t.get("data-row")))])
        scale = 1.0
        if t.get("transform"):
            scale = float(t.get("transform").replace("scale(", "").rstrip(")"))
        box = [v * scale for v in text_box(t)]
        if not (key[0] <= box[0] and box[2] <= key[2] and key[1] <= box[1] and box[3] <= key[3]):
            raise Mismatch("text %r of key %s %s runs out of its key" % (t.text, t.get("data-column"), t.get("data-row")))
    # The screen area's label crosses no key line.
    labels = [t for t in root.iter(SVG + "text") if t.text == "screen area"]
    if len(labels) != 1:
        raise Mismatch("the screen area has %d labels" % len(labels))
    box = text_box(labels[0])
    for rect in keys.values():
        x1, y1, x2, y2 = rect_box(rect)
        edges = ((x1, y1, x1, y2), (x2, y1, x2, y2), (x1, y1, x2, y1), (x1, y2, x2, y2))
        for ex1, ey1, ex2, ey2 in edges:
            if box[0] <= ex2 and ex1 <= box[2] and box[1] <= ey2 and ey1 <= box[3]:
                raise Mismatch("the screen area's label %r crosses the line of key %s %s"
                               % (box, rect.get("data-column"), rect.get("data-row")))
    return "%d x %d keys" % (columns, rows)


def coordinate(byte):
    value = byte & 0x3F
    return -value if byte & 0x80 else value


def check_font(data, root):
    total = i16(data, 2)
    tables = 4 + total
    expected = {}
    for code in range(32, 256):
        slot = code - 32
        at = i16(data, tables + 2 * slot)
        width = i16(data, tables + 448 + 2 * slot)
        strokes = []
        pen = (0, 0)
        while True:
            x, y = data[4 + at - 1], data[4 + at]
            if y & 0x40:
                end = (x, y)
                break
            point = (coordinate(x), coordinate(y))
            strokes.append(("draw" if x & 0x40 else "move",) + pen + point)
            pen = point
            at += 2
        if strokes or end != (40, 0x40):
            expected[code] = (width, strokes)

    drawn = {}
    for glyph in elements(root, "g", "glyph"):
        code = int(glyph.get("data-code"))
        strokes = []
        for line in glyph.iter(SVG + "line"):
            kind = [k for k in ("draw", "move") if k in classes(line)]
            if kind:
                strokes.append((kind[0],) + tuple(
                    int(number(line, n)) for n in ("x1", "y1", "x2", "y2")))
        widths = [number(line, "x1") for line in elements(glyph, "line", "width")]
        drawn[code] = (int(widths[0]) if len(widths) == 1 else None, strokes)
    expect_equal("glyphs", sorted(expected), sorted(drawn))
    # Readable as rendered: texts of 12 pixels at least, a part unit (1/40 of a cell's glyph
    # coordinates) of 60 pixels at least.
    pixels = float(root.get("width")) / view_box(root)[2]
    smallest = min(number(t, "font-size") for t in root.iter(SVG + "text")) * pixels
    if smallest < 12 or pixels < 60:
        raise Mismatch("font sheet: texts of %.1f pixels, a part unit of %.1f pixels (at least "
                       "12 and 60)" % (smallest, pixels))
    for code in expected:
        expect_equal("glyph %d (width, strokes)" % code, expected[code], drawn[code])
    return "%d glyphs" % len(expected)


def tool_path_blocks(path):
    """The blocks of a tool-path file: the letter words of each line, values carried over."""
    import re
    fields = {}
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            for letter, value in re.findall(r"([A-Za-z])\s*([-+]?[0-9]*\.?[0-9]+)", raw):
                fields[letter.upper()] = float(value)
            yield dict(fields)


def expected_plot(job_path):
    """Per operation: the moves (kind, end point), holes and tool-change points."""
    folder = os.path.dirname(job_path)
    with open(job_path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    operations = []
    tool = 0
    for line in lines[1:]:
        words = line.split()
        names = [w for w in words if ".nc2" in w.lower()]
        if not names:
            continue
        name = names[0]
        base = name.split(".")[0]
        moves, holes, changes = [], [], []
        at = (0.0, 0.0, 0.0)
        header = os.path.join(folder, base + ".txt")
        with open(header) as f:
            for record in f.read().splitlines()[1:]:
                parts = record.split()
                if parts and parts[0] == "c":
                    at = tuple(float(v) for v in parts[1:4])
                    tool = int(parts[4])
                    changes.append(at)
                if parts and parts[0] == "n":
                    break
        g_word = 999
        for block in tool_path_blocks(os.path.join(folder, base + ".nc2")):
            t = int(block.get("T", tool))
            g = int(block["G"]) if "G" in block else g_word
            target = (block.get("X", 0.0), block.get("Y", 0.0), block.get("Z", 0.0))
            if t != tool:
                tool = t
                changes.append(target)
                at = target
            elif g in (0, 1, 33, 76):
                if target != at:
                    moves.append(("rapid" if g == 0 else "feed", at, target))
                    at = target
            elif g in (2, 3):
                moves.append(("arc", at, target))
                at = target
            elif g not in (40, 41, 42, 999, 80):
                # A drill cycle: the rapid to the point at the tool's height, then the hole.
                above = (target[0], target[1], at[2])
                if above != at:
                    moves.append(("rapid", at, above))
                holes.append(target)
                at = above
            g_word = 999 if g in (33, 76, 40, 41, 42) else g
        description = " ".join(words[words.index(name) + 1:])
        operations.append((name, moves, holes, changes, description))
    return operations


def view_box(root):
    return [float(v) for v in root.get("viewBox").split()]


def letters_of(texts):
    """The characters of the texts but spaces (a line may break inside a word)."""
    return "".join("".join(t.text or "" for t in texts).split())


def check_descriptions(root, expected):
    """Each operation's description follows its layer name in the legend, whole, over one line
    or more, and every line lies inside the drawing at its font size (a character 0.6 of the
    size wide, the advance of the monospace face the description is set in)."""
    x0, y0, width, height = view_box(root)
    legend = [t for t in root if t.tag == SVG + "text"]
    for name, *_, description in expected:
        names = [n for n, t in enumerate(legend)
                 if "layer-name" in classes(t) and t.text == name]
        if not names:
            raise Mismatch("%s: no layer name in the legend" % name)
        want = "".join(description.split())
        lines = []
        for t in legend[names[0] + 1:]:
            if "layer-name" in classes(t) or letters_of(lines) == want:
                break
            lines.append(t)
        expect_equal("%s: description (but spaces)" % name, want, letters_of(lines))
        for t in lines:
            size = number(t, "font-size")
            right = number(t, "x") + 0.6 * size * len(t.text)
            if right > x0 + width or number(t, "y") > y0 + height:
                raise Mismatch("%s: description line %r reaches %g, %g; the drawing ends at "
                               "%g, %g" % (name, t.text, right, number(t, "y"), x0 + width,
                                           y0 + height))


def check_plot(job_path, svg_path, plane="XY"):
    import re
    axes = {"XY": (0, 1), "XZ": (0, 2), "YZ": (1, 2)}[plane]
    root = ET.parse(svg_path).getroot()
    layers = elements(root, "g", "operation")
    expected = expected_plot(job_path)
    expect_equal("operation layers", [name for name, *_ in expected],
                 [layer.get("data-file") for layer in layers])
    check_descriptions(root, expected)
    count = 0
    for (name, moves, holes, changes, _), layer in zip(expected, layers):
        drawn = [p for p in layer.iter(SVG + "path")
                 if {"rapid", "feed", "arc"} & set(classes(p))]
        expect_equal("%s: moves (kind)" % name, [kind for kind, _, _ in moves],
                     [[k for k in ("rapid", "feed", "arc") if k in classes(p)][0] for p in drawn])
        for n, ((kind, start, end), path) in enumerate(zip(moves, drawn)):
            numbers = [float(v) for v in re.findall(r"[-+]?[0-9]*\.?[0-9]+(?:e[-+]?[0-9]+)?",
                                                    path.get("d"))]
            first = (numbers[0], numbers[1])
            last = (numbers[-2], numbers[-1])
            want_first = (start[axes[0]], start[axes[1]])
            want_last = (end[axes[0]], end[axes[1]])
            if not (all(close(a, b) for a, b in zip(first, want_first)) and
                    all(close(a, b) for a, b in zip(last, want_last))):
                raise Mismatch("%s: move %d (%s) drawn from %r to %r, the tool path goes from "
                               "%r to %r" % (name, n + 1, kind, first, last, want_first,
                                             want_last))
        expect_equal("%s: drill holes" % name,
                     [(h[axes[0]], h[axes[1]]) for h in holes],
                     [(number(c, "cx"), number(c, "cy")) for c in elements(layer, "circle", "hole")])
        expect_equal("%s: tool-change points" % name,
                     [tuple(c) for c in changes],
                     [tuple(float(v) for v in r.get("data-point").split())
                      for r in elements(layer, "rect", "tool-change")])
        count += len(moves)
    return "%d operations, %d moves" % (len(expected), count)


CHECKS = {"screen": check_screen, "tablet": check_tablet, "font": check_font}


def check(kind, support_file, svg_file):
    with open(support_file, "rb") as f:
        data = f.read()
    root = ET.parse(svg_file).getroot()
    if root.tag != SVG + "svg":
        raise Mismatch("%s: the root element is not svg" % svg_file)
    return CHECKS[kind](data, root)


def run_examples(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, ZEBU=args.zebu)
    subprocess.run(["sh", os.path.join(args.examples, "run"), args.examples], cwd=work,
                   env=env, check=True, stdout=subprocess.DEVNULL)
    failures = 0
    for kind, name in (("screen", "LAYOUT.MNU"), ("tablet", "MENU.TAB"),
                       ("font", "LETTERS.TAB")):
        svg = os.path.join(work, name.split(".")[0] + ".svg")
        subprocess.run([args.view, os.path.join(work, name), "-o", svg], check=True)
        try:
            print("%s: %s" % (name, check(kind, os.path.join(work, name), svg)))
        except Mismatch as problem:
            print("%s: %s" % (name, problem))
            failures += 1
    # Files of a kind it draws without their last byte: "damaged", exit status 1, no drawing.
    for name, kind in (("LAYOUT.MNU", "screen menu file"), ("MENU.TAB", "tablet file"),
                       ("LETTERS.TAB", "text font file")):
        cut = os.path.join(work, "CUT-" + name)
        with open(os.path.join(work, name), "rb") as f:
            data = f.read()
        keep = len(data) - 1
        with open(cut, "wb") as f:
            f.write(data[:keep])
        out = cut + ".svg"
        run = subprocess.run([args.view, cut, "-o", out], capture_output=True, text=True)
        if run.returncode != 1 or ("damaged " + kind) not in run.stderr or os.path.exists(out):
            print("%s cut to %d bytes: expected exit status 1, 'damaged %s' and no drawing; "
                  "got %d, %r" % (name, keep, kind, run.returncode, run.stderr))
            failures += 1
    # --help and --version.
    help_run = subprocess.run([args.view, "--help"], capture_output=True, text=True)
    version_run = subprocess.run([args.view, "--version"], capture_output=True, text=True)
    if help_run.returncode != 0 or not help_run.stdout.startswith("Usage: zebu-view FILE"):
        print("--help: exit status %d, %r" % (help_run.returncode, help_run.stdout))
        failures += 1
    if version_run.returncode != 0 or version_run.stdout != "zebu-view %s\n" % args.version:
        print("--version: exit status %d, %r" % (version_run.returncode, version_run.stdout))
        failures += 1
    # Support files of other kinds: a message, no drawing, exit status 1.
    for name in ("PROMPTS.MSG", "COMMANDS.VNP", "KEYS.MAC", "CODES.GCP", "KX.CFG"):
        out = os.path.join(work, name + ".svg")
        run = subprocess.run([args.view, os.path.join(work, name), "-o", out],
                             capture_output=True, text=True)
        if run.returncode != 1 or "nothing to draw" not in run.stderr or os.path.exists(out):
            print("%s: expected exit status 1, 'nothing to draw' and no drawing; got %d, %r"
                  % (name, run.returncode, run.stderr))
            failures += 1
    return 1 if failures else 0


def run_plot_example(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(args.examples, work)
    failures = 0
    for plane in ("XY", "XZ", "YZ"):
        svg = os.path.join(work, "MILL-%s.svg" % plane)
        subprocess.run([args.plot, "MILL", "-o", svg, "--plane", plane], cwd=work, check=True)
        try:
            print("MILL %s: %s" % (plane, check_plot(os.path.join(work, "MILL.job"), svg, plane)))
        except Mismatch as problem:
            print("MILL %s: %s" % (plane, problem))
            failures += 1
    # Descriptions longer than the legend is wide: wrapped at spaces, a word longer than a
    # line broken inside it.
    with open(os.path.join(work, "MILL.job"), "rb") as f:
        first_line = f.read().decode("latin-1").splitlines()[0]
    long_words = ("pocket with a round corner cut in two passes at a low feed",
                  "drilled_holes_of_the_fixture_plate_in_one_word then more")
    with open(os.path.join(work, "LONG.job"), "w") as f:
        f.write(first_line + "\nPOCKET.nc2 %s\nDRILL.nc2 %s\n" % long_words)
    svg = os.path.join(work, "LONG.svg")
    subprocess.run([args.plot, "LONG", "-o", svg], cwd=work, check=True,
                   stderr=subprocess.DEVNULL)
    try:
        print("LONG XY: %s" % check_plot(os.path.join(work, "LONG.job"), svg))
    except Mismatch as problem:
        print("LONG XY: %s" % problem)
        failures += 1
    missing = subprocess.run([args.plot, "NOSUCH", "-o", os.path.join(work, "NOSUCH.svg")],
                             cwd=work, capture_output=True, text=True)
    if missing.returncode != 1 or "NOSUCH.job" not in missing.stderr:
        print("a missing job: expected exit status 1 and its name; got %d, %r"
              % (missing.returncode, missing.stderr))
        failures += 1
    return 1 if failures else 0


def render(files):
    converter = shutil.which("rsvg-convert")
    if converter is None:
        print("SKIPPED: rsvg-convert is not installed (Debian package librsvg2-bin)")
        return 77
    failures = 0
    for svg in files:
        png = svg[:-4] + ".render.png"
        run = subprocess.run([converter, svg, "-o", png], capture_output=True, text=True)
        if run.returncode != 0 or run.stderr or not os.path.getsize(png):
            print("%s: rsvg-convert exit status %d, %s" % (svg, run.returncode, run.stderr.strip()))
            failures += 1
        else:
            print("%s: rendered" % svg)
    return 1 if failures else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "render":
        return render(sys.argv[2:])
    if len(sys.argv) in (4, 5) and sys.argv[1] == "plot":
        try:
            print(check_plot(*sys.argv[2:]))
            return 0
        except Mismatch as problem:
            print(problem)
            return 1
    if len(sys.argv) == 4 and sys.argv[1] in CHECKS:
        try:
            print(check(*sys.argv[1:]))
            return 0
        except Mismatch as problem:
            print(problem)
            return 1
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["examples", "plot-example"])
    parser.add_argument("--zebu")
    parser.add_argument("--view")
    parser.add_argument("--plot")
    parser.add_argument("--version")
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if args.mode == "plot-example":
        return run_plot_example(args)
    return run_examples(args)


if __name__ == "__main__":
    sys.exit(main())
