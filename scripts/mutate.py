#!/usr/bin/env python3
"""A small mutation pass: do the unit tests notice when the code they guard changes behaviour?

For each unit, the script copies the tree into a scratch folder (the working tree is never
touched), makes mutants of the unit's source one at a time (a comparison flipped, && and ||
swapped, a negation dropped, true and false swapped, a whole-line statement dropped, a whole
number changed by one), rebuilds the unit's test executables and runs their tests. A mutant is
killed when a test fails or times out, survives when all pass, and does not count when it does
not compile. The mutants of a unit are a fixed sample (the same seed gives the same mutants), and
each unit stops at its time budget.

    scripts/mutate.py                      # every unit, 25 mutants each
    scripts/mutate.py --units store --mutants 40 --budget 1200
"""
import argparse
import dataclasses
import os
import random
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The unit's source and the test executables that guard it (their ctest labels).
UNITS = {
    "engine": ("src/core/runs/drafts.cpp", ["test_drafts", "test_driver"]),
    "store": ("src/core/account/store.cpp", ["test_store", "test_dialogs"]),
    "progress": ("src/core/runs/progress.cpp", ["test_progress"]),
    "sheets": ("src/core/sources/sheets.cpp", ["test_sheets"]),
}

COMPARISONS = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ", " == ": " != ", " != ": " == "}
LOGIC = {" && ": " || ", " || ": " && "}
WORDS = {"true": "false", "false": "true"}
TEST_TIMEOUT_S = 120


@dataclasses.dataclass
class Mutant:
    line: int  # 0-based
    original: str
    mutated: str
    kind: str

    def describe(self, source):
        return f"{source}:{self.line + 1} [{self.kind}]\n    - {self.original.strip()}\n    + {self.mutated.strip() or '(dropped)'}"


def masked(line):
    """The line with string and character literals and the comment blanked: no mutant inside them."""
    out = re.sub(r'"(?:\\.|[^"\\])*"', lambda m: " " * len(m.group()), line)
    out = re.sub(r"'(?:\\.|[^'\\])*'", lambda m: " " * len(m.group()), out)
    comment = out.find("//")
    return out if comment < 0 else out[:comment] + " " * (len(out) - comment)


def replacements(line, table, kind):
    """One mutant per occurrence of each key of the table in the code part of the line."""
    code = masked(line)
    for before, after in table.items():
        for match in re.finditer(re.escape(before) if not before.isalpha() else rf"\b{before}\b", code):
            yield line[:match.start()] + after + line[match.end():], kind


def number_changes(line):
    code = masked(line)
    for match in re.finditer(r"(?<![\w.])(\d+)(?![\w.])", code):
        value = int(match.group(1))
        for changed in {value + 1, max(value - 1, 0)} - {value}:
            yield line[:match.start()] + str(changed) + line[match.end():], "constant"


def negation_drops(line):
    code = masked(line)
    for match in re.finditer(r"!(?!=)", code):
        yield line[:match.start()] + line[match.end():], "negation"


def statement_drop(lines, i):
    """A whole-line statement that starts and ends on this line, not a declaration's end."""
    stripped = masked(lines[i]).strip()
    previous = masked(lines[i - 1]).strip() if i else ""
    if not stripped.endswith(";") or stripped.startswith(("return", "}", "case", "break", "using", "namespace")):
        return None
    if previous and not previous.endswith((";", "{", "}", ")")):
        return None
    if re.match(r"^(const\s+)?[\w:<>, *&]+\s+[\w]+(\s*[=({].*)?;$", stripped):
        return None  # a declaration: dropping it only fails the build
    return ""


def mutants_of(text):
    lines = text.split("\n")
    found = []
    depth = 0
    for i, line in enumerate(lines):
        code = masked(line).strip()
        inside = depth > 0
        depth += code.count("{") - code.count("}")
        if not inside or not code or code.startswith(("#", "//")):
            continue
        for mutated, kind in [*replacements(line, COMPARISONS, "comparison"), *replacements(line, LOGIC, "logic"),
                              *replacements(line, WORDS, "boolean"), *number_changes(line), *negation_drops(line)]:
            found.append(Mutant(i, line, mutated, kind))
        dropped = statement_drop(lines, i)
        if dropped is not None:
            found.append(Mutant(i, line, dropped, "statement"))
    return found


def run(command, cwd, timeout=None, env=None):
    try:
        return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=timeout, env=env).returncode
    except subprocess.TimeoutExpired:
        return None


def copy_tree(scratch):
    """The tracked and new files of the working tree, without build folders."""
    files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT, stdout=subprocess.PIPE,
                           text=True, check=True).stdout.split("\n")
    tree = scratch / "tree"
    for name in filter(None, files):
        source = ROOT / name
        if source.is_file():
            target = tree / name
            target.parent.mkdir(parents=True, exist_ok=True)
            if not target.exists() or target.read_bytes() != source.read_bytes():
                shutil.copy2(source, target)
    modules = tree / "node_modules"
    if not modules.exists() and (ROOT / "node_modules").exists():
        modules.symlink_to(ROOT / "node_modules")
    return tree


class Workbench:
    def __init__(self, scratch):
        self.tree = copy_tree(scratch)
        self.build = scratch / "build"
        configure = ["cmake", "-S", str(self.tree), "-B", str(self.build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug"]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        if run(configure, ROOT) != 0:
            sys.exit("the scratch tree does not configure")

    def verdict(self, targets):
        """'killed', 'survived' or 'uncompiled' for the tree as it stands."""
        if run(["cmake", "--build", str(self.build), "--target", *targets], ROOT) != 0:
            return "uncompiled"
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        labels = "^(" + "|".join(targets) + ")$"
        code = run(["ctest", "--test-dir", str(self.build), "-L", labels, "--stop-on-failure", "--timeout",
                    str(TEST_TIMEOUT_S), "--parallel", str(os.cpu_count() or 2)], ROOT, env=env)
        return "survived" if code == 0 else "killed"


def mutate_unit(bench, name, count, budget, seed):
    source, targets = UNITS[name]
    path = bench.tree / source
    pristine = path.read_text()
    if bench.verdict(targets) != "survived":
        sys.exit(f"{name}: the tests do not pass on the unchanged code")
    candidates = mutants_of(pristine)
    random.Random(f"{seed}:{name}").shuffle(candidates)
    lines = pristine.split("\n")
    tally = {"killed": [], "survived": [], "uncompiled": []}
    started = time.monotonic()
    try:
        for mutant in candidates:
            counted = len(tally["killed"]) + len(tally["survived"])
            if counted >= count or time.monotonic() - started > budget:
                break
            changed = lines.copy()
            changed[mutant.line] = mutant.mutated
            path.write_text("\n".join(changed))
            verdict = bench.verdict(targets)
            tally[verdict].append(mutant)
            print(f"  {verdict:10} {mutant.describe(source)}", flush=True)
    finally:
        path.write_text(pristine)
    counted = len(tally["killed"]) + len(tally["survived"])
    score = 100.0 * len(tally["killed"]) / counted if counted else 0.0
    print(f"{name}: {len(tally['killed'])} of {counted} mutants killed ({score:.0f}%), "
          f"{len(tally['uncompiled'])} did not compile, {time.monotonic() - started:.0f} s", flush=True)
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--units", nargs="*", default=list(UNITS), choices=list(UNITS))
    parser.add_argument("--mutants", type=int, default=25, help="mutants that compile, per unit")
    parser.add_argument("--budget", type=int, default=900, help="seconds per unit")
    parser.add_argument("--seed", default="marlinde")
    parser.add_argument("--scratch", default=str(ROOT / "build-mutate"))
    args = parser.parse_args()
    bench = Workbench(Path(args.scratch))
    survivors = []
    for name in args.units:
        print(f"{name}: {UNITS[name][0]}", flush=True)
        survivors += [(name, m) for m in mutate_unit(bench, name, args.mutants, args.budget, args.seed)["survived"]]
    if survivors:
        print("\nsurvivors (a test is missing, or the mutant changes nothing the program does):")
        for name, mutant in survivors:
            print(mutant.describe(UNITS[name][0]))


if __name__ == "__main__":
    main()
