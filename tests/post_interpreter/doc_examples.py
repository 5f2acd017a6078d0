#!/usr/bin/env python3
"""Runs the example jobs shown in the documents and compares their NC output with the text shown.

The files of an example job are taken from the documents themselves, so that a document and
this test cannot drift apart. A marker names the job and the file of the code block after it:

  Markdown (README.md, doc/*.md: the indented or fenced block after the marker):
    <!-- doc-job JOB: FILE -->                a file of job JOB, written into its folder
    <!-- doc-job JOB: output FILE -->         the NC output of JOB, the whole of it
    <!-- doc-job JOB: output FILE begins -->  the first lines of the NC output
    <!-- doc-job JOB: files from DIR -->      (no block) the job's files are those of DIR,
                                              a folder of the source tree
  man pages (the .EX ... .EE block after the marker):
    .\\" doc-job JOB: FILE                     and the same forms as above

Every job is run with the example mill post (examples/post_interpreter/mill.lst, assembled by
kelv-asm): `kelv JOB @mill` in a folder of its own; the NC output, its CR LF line ends read as
LF, must equal the text shown (or begin with it). A document given as holding example jobs
that holds no marker, a job without an output or without files, a run that fails: each is a
failure. The documents given with --scan are read the same way but may hold no job, so that an
example job added to any document is run.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys

MD_MARKER = re.compile(r"^<!--\s*doc-job\s+(\S+):\s*(.*?)\s*-->\s*$")
MAN_MARKER = re.compile(r'^\.\\"\s*doc-job\s+(\S+):\s*(.*?)\s*$')


def md_block(lines, at):
    """The code block after line `at` of a Markdown file: fenced, or indented by 4 spaces."""
    i = at + 1
    while i < len(lines) and lines[i].strip() == "":
        i += 1
    if i < len(lines) and lines[i].startswith("```"):
        j = i + 1
        while j < len(lines) and not lines[j].startswith("```"):
            j += 1
        return lines[i + 1 : j]
    block = []
    while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
        block.append(lines[i][4:])
        i += 1
    while block and block[-1] == "":
        block.pop()
    return block


def man_text(line):
    """A line of an .EX block as it is shown: the escapes the pages use, undone."""
    out = line.replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'")
    out = out.replace("\\&", "")
    if "\\" in out:
        raise ValueError(f"an escape this test does not read: {line!r}")
    return out


def man_block(lines, at):
    i = at + 1
    while i < len(lines) and lines[i].strip() in (".PP", ""):
        i += 1
    if i >= len(lines) or lines[i].strip() != ".EX":
        raise ValueError(f"line {at + 1}: the marker is not followed by .EX")
    j = i + 1
    while j < len(lines) and lines[j].strip() != ".EE":
        j += 1
    return [man_text(line) for line in lines[i + 1 : j]]


def collect(document):
    """The example jobs of a document: {job: {"files": {name: text}, "outputs": [...], "dir"}}."""
    lines = document.read_text(encoding="utf-8").split("\n")
    is_man = document.suffix != ".md"
    marker = MAN_MARKER if is_man else MD_MARKER
    jobs = {}
    for at, line in enumerate(lines):
        m = marker.match(line)
        if not m:
            continue
        name, what = m.group(1), m.group(2).split()
        job = jobs.setdefault(name, {"files": {}, "outputs": [], "dir": None})
        where = f"{document.name}:{at + 1}"
        if what[:2] == ["files", "from"] and len(what) == 3:
            job["dir"] = what[2]
            continue
        block = man_block(lines, at) if is_man else md_block(lines, at)
        if not block:
            raise ValueError(f"{where}: no code block after the marker")
        text = "\n".join(block) + "\n"
        if what[0] == "output" and len(what) in (2, 3):
            prefix = len(what) == 3
            if prefix and what[2] != "begins":
                raise ValueError(f"{where}: unknown marker {line!r}")
            job["outputs"].append((what[1], text, prefix, where))
        elif len(what) == 1:
            job["files"][what[0]] = text
        else:
            raise ValueError(f"{where}: unknown marker {line!r}")
    return jobs


def run_job(args, document, name, job, post, source_dir):
    work = args.work / f"{document.stem}-{name}"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    shutil.copy(post, work / "mill.nc9")
    if job["dir"]:
        for f in (source_dir / job["dir"]).iterdir():
            if f.suffix in (".job", ".txt", ".nc2"):
                shutil.copy(f, work / f.name)
    for file_name, text in job["files"].items():
        (work / file_name).write_bytes(text.encode())
    run = subprocess.run([args.kelv, name, "@mill"], cwd=work, capture_output=True, text=True,
                         timeout=60)
    failures = []
    if run.returncode != 0 or "Done" not in run.stdout.splitlines():
        failures.append(f"{document.name}: job {name}: kelv exit {run.returncode}\n"
                        f"{run.stdout}{run.stderr}")
        return failures
    for output, shown, prefix, where in job["outputs"]:
        made = (work / output).read_bytes().decode("latin-1")
        if "\n" in made.replace("\r\n", ""):
            failures.append(f"{where}: {output} has a line end that is not CR LF")
        made = made.replace("\r\n", "\n")
        ok = made.startswith(shown) if prefix else made == shown
        if not ok:
            made_lines, shown_lines = made.split("\n"), shown.split("\n")
            if prefix:
                made_lines = made_lines[: len(shown_lines) - 1] + [""]
            line = next((i for i, (a, b) in enumerate(zip(made_lines, shown_lines)) if a != b),
                        min(len(made_lines), len(shown_lines)))
            failures.append(
                f"{where}: job {name}: {output} differs from the text shown at its line "
                f"{line + 1}:\n  shown: {shown_lines[line] if line < len(shown_lines) else '(end)'!r}"
                f"\n  made:  {made_lines[line] if line < len(made_lines) else '(end)'!r}")
        else:
            print(f"{where}: job {name}: {output} as shown "
                  f"({'first ' if prefix else ''}{shown.count(chr(10))} lines)")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kelv", required=True)
    parser.add_argument("--kelv-asm", required=True)
    parser.add_argument("--listing", required=True, type=pathlib.Path)
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--scan", nargs="*", default=[], type=pathlib.Path,
                        help="further documents, which may hold no example job")
    parser.add_argument("documents", nargs="+", type=pathlib.Path,
                        help="documents that hold example jobs")
    args = parser.parse_args()
    args.kelv = str(pathlib.Path(args.kelv).resolve())
    args.work.mkdir(parents=True, exist_ok=True)
    post = args.work / "mill.nc9"
    subprocess.run([args.kelv_asm, str(args.listing), str(post)], check=True)
    failures, ran = [], 0
    required = set(args.documents)
    scanned = [d for d in args.scan if d not in required]
    for document in args.documents + scanned:
        try:
            jobs = collect(document)
        except ValueError as e:
            failures.append(f"{document}: {e}")
            continue
        if not jobs and document in required:
            failures.append(f"{document}: no doc-job markers (no example job found)")
        for name, job in jobs.items():
            if not job["outputs"]:
                failures.append(f"{document.name}: job {name}: no output marker")
                continue
            if not job["files"] and not job["dir"]:
                failures.append(f"{document.name}: job {name}: no files")
                continue
            failures += run_job(args, document, name, job, post, args.source_dir)
            ran += 1
    for f in failures:
        print("FAIL " + f)
    print(f"{ran} example jobs run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
