#!/usr/bin/env python3
"""Plants mechanical slips in the lines a change touched and says which ones no test catches.

    python3 tools/mutate.py [RANGE] [options]

RANGE is a git range (HEAD~3..HEAD, main..topic) or one commit (its own change); without one,
the uncommitted change against HEAD. Only the program's and the device's sources are mutated
(C and C++ outside tests/, bench/ and fuzz/), and only on the lines the change added.

For each mutant, one at a time: the file is rewritten, the build folder rebuilt incrementally,
and the tests run (by default that build's CTest tests, stopping at the first failure; CTest
runs the tests that failed last first, so a test that caught one slip is tried first on the
next). The file is put back afterwards, also when the run is interrupted. A mutant the compiler
refuses (warnings are errors in the test builds) counts as caught by the compiler.

The slips: a comparison operator changed (< and <=, > and >=, == and !=), an integer constant
one up or one down, true and false swapped, a statement dropped, a condition dropped (an if or
while that always holds, or one operand of && or || gone), two neighbouring arguments swapped.

The report lists every survivor with file, line and the slip; the exit code is 0 when the
tool ran, whatever survived, and 2 on bad options or a build that fails before any mutant.
"""

import argparse
import fcntl
import os
import random
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
EXCLUDED_TOP = ("tests/", "bench/", "fuzz/", "build/")


@dataclass
class Mutant:
    path: str  # relative to the top of the tree
    line: int  # 1-based
    kind: str
    before: str  # the whole line as it was
    after: str  # the whole line mutated
    outcome: str = ""
    detail: str = ""
    seconds: float = 0.0

    def describe(self) -> str:
        return f"{self.path}:{self.line}: {self.kind}: {self.before.strip()}  ->  {self.after.strip()}"


# ---------------------------------------------------------------------------------------------
# Which lines the change touched


def git(top: str, *args: str) -> str:
    return subprocess.run(["git", "-C", top, *args], check=True, capture_output=True,
                          text=True).stdout


def changed_lines(top: str, revision: str | None) -> dict[str, set[int]]:
    """Maps each mutable file of the change to the line numbers it added (in its new text)."""
    if revision is None:
        diff = git(top, "diff", "-U0", "HEAD", "--")
    elif ".." in revision:
        diff = git(top, "diff", "-U0", revision, "--")
    else:
        diff = git(top, "diff", "-U0", f"{revision}~1", revision, "--")
    lines: dict[str, set[int]] = {}
    current = None
    for text in diff.splitlines():
        if text.startswith("+++ "):
            name = text[4:]
            current = name[2:] if name.startswith("b/") else None
            if current and (not current.endswith(SOURCE_SUFFIXES) or
                            current.startswith(EXCLUDED_TOP)):
                current = None
        elif text.startswith("@@") and current:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", text)
            if m:
                start, count = int(m.group(1)), int(m.group(2) or "1")
                lines.setdefault(current, set()).update(range(start, start + count))
    return {path: numbers for path, numbers in lines.items() if numbers}


# ---------------------------------------------------------------------------------------------
# Which characters are code (not comments, strings or character literals)


def code_mask(text: str) -> list[bool]:
    mask = [True] * len(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            mask[i:j] = [False] * (j - i)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            mask[i:j] = [False] * (j - i)
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            mask[i:j] = [False] * (j - i)
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            mask[i:j] = [False] * (j - i)
            i = j
        else:
            i += 1
    return mask


# ---------------------------------------------------------------------------------------------
# The slips


COMPARISONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
DECLARATION = re.compile(
    r"^\s*(?:(?:static|const|constexpr|inline|auto|unsigned|signed|struct|enum|class|typename|"
    r"volatile|thread_local|extern)\s+)*[A-Za-z_][\w:<>,\s*&]*?[\s*&]+[A-Za-z_]\w*\s*(?:=|\{|;|\[|\()")
NOT_A_TYPE = {"return", "delete", "throw", "goto", "co_return", "co_yield", "case", "else", "do",
              "new", "sizeof", "break", "continue"}


def in_code(mask: list[bool], start: int, end: int) -> bool:
    return all(mask[start:end])


def matching_paren(line: str, mask: list[bool], open_at: int) -> int:
    depth = 0
    for i in range(open_at, len(line)):
        if not mask[i]:
            continue
        if line[i] == "(":
            depth += 1
        elif line[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def top_level_splits(line: str, mask: list[bool], start: int, end: int, separators: tuple[str, ...]) -> list[tuple[int, int]]:
    """Positions (start, end) of each separator at the top level of line[start:end]."""
    depth, found, i = 0, [], start
    while i < end:
        if mask[i]:
            c = line[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif depth == 0:
                for s in separators:
                    if line.startswith(s, i):
                        found.append((i, i + len(s)))
                        i += len(s) - 1
                        break
        i += 1
    return found


def mutations_of(line: str, mask: list[bool], previous_code: str) -> list[tuple[str, str]]:
    """The (kind, mutated line) pairs for one line of code."""
    out: list[tuple[str, str]] = []
    stripped = line.strip()
    if not stripped or stripped.startswith("#") or not any(mask):
        return out

    def replace(a: int, b: int, text: str) -> str:
        return line[:a] + text + line[b:]

    # Comparison operators: binary ones only, written with a space on each side as the house
    # style writes them (so templates, shifts, arrows and includes are left alone).
    for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", line):
        if in_code(mask, m.start(), m.end()):
            out.append(("comparison", replace(m.start(), m.end(), COMPARISONS[m.group(1)])))

    # Integer constants one up and one down.
    for m in re.finditer(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|\d[\d']*)([uUlL]*)(?![\w.'])", line):
        if not in_code(mask, m.start(), m.end()):
            continue
        digits = m.group(1).replace("'", "")
        value = int(digits, 16) if digits[:2] in ("0x", "0X") else int(digits, 8 if len(digits) > 1 and digits[0] == "0" else 10)
        for delta in (1, -1):
            v = value + delta
            if v < 0:
                continue
            text = (hex(v) if digits[:2] in ("0x", "0X") else str(v)) + m.group(2)
            out.append(("constant %+d" % delta, replace(m.start(1), m.end(), text)))

    # true and false.
    for m in re.finditer(r"\b(true|false)\b", line):
        if in_code(mask, m.start(), m.end()):
            out.append(("constant", replace(m.start(), m.end(), "false" if m.group(1) == "true" else "true")))

    # A condition dropped: the whole check, or one operand of && or ||.
    for m in re.finditer(r"\b(if|while)\s*\(", line):
        is_loop = m.group(1) == "while"
        if not in_code(mask, m.start(), m.end()):
            continue
        open_at = m.end() - 1
        close_at = matching_paren(line, mask, open_at)
        if close_at < 0 or line[open_at + 1:close_at].strip() in ("true", "false"):
            continue
        condition = line[open_at + 1:close_at]
        if ";" in condition or re.match(r"\s*(const\s+)?auto\b", condition):
            continue  # an if with an initialiser, or a declaration: left alone
        if not is_loop:  # a loop whose condition always holds never ends: not worth a run
            out.append(("condition dropped", replace(open_at + 1, close_at, "true")))
        splits = top_level_splits(line, mask, open_at + 1, close_at, ("&&", "||"))
        if splits:
            bounds = [open_at + 1] + [x for s in splits for x in s] + [close_at]
            pieces = [(bounds[k], bounds[k + 1]) for k in range(0, len(bounds), 2)]
            for k, (a, b) in enumerate(pieces):
                # Drop operand k together with the operator beside it.
                if k == 0:
                    a2, b2 = a, splits[0][1]
                else:
                    a2, b2 = splits[k - 1][0], b
                out.append(("operand dropped", line[:a2] + line[b2:] if k else line[:a] + line[b2:].lstrip()))

    # A statement dropped: a whole statement on this line, not a declaration, not a return.
    code = "".join(c if mask[i] else " " for i, c in enumerate(line)).strip()
    starts_statement = previous_code == "" or previous_code[-1] in ";{}:" or re.search(r"\b(else|do)$|\)$", previous_code)
    if (code.endswith(";") and starts_statement and not code.startswith(("return", "break", "continue", "case", "default", "using", "namespace", "template", "typedef", "}", "{"))
            and code.count(";") == 1 and code.count("(") == code.count(")") and code.count("{") == code.count("}")):
        first = re.match(r"[A-Za-z_][\w:]*", code)
        declaration = DECLARATION.match(code) and not (first and first.group(0) in NOT_A_TYPE)
        if not declaration:
            a = line.index(code[0])
            b = line.rindex(";") + 1
            out.append(("statement dropped", replace(a, b, "{}")))

    # Neighbouring arguments swapped, where both are plain names, members or constants.
    simple = re.compile(r"\s*(?:[A-Za-z_][\w.]*(?:->\w+)*|-?\d+(?:\.\d+)?[fuUlL]*)\s*")
    for m in re.finditer(r"\b[A-Za-z_]\w*\s*\(", line):
        if not in_code(mask, m.start(), m.end()) or re.match(r"(if|while|for|switch|return|sizeof)\b", m.group(0)):
            continue
        open_at = m.end() - 1
        close_at = matching_paren(line, mask, open_at)
        if close_at < 0:
            continue
        commas = top_level_splits(line, mask, open_at + 1, close_at, (",",))
        if not commas:
            continue
        bounds = [open_at + 1] + [x for c in commas for x in c] + [close_at]
        args = [(bounds[k], bounds[k + 1]) for k in range(0, len(bounds), 2)]
        for k in range(len(args) - 1):
            (a1, b1), (a2, b2) = args[k], args[k + 1]
            x, y = line[a1:b1], line[a2:b2]
            if x.strip() == y.strip() or not simple.fullmatch(x) or not simple.fullmatch(y):
                continue
            if x.strip()[0].isdigit() != y.strip()[0].isdigit():
                continue
            swapped = line[:a1] + (" " if x.startswith(" ") else "") + y.strip() + line[b1:a2] + \
                (" " if y.startswith(" ") else "") + x.strip() + line[b2:]
            out.append(("arguments swapped", swapped))
    return [(kind, text) for kind, text in out if text != line]


def mutants_of(top: str, path: str, numbers: set[int]) -> list[Mutant]:
    with open(os.path.join(top, path), encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    mask = code_mask(text)
    found: list[Mutant] = []
    offset, previous_code = 0, ""
    for number, line in enumerate(text.split("\n"), start=1):
        line_mask = mask[offset:offset + len(line)]
        if number in numbers:
            for kind, after in mutations_of(line, line_mask, previous_code):
                found.append(Mutant(path, number, kind, line, after))
        code = "".join(c for i, c in enumerate(line) if line_mask[i]).strip()
        if code and not code.startswith("#"):
            previous_code = code
        offset += len(line) + 1
    return found


def choose(mutants: list[Mutant], limit: int, seed: int) -> list[Mutant]:
    """At most limit mutants, spread over the lines: each line's first pick before any second."""
    if limit <= 0 or len(mutants) <= limit:
        return mutants
    rng = random.Random(seed)
    by_line: dict[tuple[str, int], list[Mutant]] = {}
    for m in mutants:
        by_line.setdefault((m.path, m.line), []).append(m)
    for group in by_line.values():
        rng.shuffle(group)
    keys = list(by_line)
    rng.shuffle(keys)
    picked: list[Mutant] = []
    while len(picked) < limit:
        for key in keys:
            if by_line[key] and len(picked) < limit:
                picked.append(by_line[key].pop())
    picked.sort(key=lambda m: (m.path, m.line))
    return picked


# ---------------------------------------------------------------------------------------------
# Running


def run(command: list[str] | str, cwd: str, timeout: float | None) -> tuple[int | None, str]:
    """Runs a command in a process group of its own; None as the code when it ran out of time."""
    proc = subprocess.Popen(command, cwd=cwd, shell=isinstance(command, str), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return None, out
    except BaseException:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise


def failed_tests(output: str) -> list[str]:
    names = re.findall(r"^\s*\d+ - (\S+) \((?!Skipped|Not Run|Disabled)", output, re.M)
    return names or re.findall(r"\*\*\*Failed\s.*?(\S+)$", output, re.M)


def where_now(lines: list[str], m: "Mutant") -> int | None:
    """The index of the mutant's line in the file as it is now: where it was listed if it is
    still there, else the one line that reads the same (lines above it came or went), else
    None."""
    if 0 < m.line <= len(lines) and lines[m.line - 1] == m.before:
        return m.line - 1
    same = [i for i, line in enumerate(lines) if line == m.before]
    return same[0] if len(same) == 1 else None


def main() -> int:
    parser = argparse.ArgumentParser(
        description="Plants mechanical slips in the lines a change touched and lists those no test catches.")
    parser.add_argument("range", nargs="?", help="a git range or one commit (default: the uncommitted change)")
    parser.add_argument("--build-dir", default="build/default", help="the build folder to rebuild (default: build/default)")
    parser.add_argument("--tests", default="", help="only the CTest tests whose names match this regular expression")
    parser.add_argument("--exclude", default="", help="leave out the CTest tests whose names match this regular expression")
    parser.add_argument("--target", action="append", default=[], help="build only this target (repeatable; default: all)")
    parser.add_argument("--test-command", default="", help="a shell command to run instead of CTest (non-zero: caught)")
    parser.add_argument("--jobs", type=int, default=2, help="build and test jobs (default 2)")
    parser.add_argument("--max", type=int, default=40, help="at most this many mutants, spread over the lines (0: all; default 40)")
    parser.add_argument("--seed", type=int, default=1, help="which mutants --max picks")
    parser.add_argument("--timeout", type=float, default=120, help="seconds each test may take (default 120)")
    parser.add_argument("--paths", default="", help="only the changed files whose paths match this regular expression")
    parser.add_argument("--lock", default="", help="hold this lock file (flock) while a mutant is in the tree, for a build folder others share")
    parser.add_argument("--list", action="store_true", help="only list the mutants")
    options = parser.parse_args()

    try:
        top = git(os.getcwd(), "rev-parse", "--show-toplevel").strip()
        lines = changed_lines(top, options.range)
    except subprocess.CalledProcessError as e:
        print(f"mutate: git could not read the change: {e.stderr.strip()}", file=sys.stderr)
        return 2
    try:
        re.compile(options.tests)
        re.compile(options.exclude)
        paths = re.compile(options.paths)
    except re.error as e:
        print(f"mutate: not a regular expression: {e}", file=sys.stderr)
        return 2

    lines = {path: numbers for path, numbers in lines.items() if paths.search(path)}
    mutants: list[Mutant] = []
    for path in sorted(lines):
        if os.path.isfile(os.path.join(top, path)):
            mutants += mutants_of(top, path, lines[path])
    total = len(mutants)
    mutants = choose(mutants, options.max, options.seed)
    print(f"mutate: {total} mutants on {sum(len(v) for v in lines.values())} changed lines in "
          f"{len(lines)} files; running {len(mutants)}", flush=True)
    if options.list:
        for m in mutants:
            print("  " + m.describe())
        return 0
    if not mutants:
        return 0

    build_dir = os.path.join(top, options.build_dir)
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        print(f"mutate: {options.build_dir} is not a configured build folder (cmake --preset default)", file=sys.stderr)
        return 2
    build = ["cmake", "--build", build_dir, "-j", str(options.jobs)]
    for target in options.target:
        build += ["--target", target]
    if options.test_command:
        test: list[str] | str = options.test_command
    else:
        test = ["ctest", "--test-dir", build_dir, "-j", str(options.jobs), "--stop-on-failure",
                "--timeout", str(int(options.timeout)), "--output-on-failure"]
        if options.tests:
            test += ["-R", options.tests]
        if options.exclude:
            test += ["-E", options.exclude]

    lock = open(options.lock, "a") if options.lock else None
    if lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
    code, out = run(build, top, None)
    if lock:
        fcntl.flock(lock, fcntl.LOCK_UN)
    if code != 0:
        print("mutate: the unmutated tree does not build:\n" + out[-3000:], file=sys.stderr)
        return 2

    # What a file held just before a mutant went in: read again for every mutant, under the
    # lock, so that what someone else changed in the tree between two mutants is what comes
    # back, not the file as it was when the tool started.
    originals: dict[str, bytes] = {}

    def restore() -> None:
        for path, content in originals.items():
            with open(os.path.join(top, path), "rb") as f:
                if f.read() == content:
                    continue
            with open(os.path.join(top, path), "wb") as f:
                f.write(content)
        originals.clear()

    def stop(signum, frame):
        restore()
        raise KeyboardInterrupt

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)

    started = time.monotonic()
    try:
        for index, m in enumerate(mutants, start=1):
            if lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
            t0 = time.monotonic()
            with open(os.path.join(top, m.path), "rb") as f:
                originals[m.path] = f.read()
            lines_of = originals[m.path].decode("utf-8", "surrogateescape").split("\n")
            at = where_now(lines_of, m)
            if at is None:
                # Someone changed the line since the tool listed it: nothing to plant there.
                originals.clear()
                if lock:
                    fcntl.flock(lock, fcntl.LOCK_UN)
                m.outcome, m.seconds = "skipped", 0.0
                print(f"[{index}/{len(mutants)}] {m.outcome:12} {m.describe()}  (the line changed "
                      "since the tool started)", flush=True)
                continue
            lines_of[at] = m.after
            with open(os.path.join(top, m.path), "wb") as f:
                f.write("\n".join(lines_of).encode("utf-8", "surrogateescape"))
            try:
                code, out = run(build, top, None)
                if code != 0:
                    m.outcome = "not compiled"
                else:
                    code, out = run(test, top, options.timeout if options.test_command else None)
                    if code is None:
                        m.outcome, m.detail = "caught", "the tests ran out of time"
                    elif code != 0:
                        m.outcome = "caught"
                        names = failed_tests(out)
                        m.detail = ", ".join(names[:3]) if names else "the test command failed"
                    else:
                        m.outcome = "SURVIVED"
            finally:
                restore()
                if lock:
                    run(build, top, None)  # others find the build as the tree is
                    fcntl.flock(lock, fcntl.LOCK_UN)
            m.seconds = time.monotonic() - t0
            print(f"[{index}/{len(mutants)}] {m.outcome:12} {m.describe()}"
                  + (f"  ({m.detail})" if m.detail else "") + f"  {m.seconds:.0f} s", flush=True)
    except KeyboardInterrupt:
        print("mutate: interrupted; the files are as they were", file=sys.stderr)
    finally:
        restore()
        if not lock:
            run(build, top, None)  # the build folder matches the tree again

    done = [m for m in mutants if m.outcome and m.outcome != "skipped"]
    survivors = [m for m in done if m.outcome == "SURVIVED"]
    caught = sum(m.outcome == "caught" for m in done)
    refused = sum(m.outcome == "not compiled" for m in done)
    skipped = sum(m.outcome == "skipped" for m in mutants)
    print(f"\nmutate: {len(done)} mutants in {time.monotonic() - started:.0f} s: {caught} caught by "
          f"a test, {refused} refused by the compiler, {len(survivors)} survived"
          + (f"; {skipped} skipped, their lines changed meanwhile" if skipped else ""))
    for m in survivors:
        print("  survived: " + m.describe())
    return 0


if __name__ == "__main__":
    sys.exit(main())
