#!/usr/bin/env python3
"""zebu-view on a tablet too big to draw whole, and on outputs that do not take the drawing.

  check_view_limits.py --zebu ZEBU --view ZEBU-VIEW --work DIR

ZEBU makes a tablet of 2000 x 1000 keys from a short definition. zebu-view must draw its first
100000 keys (row by row) with a note of the rest in the drawing and one line on standard error,
exit status 0, and stay below a memory bound far under what the whole drawing would take
(where the platform tells a child's peak memory). A failed write is reported with exit status
1 and leaves no drawing behind; a damaged file is found out before anything is written, also
when the damage is in a key that is not drawn.
"""

import argparse
import os
import stat
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

from check_pictures import elements, i16, i32

CAP = 100000
COLUMNS = 2000
ROWS = 1000
KEYS = COLUMNS * ROWS
NOTE = "drew %d of %d keys; the rest left out" % (CAP, KEYS)
# The whole drawing is some 180 MB of text, and building it took some 380 MB; drawn in part
# and streamed it takes some 18 MB (the file, 8 MB, is read whole), some 75 MB in a build
# with AddressSanitizer, whose freed memory is held back for a while.
MEMORY_BOUND = 128 * 1024 * 1024

DEFINITION = """BEGIN TABLET
TABLET AREA 0 0 %d %d
KEY SIZE 1 1
FILE NEW BIG
TABLET CMD 1 1 'LINE#13#'
TABLET CMD %d %d 'LAST#13#'
END TABLET
END
""" % (COLUMNS, ROWS, COLUMNS, ROWS)


def run_measured(command, stdout):
    """Runs command; returns its exit status, standard error and peak memory in bytes (None
    where the platform does not tell it)."""
    child = subprocess.Popen(command, stdout=stdout, stderr=subprocess.PIPE)
    if not hasattr(os, "wait4"):
        _, errors = child.communicate()
        return child.returncode, errors.decode(), None
    errors = child.stderr.read()
    child.stderr.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    # ru_maxrss is in kilobytes on Linux and the BSDs, in bytes on macOS.
    peak = usage.ru_maxrss if sys.platform == "darwin" else usage.ru_maxrss * 1024
    return child.returncode, errors.decode(), peak


def check_capped_drawing(tablet, svg_path):
    """The drawing holds the first CAP keys row by row, the text of key 1 1, and the note."""
    problems = []
    root = ET.parse(svg_path).getroot()
    keys = [(int(e.get("data-column")), int(e.get("data-row")))
            for e in elements(root, "rect", "key")]
    expected = [(c, r) for r in range(1, ROWS + 1) for c in range(1, COLUMNS + 1)][:CAP]
    if keys != expected:
        problems.append("drawn keys: %d, expected the first %d row by row (first %r, last %r)"
                        % (len(keys), CAP, keys[:1], keys[-1:]))
    texts = {(int(e.get("data-column")), int(e.get("data-row"))): e.text
             for e in elements(root, "text", "command")}
    if texts != {(1, 1): "LINE#13#"}:
        problems.append("command texts drawn: %r, expected key 1 1's only" % texts)
    notes = [e.text for e in elements(root, "text", "left-out")]
    if notes != [NOTE]:
        problems.append("note in the drawing: %r, expected %r" % (notes, NOTE))
    with open(tablet, "rb") as f:
        header = f.read(62)
    if (i16(header, 52), i16(header, 54)) != (COLUMNS, ROWS):
        problems.append("ZEBU made a tablet of %d x %d keys" % (i16(header, 52),
                                                               i16(header, 54)))
    return problems


def check_big_tablet(view, work, tablet):
    failures = []
    out = os.path.join(work, "BIG.svg")
    status, errors, peak = run_measured([view, tablet, "-o", out], subprocess.DEVNULL)
    if status != 0 or errors != "zebu-view: %s: %s\n" % (tablet, NOTE):
        failures.append("-o: exit status %d, standard error %r" % (status, errors))
    if peak is None:
        print("peak memory: not told on this platform, not checked")
    elif peak >= MEMORY_BOUND:
        failures.append("peak memory %d bytes, expected below %d" % (peak, MEMORY_BOUND))
    else:
        print("peak memory %d bytes (bound %d)" % (peak, MEMORY_BOUND))
    if os.path.exists(out):
        failures += check_capped_drawing(tablet, out)
        with open(out, "rb") as f:
            drawing = f.read()
        print("drawing of %d bytes" % len(drawing))
        piped = subprocess.run([view, tablet], capture_output=True)
        if piped.returncode != 0 or piped.stdout != drawing:
            failures.append("standard output: exit status %d, %s the drawing of -o"
                            % (piped.returncode,
                               "the same as" if piped.stdout == drawing else "not"))
    else:
        failures.append("-o made no drawing")
    return failures


def damaged_copies(work, tablet):
    """(name, path, what stderr must say) of two damaged copies of the tablet: one without its
    last byte, one whose last key (not drawn) points outside the data area."""
    with open(tablet, "rb") as f:
        data = bytearray(f.read())
    cut = os.path.join(work, "CUT.TAB")
    with open(cut, "wb") as f:
        f.write(data[:-1])
    last_key = i32(data, 48) + 4 * (KEYS - 1)
    struct.pack_into("<i", data, last_key, i32(data, 44) + 100)
    wrong = os.path.join(work, "WRONG-LAST-KEY.TAB")
    with open(wrong, "wb") as f:
        f.write(data)
    return [("cut by one byte", cut, "damaged tablet file: the data area runs past"),
            ("last key outside the data area", wrong,
             "the text block of key %d %d lies outside" % (COLUMNS, ROWS))]


def check_failures(view, work, tablet):
    failures = []
    previous = os.path.join(work, "PREVIOUS.svg")
    # (case, file drawn, -o name or None, standard output file or None, what stderr says).
    cases = [("-o into a folder that does not exist", tablet,
              os.path.join(work, "no-such-folder", "BIG.svg"), None, "cannot write"),
             ]
    for name, path, says in damaged_copies(work, tablet):
        cases.append((name + ", -o onto a drawing", path, previous, None, says))
        cases.append((name + ", standard output", path, None, os.path.join(work, "out.svg"),
                      says))
    # A device that fails every write: as root a node of its own in the work folder, so that a
    # program that deletes what it cannot write never takes the system's /dev/full with it.
    full = None
    if os.path.exists("/dev/full"):
        full = "/dev/full"
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            full = os.path.join(work, "full")
            if os.path.lexists(full):
                os.remove(full)
            os.mknod(full, 0o666 | stat.S_IFCHR, os.stat("/dev/full").st_rdev)
        cases.append(("-o a full device", tablet, full, None, "cannot write " + full))
        cases.append(("standard output a full device", tablet, None, full,
                      "cannot write the standard output"))
    else:
        print("/dev/full: not on this system, those cases skipped")
    for case, path, out, stdout_name, says in cases:
        with open(previous, "w") as f:
            f.write("previous drawing\n")
        command = [view, path] + (["-o", out] if out else [])
        with open(stdout_name or os.devnull, "wb") as stdout:
            run = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, text=True)
        problems = []
        if run.returncode != 1 or says not in run.stderr or run.stderr.count("\n") != 1:
            problems.append("exit status %d, standard error %r" % (run.returncode, run.stderr))
        if out == previous:
            with open(previous) as f:
                if f.read() != "previous drawing\n":
                    problems.append("the file at the -o name was changed")
        elif out and out != full and os.path.exists(out):
            problems.append("a drawing was left behind")
        if stdout_name and stdout_name != full and os.path.getsize(stdout_name) != 0:
            problems.append("%d bytes on standard output" % os.path.getsize(stdout_name))
        if out is not None and out == full and not (os.path.exists(full) and
                                                   stat.S_ISCHR(os.stat(full).st_mode)):
            problems.append("%s is no longer a device" % full)
        print("%s: %s" % (case, "; ".join(problems) or "ok"))
        failures += ["%s: %s" % (case, p) for p in problems]
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zebu", required=True)
    parser.add_argument("--view", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    with open(os.path.join(work, "big.def"), "w") as f:
        f.write(DEFINITION)
    subprocess.run([args.zebu, "big"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    tablet = os.path.join(work, "BIG.TAB")
    failures = check_big_tablet(args.view, work, tablet)
    failures += check_failures(args.view, work, tablet)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
