#!/usr/bin/env python3
"""The example mill post-processor against a real G-code interpreter.

Runs kelv with the mill post-processor (examples/post_interpreter/mill.lst) on the
example job and on a generated job (bench/gen_job.py), feeds each NC output to
LinuxCNC's stand-alone interpreter rs274, and compares the canonical machining
commands it prints with what the tool-path files ask for:

- every NC line is accepted (rs274 reports nothing but its start);
- every end point of the tool path is reached, in order, within the rounding of
  the NC output's three decimals: moves as rapids or feed moves as asked, arcs
  with the tool path's centre, direction and sweep, holes at their X/Y with the
  R plane, the depth and the dwell;
- every feed move, arc and hole runs at the feed asked for, with the spindle
  turning clockwise at the header's speed, with the tool of the tool path, its
  tool length offset and the cutter compensation of the tool path in force.

The tool-path files are read the way kelv reads them (fields kept from block to
block, an F word also sets the feed of later moves, the run's first straight
move is taken as the tool-change point and not output), so that a difference is
the post-processor's or the tool path's, never the reading's. Differences that
come from the control's dialect and not from the post-processor are named and
counted, not failed: on this control G98 retracts a drilling cycle to the higher
of the start level and the R plane, where the ISO-style control that the post is
written for returns to the start level.

rs274 reads no file of ours but the NC output, a tool table and a parameter
file written here (both in inches, as rs274 reads them without a machine).

So that a comparison that passes means something, the generated job's NC
output is then compared again with a motion code, an F and an arc centre
dropped from it (FAULTS), and each of these must be found.

usage: rs274_compare.py --kelv KELV --kelv-asm KELV_ASM --listing MILL.lst
                        --example-dir DIR --gen-job GEN_JOB.py --work DIR
       rs274_compare.py --kelv KELV --kelv-asm KELV_ASM --listing MILL.lst --work DIR
                        --case NAME   (one of the small jobs of CASES)
       rs274_compare.py --compare DIR JOB   (a job already run through kelv in DIR)
Exit status 0 when both jobs agree, 1 on a difference, 77 when rs274 is missing.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
TOL = 0.0005 + 1e-6  # half a unit of the NC output's third decimal
FEED_TOL = 0.5 + 1e-6  # feeds and spindle speeds are written as integers
MM_PER_INCH = 25.4
TOOLS = range(1, 10)
# The number of motions a control may make for one tool-path step: a straight move is
# written as its X/Y step and its Z step; an arc as up to four quadrant points and its
# end; a tool change as its retract, positioning and height.
MAX_MOTIONS = {"rapid": 3, "feed": 3, "arc": 6, "toolchange": 8, "end": 8, "position": 5}
# The peck depth Q the mill post writes for G83 (the tool path gives none; mill.lst, event 1).
PECK_DEPTH = 2.0


def tool_length_inch(tool):
    """Tool length offset of each tool in the tool table, distinct for every tool."""
    return 0.25 * tool


def close(a, b, tol=TOL):
    return all(abs(p - q) <= tol for p, q in zip(a, b))


def fmt_point(p):
    return "(" + ", ".join(f"{v:.4f}" for v in p) + ")"


class Unsupported(Exception):
    """A tool path or header feature that this comparison does not model."""


# ---------------------------------------------------------------------------------------
# The tool path: job, header and tool-path files read as kelv reads them, turned into the
# steps a control must carry out.


class Step:
    def __init__(self, kind, where, target=None, **data):
        self.kind = kind  # toolchange, rapid, feed, arc, hole, comp, end
        self.where = where  # file and line of the tool path
        self.target = target
        self.__dict__.update(data)


def number_prefix(text, integer):
    """The leading number of a number token, as the integer or real conversion reads it."""
    m = re.match(r"-?\d+" if integer else r"-?(\d+\.?\d*|\.\d+)", text)
    if not m:
        return 0 if integer else 0.0
    return int(m.group()) if integer else float(m.group())


INTEGER_FIELDS = set("EGMQT")
REAL_FIELDS = set("ADFIJKPRSUWXYZ")
TOKEN = re.compile(r"[A-Za-z]+|[-0-9.]+|[^A-Za-z0-9.\-\r\n]+")


def blocks_of(path):
    """(line number, fields) for every block of a tool-path file."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and not lines[-1]:
        lines.pop()  # the line end of the last block ends the file
    for number, line in enumerate(lines, 1):
        tokens = TOKEN.findall(line)
        fields = {}
        k = 0
        while k < len(tokens):
            token = tokens[k]
            k += 1
            if not token[0].isalpha():
                continue
            letter = token[0].upper()
            if letter not in INTEGER_FIELDS and letter not in REAL_FIELDS and letter != "B":
                continue
            if k >= len(tokens) or not re.match(r"[-0-9.]", tokens[k]):
                raise Unsupported(f"{path}:{number}: letter {letter} without a number")
            value = tokens[k]
            k += 1
            if letter == "B":
                raise Unsupported(f"{path}:{number}: move-splitting word B")
            fields[letter] = number_prefix(value, letter in INTEGER_FIELDS)
        yield number, fields


class Header:
    """The records of one header file, in its two passes."""

    SIZES = {"a": 1, "b": 3, "c": 4, "d": 2, "e": 3, "m": 1, "p": 1, "r": 3, "s": 2,
             "t": 1, "u": 1, "v": 7, "x": 3, "z": 1}

    def __init__(self, path):
        with open(path) as f:
            words = f.read()
        self.path = path
        pos = 0
        values = []
        for _ in range(3):
            m = re.compile(r"\s*(\S+)").match(words, pos)
            values.append(float(m.group(1)))
            pos = m.end()
        self.home = tuple(values)
        self.passes = [[], []]
        current = 0
        while pos < len(words):
            letter = words[pos]
            pos += 1
            if letter == "n":
                m = re.compile(r"\s*(\S+)").match(words, pos)
                pos = m.end()
                if current == 1:
                    raise Unsupported(f"{path}: a second operation record")
                current = 1
                continue
            if letter == "i":
                raise Unsupported(f"{path}: include record")
            if letter not in self.SIZES:
                continue
            fields = []
            for _ in range(self.SIZES[letter]):
                m = re.compile(r"\s*(\S+)").match(words, pos)
                fields.append(float(m.group(1)))
                pos = m.end()
            self.passes[current].append((letter, fields))
        if current == 0:
            raise Unsupported(f"{path}: no operation record")


class ToolPath:
    """kelv's reading of a job, as steps for the control, with what the job covers."""

    def __init__(self, directory, job):
        self.steps = []
        self.coverage = {}
        self.problems = []  # tool path faults found while reading
        self.tool = 0
        self.spindle = 0.0
        self.feed = 0.0
        self.comp = 40
        self.clearance = 0.0
        self.first_move = True
        self.cycle = None
        self.dwell_cycle = False  # kelv keeps a G4 block as the cycle in force up to G80
        self.pos = (0.0, 0.0, 0.0)
        self.end_point = None
        self.last_motion = None
        with open(os.path.join(directory, job + ".job")) as f:
            text = f.read()
        # Eleven fields (the program offset is the seventh to ninth), then one word a line:
        # a word holding ".nc2" is an entry, the rest of its line its description.
        words = list(re.finditer(r"\S+", text))
        if any(float(w.group()) for w in words[6:9]):
            raise Unsupported("a program offset in the job file")
        entries = []
        pos = words[10].end() if len(words) > 10 else len(text)
        for w in words[11:]:
            if w.start() < pos:
                continue
            if ".nc2" in w.group():
                entries.append(w.group().split(".")[0])
            end = text.find("\n", w.end())
            pos = len(text) if end < 0 else end
        try:
            for base in entries:
                self.entry(directory, base)
        except Unsupported as e:
            self.problems.append(f"the tool path holds what this comparison does not model, "
                                 f"read up to there: {e}")
            return
        if self.end_point is not None:
            x, y, z = self.end_point
            self.add(Step("end", "end of run", (x, y, max(z, self.clearance))))

    def count(self, what):
        self.coverage[what] = self.coverage.get(what, 0) + 1

    def add(self, step):
        self.steps.append(step)

    def header_records(self, header, records):
        tool_record = None
        for letter, fields in records:
            if letter == "c":
                tool_record = (tuple(fields[:3]), int(fields[3]))
                self.clearance = fields[2]
            elif letter == "s":
                self.spindle, self.feed = fields
            elif letter == "z":
                self.clearance = fields[0]
            elif letter == "e":
                self.end_point = tuple(fields)
            elif letter in "prvx":
                raise Unsupported(f"{header.path}: record {letter}")
        return tool_record

    def entry(self, directory, base):
        header = Header(os.path.join(directory, base + ".txt"))
        tool_record = self.header_records(header, header.passes[0])
        if any(letter in "cs" for letter, _ in header.passes[1]):
            raise Unsupported(f"{header.path}: tool or speed records after the operation record")
        path = os.path.join(directory, base + ".nc2")
        if tool_record:
            point, self.tool = tool_record
            self.tool_change(point, f"{base}.txt", by_header=True)
        fields = dict(X=0.0, Y=0.0, Z=0.0, I=0.0, J=0.0, K=0.0, R=0.0, F=1.0, G=999, M=0,
                      T=self.tool, P=0.0, Q=0, E=0)
        for number, block in blocks_of(path):
            where = f"{base}.nc2:{number}"
            if fields["G"] == 4 and "G" not in block:
                # kelv takes a block without a G word after a dwell as the next "hole" of a
                # cycle: a rapid to its R field.
                raise Unsupported(f"{where}: a block without a G word after a G4 dwell")
            fields.update(block)
            if "F" in block:
                self.feed = block["F"]
            self.block(fields, where)
            fields["M"] = 0
        self.header_records(header, header.passes[1])

    def tool_change(self, point, where, by_header):
        self.count("tool changes from a header" if by_header else "tool changes by T")
        self.comp = 40
        self.add(Step("toolchange", where, point, tool=self.tool, spindle=self.spindle))
        self.pos = point
        self.last_motion = "toolchange"

    def block(self, f, where):
        if f["T"] != self.tool:
            self.tool = f["T"]
            self.tool_change((f["X"], f["Y"], f["Z"]), where, by_header=False)
            return
        g = f["G"]
        target = (f["X"], f["Y"], f["Z"])
        if g in (0, 1):
            if self.first_move:
                self.first_move = False
                if not close(target, self.pos):
                    self.problems.append(
                        f"{where}: the run's first move goes to {fmt_point(target)}, not to the "
                        f"tool-change point {fmt_point(self.pos)}: kelv takes it as that point "
                        "and outputs no motion")
                return
            self.move(g, target, where)
        elif g in (2, 3):
            self.first_move = False
            self.arc(g, target, f, where)
        elif g in (40, 41, 42):
            if g != self.comp:
                self.comp = g
                self.count(f"G{g}")
                self.add(Step("comp", where, comp=g))
            f["G"] = 999
        elif g == 999:
            pass
        elif g in (33, 76):
            raise Unsupported(f"{where}: thread G{g}")
        elif g == 4:
            if self.cycle is not None or self.dwell_cycle:
                # kelv takes it as the next hole of the cycle in force: a rapid to its R field.
                raise Unsupported(f"{where}: a G4 dwell inside a drilling cycle or after a G4 "
                                  "without G80 between")
            self.count("G4 dwells")
            self.dwell_cycle = True
            self.add(Step("dwell", where, dwell=f["P"]))
        else:
            self.cycle_block(g, f, where)

    def move(self, g, target, where):
        kind = "rapid" if g == 0 else "feed"
        self.count("rapid moves" if g == 0 else "feed moves")
        # Right after G40 the control makes its compensation exit move on the next move, so
        # that move must be there even when it goes to the point already reached.
        exit_move = bool(self.steps) and self.steps[-1].kind == "comp" and \
            self.steps[-1].comp == 40
        if exit_move and close(target, self.pos):
            self.count("moves in place right after G40")
        self.add(Step(kind, where, target, feed=self.feed, spindle=self.spindle,
                      tool=self.tool, comp=self.comp, exit_move=exit_move))
        self.pos = target
        self.last_motion = kind

    def arc(self, g, target, f, where):
        centre = (f["I"], f["J"])
        start = self.pos
        if abs(start[2] - target[2]) > TOL:
            raise Unsupported(f"{where}: helical arc")
        if close(start, target):
            # kelv cuts a full turn for an arc across quadrants, nothing for one without.
            raise Unsupported(f"{where}: an arc that ends where it starts (a block without "
                              "a motion code after an arc repeats it)")
        a0 = math.atan2(start[1] - centre[1], start[0] - centre[0])
        a1 = math.atan2(target[1] - centre[1], target[0] - centre[0])
        sweep = (a1 - a0) if g == 3 else (a0 - a1)
        sweep %= 2 * math.pi
        if sweep < 1e-9:
            sweep = 2 * math.pi
        quadrants = f["E"] - f["Q"]
        self.count("G3 arcs" if g == 3 else "G2 arcs")
        if quadrants:
            self.count("arcs across quadrants")
        if not 1 <= f["E"] <= 4:
            self.count("arcs across the 0-degree point")
        self.add(Step("arc", where, target, centre=centre, ccw=(g == 3), radius=f["R"],
                      sweep=sweep, feed=self.feed, spindle=self.spindle, tool=self.tool,
                      comp=self.comp))
        self.pos = target
        self.last_motion = "arc"

    def cycle_block(self, g, f, where):
        if self.comp != 40:
            raise Unsupported(f"{where}: a cycle under cutter compensation")
        if g == 80 or self.cycle is None:
            if g == 80:
                self.cycle = None
                self.dwell_cycle = False
                return
            if g not in (81, 82, 83):
                raise Unsupported(f"{where}: cycle G{g}")
            if self.dwell_cycle:
                raise Unsupported(f"{where}: a drilling cycle after a G4 dwell without G80 "
                                  "between (kelv keeps the dwell as the cycle in force)")
            self.count(f"G{g} cycles")
            if self.last_motion == "arc":
                self.count("cycles right after an arc")
            elif self.last_motion == "feed":
                self.count("cycles right after a feed move")
            self.cycle = dict(code=g, level=self.pos[2], r=f["R"], depth=f["Z"],
                              dwell=f["P"] if g == 82 else 0.0, feed=f["F"],
                              peck=PECK_DEPTH if g == 83 else 0.0)
            if g == 81 and f["P"]:
                raise Unsupported(f"{where}: G81 with a dwell")
            self.first_move = False
        elif abs(self.cycle["r"] - f["R"]) > 0.0005:
            raise Unsupported(f"{where}: a new R plane within a cycle")
        else:
            f["G"] = 0  # kelv takes the blocks that follow as rapid moves
        c = self.cycle
        if c["dwell"]:
            self.count("holes with a dwell")
        self.add(Step("hole", where, (f["X"], f["Y"], f["Z"]), r=c["r"], level=c["level"],
                      depth=f["Z"], dwell=c["dwell"], feed=c["feed"], spindle=self.spindle,
                      tool=self.tool, code=c["code"], peck=c["peck"]))
        self.pos = (f["X"], f["Y"], c["level"])
        self.last_motion = "hole"


# ---------------------------------------------------------------------------------------
# rs274's canonical commands.


class Motion:
    def __init__(self, kind, start, end, label, state, centre=None, rotation=0):
        self.kind = kind  # TRAVERSE, FEED, ARC
        self.start = start
        self.end = end
        self.label = label
        self.centre = centre
        self.rotation = rotation
        self.__dict__.update(state)


class Marker:
    def __init__(self, kind, value, label, state):
        self.kind = kind  # CHANGE_TOOL, DWELL
        self.value = value
        self.label = label
        self.__dict__.update(state)


# "  23 N70    STRAIGHT_TRAVERSE(...)"; from six digits on the columns run together.
CANON = re.compile(r"^\s*\d+\s*(N(?:\d+|\.+))\s*([A-Z][A-Z_0-9]*)\((.*)\)\s*$")


def canonical_commands(path):
    """Motions and markers in order, each with the control's state it ran under."""
    state = dict(feed=0.0, speed=0.0, spindle="off", tlo=0.0, comp="off", tool=0,
                 units="inch", plane="XY")
    selected = 0
    pos = (0.0, 0.0, 0.0)
    events = []
    program_end = False
    with open(path) as f:
        text = f.read()
    for line in text.replace("executing", "").splitlines():
        m = CANON.match(line)
        if not m:
            continue
        label, name, args = m.groups()
        nums = [float(v) for v in re.findall(r"-?\d+\.\d+|-?\d+", args)]
        if name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            end = tuple(nums[:3])
            kind = "TRAVERSE" if name == "STRAIGHT_TRAVERSE" else "FEED"
            events.append(Motion(kind, pos, end, label, dict(state)))
            pos = end
        elif name == "ARC_FEED":
            end = (nums[0], nums[1], nums[5])
            events.append(Motion("ARC", pos, end, label, dict(state),
                                 centre=(nums[2], nums[3]), rotation=int(nums[4])))
            pos = end
        elif name == "SET_FEED_RATE":
            state["feed"] = nums[0]
        elif name == "SET_SPINDLE_SPEED":
            state["speed"] = nums[1]
        elif name == "START_SPINDLE_CLOCKWISE":
            state["spindle"] = "clockwise"
        elif name == "START_SPINDLE_COUNTERCLOCKWISE":
            state["spindle"] = "counter-clockwise"
        elif name == "STOP_SPINDLE_TURNING":
            state["spindle"] = "off"
        elif name == "USE_TOOL_LENGTH_OFFSET":
            state["tlo"] = nums[2]
        elif name == "SELECT_TOOL":
            selected = int(nums[0])
        elif name == "CHANGE_TOOL":
            state["tool"] = selected
            events.append(Marker("CHANGE_TOOL", selected, label, dict(state)))
        elif name == "DWELL":
            events.append(Marker("DWELL", nums[0], label, dict(state)))
        elif name == "USE_LENGTH_UNITS":
            state["units"] = "mm" if "MM" in args else "inch"
        elif name == "SELECT_PLANE":
            state["plane"] = args.replace("CANON_PLANE_", "")
        elif name == "COMMENT" and "cutter radius compensation" in args:
            state["comp"] = ("left" if "on left" in args else
                             "right" if "on right" in args else "off")
        elif name == "PROGRAM_END":
            program_end = True
    return events, program_end


# ---------------------------------------------------------------------------------------
# The comparison.

COMP_NAMES = {40: "off", 41: "left", 42: "right"}


class Mismatch(Exception):
    pass


class Comparison:
    def __init__(self, steps, events, tool_length_mm):
        self.steps = steps
        self.events = events
        self.k = 0
        self.pos = (0.0, 0.0, 0.0)
        self.tool_length_mm = tool_length_mm
        self.mismatches = []
        self.dialect = {}
        self.points = 0
        self.arc_segments = 0
        self.arcs = 0
        self.holes = 0

    def next_event(self, step):
        """The next motion or marker; straight motions that go nowhere (a canned cycle's
        moves to where the tool already is) are passed over."""
        while True:
            if self.k >= len(self.events):
                raise Mismatch(f"{step.where}: the NC output ends before {self.describe(step)}")
            event = self.events[self.k]
            self.k += 1
            if not isinstance(event, Motion):
                return event
            if event.kind == "ARC" or not close(event.end, self.pos, 1e-9):
                self.pos = event.end
                return event

    @staticmethod
    def describe(step):
        if step.kind == "dwell":
            return f"a dwell of {step.dwell:g} s"
        if step.kind == "comp":
            return f"compensation G{step.comp}"
        if step.kind == "position":
            return f"the positioning to the R plane at {fmt_point(step.target)}"
        return f"the {step.kind} to {fmt_point(step.target)}"

    def fail(self, step, event, text):
        raise Mismatch(f"{step.where} ({self.describe(step)}), NC line {event.label}: {text}")

    def check_state(self, step, event, cutting):
        if event.units != "mm":
            self.fail(step, event, "not in millimetres")
        if event.tool != step.tool:
            self.fail(step, event, f"tool {event.tool} in the spindle, the tool path has {step.tool}")
        want = self.tool_length_mm(step.tool)
        if abs(event.tlo - want) > 1e-3:
            self.fail(step, event, f"tool length offset {event.tlo:.4f} in force, tool "
                      f"{step.tool} has {want:.4f}")
        comp = COMP_NAMES[getattr(step, "comp", 40)]
        if event.comp != comp:
            self.fail(step, event, f"cutter compensation {event.comp}, the tool path has {comp}")
        if cutting:
            if abs(event.feed - step.feed) > FEED_TOL:
                self.fail(step, event, f"feed {event.feed:g}, the tool path asks for {step.feed:g}")
            if event.spindle != "clockwise" or abs(event.speed - step.spindle) > FEED_TOL:
                self.fail(step, event, f"spindle {event.spindle} at {event.speed:g}, the tool "
                          f"path asks for clockwise at {step.spindle:g}")

    def run(self):
        i = 0
        while i < len(self.steps):
            step = self.steps[i]
            i += 1
            try:
                getattr(self, "step_" + step.kind)(step)
                if step.target is not None:
                    self.points += 1
            except Mismatch as e:
                self.mismatches.append(str(e))
                i = self.resync(i - 1)
                if i is None:
                    self.mismatches.append("no way back into the tool path: comparison stopped")
                    return
        for event in self.events[self.k:]:
            if isinstance(event, Motion) and event.kind != "TRAVERSE":
                self.mismatches.append(f"NC line {event.label}: a {event.kind.lower()} move "
                                       "after the end of the tool path")
                break
            if isinstance(event, Marker):
                self.mismatches.append(f"NC line {event.label}: {event.kind} after the end of "
                                       "the tool path")
                break

    def resync(self, i):
        """After a mismatch at step i: on past the first motion that reaches the target of
        this step or one of the next few; the index of the step to go on with, or None."""
        for j in range(i, min(i + 10, len(self.steps))):
            target = self.steps[j].target
            if target is None:
                continue
            for k in range(self.k, min(self.k + 300, len(self.events))):
                event = self.events[k]
                if isinstance(event, Motion) and close(event.end, target):
                    self.k = k + 1
                    self.pos = event.end
                    if self.steps[j].kind == "hole":  # on past its dwell and retract
                        while self.k < len(self.events) and \
                                isinstance(self.events[self.k], Marker):
                            self.k += 1
                        if self.k < len(self.events):
                            self.pos = self.events[self.k].end
                            self.k += 1
                    return j + 1
        return None

    def reach(self, step, kinds, check):
        """Consumes motions of the given kinds up to the one that ends at the step's
        target; check(event) sees each of them."""
        if close(self.pos, step.target):
            if getattr(step, "exit_move", False):
                # The move in place right after G40: a motion of its own, even of length 0.
                event = self.events[self.k] if self.k < len(self.events) else None
                if not isinstance(event, Motion) or not close(event.end, step.target):
                    raise Mismatch(f"{step.where} ({self.describe(step)}): no move right after "
                                   "G40, so the control's compensation exit move is missing")
                if event.kind not in kinds:
                    self.fail(step, event, f"a {event.kind.lower()} move to "
                              f"{fmt_point(event.end)}")
                self.k += 1
                check(event)
            return
        for _ in range(MAX_MOTIONS[step.kind]):
            event = self.next_event(step)
            if isinstance(event, Marker):
                self.fail(step, event, f"{event.kind} where the tool path has none")
            if event.kind not in kinds:
                self.fail(step, event, f"a {event.kind.lower()} move to {fmt_point(event.end)}")
            check(event)
            if close(event.end, step.target):
                return
        self.fail(step, event, f"target not reached: the control is at {fmt_point(self.pos)}")

    def step_comp(self, step):
        pass

    def step_dwell(self, step):
        event = self.next_event(step)
        if not isinstance(event, Marker) or event.kind != "DWELL" or \
                abs(event.value - step.dwell) > TOL:
            self.fail(step, event, f"{event.kind} {getattr(event, 'value', '')}, the tool path "
                      f"dwells {step.dwell:g} s")

    def step_rapid(self, step):
        self.reach(step, ("TRAVERSE",), lambda e: self.check_state(step, e, cutting=False))

    def step_feed(self, step):
        self.reach(step, ("FEED",), lambda e: self.check_state(step, e, cutting=True))

    def step_end(self, step):
        step.tool = None
        self.reach(step, ("TRAVERSE",), lambda e: None)

    def step_arc(self, step):
        swept = [0.0]

        def check(event):
            self.check_state(step, event, cutting=True)
            if event.plane != "XY":
                self.fail(step, event, f"arc in the {event.plane} plane")
            if not close(event.centre, step.centre):
                self.fail(step, event, f"arc centre {fmt_point(event.centre)}, the tool path "
                          f"has {fmt_point(step.centre)}")
            if event.rotation != (1 if step.ccw else -1):
                self.fail(step, event, f"arc rotation {event.rotation}, the tool path has "
                          f"{'G3' if step.ccw else 'G2'}")
            for p in (event.start, event.end):
                r = math.hypot(p[0] - step.centre[0], p[1] - step.centre[1])
                if abs(r - step.radius) > 2 * TOL + 1e-4:
                    self.fail(step, event, f"arc point {fmt_point(p)} at radius {r:.4f}, the "
                              f"tool path's radius is {step.radius:g}")
            a0 = math.atan2(event.start[1] - event.centre[1], event.start[0] - event.centre[0])
            a1 = math.atan2(event.end[1] - event.centre[1], event.end[0] - event.centre[0])
            part = ((a1 - a0) if step.ccw else (a0 - a1)) % (2 * math.pi)
            swept[0] += part if part > 1e-9 else 2 * math.pi
            self.arc_segments += 1

        self.reach(step, ("ARC",), check)
        if not swept[0]:
            raise Mismatch(f"{step.where}: the arc to {fmt_point(step.target)} is not cut")
        if abs(swept[0] - step.sweep) * step.radius > 4 * TOL:
            raise Mismatch(f"{step.where}: the arc sweeps {math.degrees(swept[0]):.3f} degrees, "
                           f"the tool path {math.degrees(step.sweep):.3f}")
        self.arcs += 1

    def step_toolchange(self, step):
        while True:
            event = self.next_event(step)
            if isinstance(event, Marker) and event.kind == "CHANGE_TOOL":
                if event.value != step.tool:
                    self.fail(step, event, f"tool {event.value} changed in, the tool path has "
                              f"{step.tool}")
                if event.comp != "off":
                    self.fail(step, event, "tool change with cutter compensation on")
                break
            if isinstance(event, Marker) or event.kind != "TRAVERSE":
                self.fail(step, event, f"{event.kind} before the tool change")
        step.comp = 40
        targets = []
        self.reach(step, ("TRAVERSE",), targets.append)
        if targets:
            self.check_state(step, targets[-1], cutting=False)

    def step_hole(self, step):
        x, y = step.target[0], step.target[1]
        # Positioning over the hole and down to the R plane: rapids only.
        at_r = Step("position", step.where, (x, y, step.r), tool=step.tool, comp=40)
        self.reach(at_r, ("TRAVERSE",), lambda e: self.check_state(at_r, e, cutting=False))
        step.comp = 40
        reached = step.r
        while True:
            event = self.next_event(step)
            # G83 pecks: a feed of the peck depth Q, out and back in as rapids, down to depth.
            want = max(reached - step.peck, step.depth) if step.peck else step.depth
            if step.peck and isinstance(event, Motion) and event.kind == "TRAVERSE" and \
                    reached > step.depth and close(event.end[:2], (x, y)):
                continue
            if not isinstance(event, Motion) or event.kind != "FEED" or \
                    not close(event.end, (x, y, want)):
                self.fail(step, event, f"the hole is not drilled from Z {reached:g} to Z "
                          f"{want:g}: {event.kind} to {fmt_point(getattr(event, 'end', ()))}")
            self.check_state(step, event, cutting=True)
            reached = event.end[2]
            if abs(reached - step.depth) <= TOL:
                break
        if step.dwell:
            event = self.next_event(step)
            if not isinstance(event, Marker) or event.kind != "DWELL" or \
                    abs(event.value - step.dwell) > TOL:
                self.fail(step, event, f"no dwell of {step.dwell:g} s at the bottom: "
                          f"{event.kind} {getattr(event, 'value', '')}")
        event = self.next_event(step)
        if not isinstance(event, Motion) or event.kind != "TRAVERSE" or \
                not close(event.end[:2], (x, y)):
            self.fail(step, event, "no rapid retract from the hole")
        level = event.end[2]
        if abs(level - step.level) > TOL:
            if abs(level - max(step.level, step.r)) <= TOL:
                name = ("G98 retracts to the R plane where it lies above the start level "
                        "(the ISO-style control returns to the start level)")
                self.dialect[name] = self.dialect.get(name, 0) + 1
            else:
                self.fail(step, event, f"retract to Z {level:g}, the start level is "
                          f"{step.level:g}")
        self.holes += 1


# ---------------------------------------------------------------------------------------
# Running the jobs.


def write_control_files(directory):
    """rs274's tool table and parameter file, in inches: every tool with its own length
    and no radius (compensation then leaves the path as programmed)."""
    with open(os.path.join(directory, "TOOLS.tbl"), "w") as f:
        for tool in TOOLS:
            f.write(f"T{tool} P{tool} Z{tool_length_inch(tool):.4f} D0 ;tool {tool}\n")
    with open(os.path.join(directory, "PARAMS.var"), "w") as f:
        f.write("5220\t1.000000\n")


def run_rs274(rs274, directory, name):
    """Runs rs274 on the NC file NAME in directory; returns the run and the file of its
    canonical commands.
    rs274 keeps its tool table in $HOME/.tool.mmap, which it truncates at start: HOME is the
    run's own folder, so that runs at once do not cut each other's table (a SIGBUS) and
    nothing is written into the user's home."""
    write_control_files(directory)
    canon = os.path.join(directory, os.path.splitext(name)[0] + ".canon")
    run = subprocess.run([rs274, "-n", "0", "-t", "TOOLS.tbl", "-v", "PARAMS.var", "-g", name,
                          canon], cwd=directory, capture_output=True, text=True,
                          env=dict(os.environ, HOME=os.path.abspath(directory)))
    return run, canon


def compare_job(directory, job, rs274, title, quiet=False):
    """Runs rs274 on JOB.nc2 in directory and compares; returns (ok, coverage), or with quiet
    (ok, the first difference) and prints nothing."""
    run, canon = run_rs274(rs274, directory, job + ".nc2")
    messages = [line for line in (run.stdout + run.stderr).replace("executing", "\n").splitlines()
                if line.strip()]
    problems = []
    if run.returncode != 0:
        problems.append(f"rs274 ended with status {run.returncode}")
    # rs274 prints each refusal, then the NC line it refused.
    rejected = []
    for k, line in enumerate(messages):
        if re.match(r"N\d+ ", line):
            rejected.append(f"{line}  ({messages[k - 1] if k else 'no reason given'})")
        elif k + 1 == len(messages) or not re.match(r"N\d+ ", messages[k + 1]):
            problems.append(f"rs274: {line}")
    path = ToolPath(directory, job)
    problems.extend(path.problems)
    events, program_end = canonical_commands(canon)
    if not program_end:
        problems.append("rs274 did not reach the program end")
    comparison = Comparison(path.steps, events, lambda t: tool_length_inch(t) * MM_PER_INCH)
    comparison.run()
    # The first few refusals, then the first differences of the comparison.
    problems = [f"rejected: {r}" for r in rejected[:5]] + problems + comparison.mismatches
    if len(rejected) > 5:
        problems.insert(5, f"... {len(rejected) - 5} more lines rejected")
    with open(os.path.join(directory, job + ".nc2"), "rb") as f:
        nc_lines = f.read().count(b"\n")
    if quiet:
        return not problems and not rejected, (problems or [""])[0]
    targets = sum(1 for step in path.steps if step.target is not None)
    print(f"== {title}: {nc_lines} NC lines, {len(rejected)} rejected; {targets} end points "
          f"of the tool path, {comparison.points} reached in order and as asked (of them "
          f"{comparison.arcs} arcs, in {comparison.arc_segments} arc moves, and "
          f"{comparison.holes} holes)")
    for name, count in sorted(comparison.dialect.items()):
        print(f"   dialect of rs274, not a fault of the post: {count} holes: {name}")
    for problem in problems[:20]:
        print("   MISMATCH " + problem)
    if len(problems) > 20:
        print(f"   ... {len(problems) - 20} more")
    return not problems and not rejected, path.coverage


# Faults the comparison must find, made in the generated job's NC output: a post that drops a
# motion code, an F or an arc centre writes such lines. Each is (what, line pattern, change):
# the first line matching the pattern (after the line matching the first group, when the
# pattern has two lines) is changed.
FAULTS = [
    ("the G0 of the positioning to a cycle's first hole",
     re.compile(r"^(N\d+) G0 (X[^\r\n]*)(\r?\n)(?=N\d+ G98 )", re.M), r"\1 \2\3"),
    ("the F of the first feed move after a cycle",
     re.compile(r"^(N\d+ G80\r?\nN\d+ G1 [^\r\n]*?) F\d+", re.M), r"\1"),
    ("the centre of an arc", re.compile(r"^(N\d+ G[23] [^\r\n]*?) I\S+ J\S+", re.M), r"\1"),
]


def check_faults_found(directory, job, rs274):
    """Runs the comparison on the NC output with each of FAULTS made in it: each must fail."""
    with open(os.path.join(directory, job + ".nc2"), "rb") as f:
        good = f.read().decode("latin-1")
    ok = True
    try:
        for what, pattern, change in FAULTS:
            bad, made = pattern.subn(change, good, count=1)
            if not made:
                print(f"   MISMATCH no NC line to drop {what} from")
                ok = False
                continue
            with open(os.path.join(directory, job + ".nc2"), "wb") as f:
                f.write(bad.encode("latin-1"))
            passed, first = compare_job(directory, job, rs274, job, quiet=True)
            print(f"   without {what}: {'NOT FOUND' if passed else 'found: ' + first[:150]}")
            ok = ok and not passed
    finally:
        with open(os.path.join(directory, job + ".nc2"), "wb") as f:
            f.write(good.encode("latin-1"))
    return ok


# What the generated job must hold, so that every kind of block is compared.
GENERATED_COVERAGE = ["rapid moves", "feed moves", "G2 arcs", "G3 arcs", "arcs across quadrants",
                      "arcs across the 0-degree point", "cycles right after an arc",
                      "cycles right after a feed move", "G81 cycles", "G82 cycles",
                      "holes with a dwell", "tool changes from a header", "tool changes by T",
                      "G41", "G42", "G40"]


# Small jobs, each with a tool path that a post can get wrong: (tool path, end point record of the
# header or "", what the comparison must see). The tool starts at the header's tool-change point
# (10, 10, 50).
CASE_HEADER = "0 0 100\nc 10 10 50 1\ns 3000 300\nz 50\nn OP1\n"
CASES = {
    # A dwell block and a cycle's dwell, each with its decimals: G4 is a block of its own.
    "dwell": ("""G0 X10 Y10 Z50
G0 X20 Y20 Z5
G82 X20 Y20 Z-5 R2 P0.5 F80
G82 X30 Y20 Z-5 R2
G80
G1 Z-1 F100
G4 P0.001
G1 X25 Z-1.5
G0 Z50
M30
""", "", ["G4 dwells", "holes with a dwell"]),
    # A tool path that ends with cutter compensation on: the end of the run turns it off before
    # its G28 retract, with an end point (the clearance move first) and without.
    "compensation_at_end": ("""G0 X10 Y10 Z50
G0 X20 Y20 Z5
G1 Z-1 F100
G41
G1 X40 F300
G1 Y40
M30
""", "", ["G41"]),
    "compensation_at_end_point": ("""G0 X10 Y10 Z50
G0 X20 Y20 Z5
G1 Z-1 F100
G42
G1 X40 F300
G1 Y40
M30
""", "e 0 0 100\n", ["G42"]),
    # G40, then a rapid to the point already reached: the control's exit move is made on it.
    "exit_move_after_g40": ("""G0 X10 Y10 Z50
G0 X20 Y20 Z5
G1 Z-1 F100
G41
G1 X40 F300
G1 Y40
G40
G0 X40 Y40 Z-1
G0 Z50
M30
""", "", ["moves in place right after G40"]),
    # Deep-hole drilling: G83 with the post's peck depth Q.
    "g83_peck": ("""G0 X10 Y10 Z50
G0 X20 Y20 Z5
G83 X20 Y20 Z-7 R2 F100
G83 X30 Y20 Z-7 R2
G83 X40 Y20 Z-7 R2
G80
G0 Z50
M30
""", "", ["G83 cycles"]),
}


def run_case(args, rs274, name):
    """Runs kelv with the mill post on one of CASES and compares."""
    blocks, end_record, needs = CASES[name]
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "CASE.job"), "w") as f:
        f.write(f"1 CASE VMC MM ABS 0 0.0 0.0 0.0 NONE NONE\nPATH.nc2 {name}\n")
    with open(os.path.join(work, "PATH.txt"), "w") as f:
        f.write(CASE_HEADER + end_record)
    with open(os.path.join(work, "PATH.nc2"), "w", newline="\r\n") as f:
        f.write(blocks)
    subprocess.run([args.kelv_asm, args.listing, os.path.join(work, "mill.nc9")], check=True)
    run = subprocess.run([args.kelv, "CASE", "@mill"], cwd=work, capture_output=True, text=True)
    if run.returncode != 0:
        print(f"kelv CASE @mill ended with status {run.returncode}:\n{run.stdout}")
        return False
    with open(os.path.join(work, "CASE.nc2"), "rb") as f:
        print(f.read().decode("latin-1").replace("\r\n", "\n"), end="")
    ok, coverage = compare_job(work, "CASE", rs274, f"case {name}")
    missing = [what for what in needs if not coverage.get(what)]
    if missing:
        print("   MISMATCH the case's tool path lacks: " + ", ".join(missing))
        ok = False
    return ok


def run_all(args, rs274):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    example = os.path.join(work, "example")
    generated = os.path.join(work, "generated")
    os.makedirs(example)
    image = os.path.join(work, "mill.nc9")
    subprocess.run([args.kelv_asm, args.listing, image], check=True)
    for name in os.listdir(args.example_dir):
        if name.endswith((".job", ".txt", ".nc2")):
            shutil.copy(os.path.join(args.example_dir, name), example)
    subprocess.run([sys.executable, args.gen_job, "3000", generated, "GEN", "--operations", "3",
                    "--tool-change-every", "400"], check=True)
    ok = True
    for directory, job in ((example, "MILL"), (generated, "GEN")):
        shutil.copy(image, os.path.join(directory, "mill.nc9"))
        run = subprocess.run([args.kelv, job, "@mill"], cwd=directory, capture_output=True,
                             text=True)
        if run.returncode != 0:
            print(f"kelv {job} @mill ended with status {run.returncode}:\n{run.stdout}")
            return False
        good, coverage = compare_job(directory, job, rs274, f"{job} ({directory})")
        ok = ok and good
        if job == "GEN":
            missing = [what for what in GENERATED_COVERAGE if not coverage.get(what)]
            print("   covers: " + ", ".join(f"{coverage.get(w, 0)} {w}" for w in GENERATED_COVERAGE))
            if missing:
                print("   MISMATCH the generated job lacks: " + ", ".join(missing))
                ok = False
            if good:
                ok = check_faults_found(directory, job, rs274) and ok
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kelv")
    parser.add_argument("--kelv-asm")
    parser.add_argument("--listing")
    parser.add_argument("--example-dir")
    parser.add_argument("--gen-job")
    parser.add_argument("--work")
    parser.add_argument("--compare", nargs=2, metavar=("DIR", "JOB"))
    parser.add_argument("--case", choices=sorted(CASES))
    args = parser.parse_args()
    rs274 = shutil.which("rs274")
    if rs274 is None:
        print("SKIPPED: rs274 is not installed (Debian package linuxcnc-uspace, which "
              "scripts/install-deps installs when run as root)")
        return SKIP
    try:
        if args.compare:
            ok, _ = compare_job(os.path.abspath(args.compare[0]), args.compare[1], rs274,
                                args.compare[1])
        elif args.case:
            ok = run_case(args, rs274, args.case)
        else:
            ok = run_all(args, rs274)
    except Unsupported as e:
        print(f"MISMATCH the tool path holds what this comparison does not model: {e}")
        ok = False
    print("agree" if ok else "DIFFERENCES FOUND")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
