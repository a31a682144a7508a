#!/usr/bin/env python3
"""Cases the unity-build check must refuse (they would compile and change behaviour) and ones it
must let through (so that it never stands in the way of ordinary code)."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-unity-names.py")


def run(files, headers=None):
    """Runs the check over {name: text}; returns (exit code, what it printed)."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, text in files.items():
            p = os.path.join(d, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w") as f:
                f.write(textwrap.dedent(text))
            if name.endswith(".cpp"):
                paths.append(p)
        stamp = os.path.join(d, "stamp")
        args = [sys.executable, CHECK, "--target", "t", "--stamp", stamp]
        if headers:
            args += ["--headers", os.path.join(d, headers)]
        r = subprocess.run(args + ["--"] + paths, capture_output=True, text=True, cwd=d)
        if r.returncode == 0 and not os.path.exists(stamp):
            raise AssertionError("passed without writing its stamp")
        return r.returncode, r.stderr


class Refused(unittest.TestCase):
    CASES = {
        "anonymous functions that would overload": {
            "A.cpp": "namespace {\nint parse(double v) { return int(v); }\n}\n",
            "B.cpp": "namespace {\nint parse(int v) { return v; }\n}\nint use() { return parse(3); }\n",
        },
        "static functions at namespace scope": {
            "A.cpp": "namespace ostrel {\nstatic QString label(int n) { return {}; }\n}\n",
            "B.cpp": "static QString label(const QString& s) { return s; }\n",
        },
        "a name in an outer namespace that would hide a file's own": {
            "A.cpp": "namespace ostrel {\nnamespace {\nconstexpr int kLimit = 5;\n}\n}\n",
            "B.cpp": "namespace {\nconstexpr int kLimit = 10;\n}\nnamespace ostrel { int f() { return kLimit; } }\n",
        },
        "constants outside any anonymous namespace": {
            "A.cpp": "const QString separator = QStringLiteral(\" - \");\n",
            "B.cpp": "namespace x {\nconst QString separator = QStringLiteral(\"/\");\n}\n",
        },
        "file-local types": {
            "A.cpp": "namespace {\nstruct Case { int a; };\n}\n",
            "B.cpp": "namespace {\nclass Case final : public Base {\n};\n}\n",
        },
        "aliases for different types": {
            "A.cpp": "namespace {\nusing K = WorkflowStepKind;\n}\n",
            "B.cpp": "namespace {\nusing K = BLEProperty;\n}\n",
        },
        "a lambda constant": {
            "A.cpp": "namespace {\nconst auto hex = [](int v) { return v; };\n}\n",
            "B.cpp": "namespace {\nQString hex(const QByteArray& b) { return {}; }\n}\n",
        },
    }

    def test_each_is_refused_naming_both_files(self):
        for what, files in self.CASES.items():
            with self.subTest(what):
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn("A.cpp:", out)
                self.assertIn("B.cpp:", out)

    def test_a_define_left_behind_is_refused(self):
        code, out = run({"A.cpp": "#define CHECK_OK(x) (x)\nint a;\n", "B.cpp": "int b;\n"})
        self.assertEqual(code, 1)
        self.assertIn("A.cpp:1: `#define CHECK_OK`", out)

    def test_a_using_directive_that_would_reach_a_local_name(self):
        files = {
            "inc/api.h": "namespace ostrel {\nQString describe(const Device& d);\n}\n",
            "A.cpp": "using namespace ostrel;\nint a;\n",
            "B.cpp": "namespace {\nQString describe(int v) { return {}; }\n}\n",
        }
        code, out = run(files, headers="inc")
        self.assertEqual(code, 1)
        self.assertIn("file-local `describe` is also a name of namespace ostrel", out)
        # A file that opens the namespace itself already saw both.
        files["B.cpp"] = "using namespace ostrel;\n" + files["B.cpp"]
        self.assertEqual(run(files, headers="inc")[0], 0)


    def test_an_anonymous_namespace_in_a_header(self):
        files = {"inc/Widget.h": "namespace ostrel {\nnamespace {\nstruct Hidden {};\n}\n}\n",
                 "A.cpp": "int a;\n"}
        code, out = run(files, headers="inc")
        self.assertEqual(code, 1)
        self.assertIn("Widget.h:2: an anonymous namespace in a header", out)


class LetThrough(unittest.TestCase):
    def test_ordinary_files(self):
        code, out = run({
            "A.cpp": """\
                #include "A.h"
                #define LOCAL_TWICE(x) ((x) * 2)
                namespace ostrel {
                namespace {
                // namespace { int fake; } in a comment, and braces in text: "{ }"
                const char* kText = R"({"json": {"nested": 1}})";
                int twice(int v) { return LOCAL_TWICE(v); }
                } // namespace
                Widget::Widget() : m_value{1} { helper(); }
                void Widget::paint() const { struct Local { int a; }; }
                QString formatA(int v) { return QString::number(twice(v)); }
                } // namespace ostrel
                #undef LOCAL_TWICE
                """,
            "B.cpp": """\
                using namespace ostrel;
                namespace {
                class Fixture : public ::testing::Test {
                    int twice = 2;
                    void paint() {}
                };
                }
                TEST_F(Fixture, Paints) { int twice = 3; EXPECT_EQ(twice, 3); }
                Q_DECLARE_METATYPE(ostrel::Widget)
                INSTANTIATE_TEST_SUITE_P(All, Fixture, ::testing::Values(1, 2));
                QString formatA(int v);
                """,
        })
        self.assertEqual(code, 0, out)

    def test_the_same_alias_repeated(self):
        alias = "namespace {\nusing Json = nlohmann::json;\n}\n"
        self.assertEqual(run({"A.cpp": alias, "B.cpp": alias})[0], 0)

    def test_forward_declarations(self):
        self.assertEqual(run({"A.cpp": "class QWidget;\nint a;\n", "B.cpp": "class QWidget;\nint b;\n"})[0], 0)


if __name__ == "__main__":
    unittest.main()
