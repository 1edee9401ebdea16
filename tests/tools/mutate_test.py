#!/usr/bin/env python3
"""tools/mutate.py: which slips it plants on a line, and a whole run on a small project of its
own (a git repository, a CMake build and a CTest test) that one slip survives."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
found = importlib.util.spec_from_file_location("mutate", os.path.join(TOOLS, "mutate.py"))
mutate = importlib.util.module_from_spec(found)
found.loader.exec_module(mutate)


def slips(line: str, previous: str = ";") -> set[tuple[str, str]]:
    mask = mutate.code_mask(line)
    return {(kind, after.strip()) for kind, after in mutate.mutations_of(line, mask, previous)}


class Slips(unittest.TestCase):
    def test_each_kind_on_the_line_it_fits(self):
        cases = [
            ("if (x < limit) return;", ("comparison", "if (x <= limit) return;")),
            ("if (a >= b) f();", ("comparison", "if (a > b) f();")),
            ("ok = n == 3;", ("comparison", "ok = n != 3;")),
            ("y += 0x1F;", ("constant +1", "y += 0x20;")),
            ("y += 0x1F;", ("constant -1", "y += 0x1e;")),
            ("y += 10u;", ("constant -1", "y += 9u;")),
            ("done = true;", ("constant", "done = false;")),
            ("if (ready && !empty) go();", ("condition dropped", "if (true) go();")),
            ("if (ready && !empty) go();", ("operand dropped", "if (!empty) go();")),
            ("if (ready && !empty) go();", ("operand dropped", "if (ready ) go();")),
            ("count++;", ("statement dropped", "{}")),
            ("blit(dst, src, 4);", ("arguments swapped", "blit(src, dst, 4);")),
        ]
        for line, expected in cases:
            with self.subTest(line=line, expected=expected):
                self.assertIn(expected, slips(line))

    def test_what_is_left_alone(self):
        # Each line with the kinds of slip it must not get there.
        cases = [
            ("std::vector<int> v;", {"comparison"}, "a template's angle brackets"),
            ("p->next = q >> 2;", {"comparison"}, "an arrow and a shift"),
            ('puts("a < b == 3");', {"comparison", "constant +1", "constant -1"}, "a string"),
            ("x = y;  // 1 < 2 == true", {"comparison", "constant +1", "constant"}, "a comment"),
            ("#include <vector>", {"comparison", "statement dropped"}, "a preprocessor line"),
            ("int total = 0;", {"statement dropped"}, "a declaration"),
            ("const std::vector<int> v{1};", {"statement dropped"}, "a declaration of a template"),
            ("return value;", {"statement dropped"}, "a return"),
            ("while (busy) wait();", {"condition dropped"}, "a loop's condition (never ending)"),
            ("f(name, 3);", {"arguments swapped"}, "a name and a number"),
        ]
        for line, kinds, what in cases:
            with self.subTest(what=what):
                self.assertFalse({kind for kind, _ in slips(line)} & kinds, slips(line))

    def test_a_statement_continued_from_the_line_before_is_not_dropped(self):
        self.assertNotIn(("statement dropped", "{}"), slips("    b);", previous="f(a,"))

    def test_block_comments_and_raw_strings_over_lines(self):
        text = "/* x < 1\n   y == 2 */\nauto s = R\"(a < b\n c == 1)\";\nz = 1;\n"
        mask = mutate.code_mask(text)
        code = "".join(c for c, m in zip(text, mask) if m)
        self.assertNotIn("<", code)
        self.assertNotIn("==", code)
        self.assertIn("z = 1;", code)


class WhereNow(unittest.TestCase):
    """Someone may change a file between two mutants (the lock is theirs then): the next mutant
    goes on its line where that line is now, or is skipped, never planted on another line."""

    def test_the_line_found_where_it_is_now(self):
        m = mutate.Mutant(path="a.cpp", line=2, kind="comparison", before="if (x < 1) f();",
                          after="if (x <= 1) f();")
        cases = [
            (["int a;", "if (x < 1) f();"], 1, "where it was listed"),
            (["// new", "int a;", "if (x < 1) f();"], 2, "a line came above it"),
            (["if (x < 1) f();"], 0, "a line went above it"),
            (["int a;", "if (x < 2) f();"], None, "the line itself changed"),
            (["if (x < 1) f();", "int a;", "int b;", "if (x < 1) f();"], None,
             "moved, and twice the same"),
        ]
        for lines, expected, what in cases:
            with self.subTest(what=what):
                self.assertEqual(mutate.where_now(lines, m), expected)


def run(args, cwd, **kw):
    return subprocess.run(args, cwd=cwd, check=True, capture_output=True, text=True, **kw)


@unittest.skipUnless(shutil.which("cmake") and shutil.which("ctest") and shutil.which("git"),
                     "needs git, cmake and ctest")
class WholeRun(unittest.TestCase):
    """A change that adds a clamp, with a test that checks only the upper edge."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="mutate-test-")
        self.addCleanup(shutil.rmtree, self.top)
        files = {
            "CMakeLists.txt": "cmake_minimum_required(VERSION 3.20)\nproject(t CXX)\n"
                              "enable_testing()\nadd_executable(check check.cpp clamp.cpp)\n"
                              "add_test(NAME Clamp.Upper COMMAND check)\n",
            "clamp.cpp": "int clamp(int v) {\n    return v;\n}\n",
            "check.cpp": "int clamp(int v);\nint main() { return clamp(200) == 100 ? 0 : 1; }\n",
            "tests/ignored.cpp": "int ignored() { return 1 < 2; }\n",
        }
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(self.top, name)), exist_ok=True)
            with open(os.path.join(self.top, name), "w") as f:
                f.write(text)
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
                   GIT_COMMITTER_EMAIL="t@t")
        self.env = env
        run(["git", "init", "-q"], self.top)
        run(["git", "add", "."], self.top)
        run(["git", "commit", "-qm", "first"], self.top, env=env)
        self.clamp = "int clamp(int v) {\n    if (v > 100) return 100;\n    return v;\n}\n"
        with open(os.path.join(self.top, "clamp.cpp"), "w") as f:
            f.write(self.clamp)
        with open(os.path.join(self.top, "tests/ignored.cpp"), "a") as f:
            f.write("int more() { return 3 > 2; }\n")
        run(["git", "commit", "-qam", "clamp"], self.top, env=env)
        run(["cmake", "-S", ".", "-B", "build/default"], self.top)

    def test_lists_the_survivor_and_puts_the_file_back(self):
        out = run([sys.executable, os.path.join(TOOLS, "mutate.py"), "HEAD", "--max", "0"],
                  self.top).stdout
        # v >= 100 gives the same answers as v > 100 for every input: no test can catch it.
        self.assertIn("survived: clamp.cpp:2: comparison: if (v > 100) return 100;  ->  "
                      "if (v >= 100) return 100;", out)
        # The test checks only a value above the bound, so clamping everything passes too.
        self.assertIn("survived: clamp.cpp:2: condition dropped: if (v > 100) return 100;  ->  "
                      "if (true) return 100;", out)
        # Dropping the clamp, or clamping to 101, fails the test, which is named.
        self.assertRegex(out, r"caught\s+clamp\.cpp:2: statement dropped.*\(Clamp\.Upper\)")
        self.assertRegex(out, r"caught\s+clamp\.cpp:2: constant \+1: .*return 101;")
        self.assertNotIn("ignored.cpp", out)  # tests are not mutated
        with open(os.path.join(self.top, "clamp.cpp")) as f:
            self.assertEqual(f.read(), self.clamp)
        self.assertEqual(run(["git", "status", "--porcelain", "--untracked-files=no"],
                             self.top).stdout, "")

    def test_bad_range_is_one_line_and_exit_code_2(self):
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "mutate.py"), "nosuch..HEAD"],
                           cwd=self.top, capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)


if __name__ == "__main__":
    unittest.main()
