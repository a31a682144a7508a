#!/usr/bin/env python3
"""Stops a unity build before two source files that are compiled together can change each other.

A unity build compiles the .cpp files of one library or test program as a few large files, so
what one file declares for itself is seen by the files after it. A clash of two equal
declarations fails to compile anyway; the dangerous clashes compile and silently change
behaviour: two file-local functions with one name but different parameters become one overload
set, and a name of an outer namespace can win over a file's own. So, within one target:

  1. A name a .cpp file declares for itself (anything in an anonymous namespace; `static`
     functions and variables; types, aliases and constants at namespace scope) is declared by
     no other .cpp file of the target.
  2. A file's `#define` is `#undef`-ined by the end of the file.
  3. A file-scope `using namespace N;` in one file reaches the files after it: a file-local name
     of another file must not also be a name of N (N's names are read from the headers given).
  4. Headers have no anonymous namespace. In a batch a .cpp file is no longer the main file,
     which is all that -Wsubobject-linkage looks at, so the batches silence that warning for
     the .cpp files they include; what it guards against, a header type built on a type that
     differs in every file including it, needs an anonymous namespace in a header.

Usage: check-unity-names.py --target NAME --stamp FILE [--headers DIR ...] -- SOURCE.cpp ...
Prints every clash and exits 1; writes the stamp file when there is none.
"""

import argparse
import os
import re
import sys

TOKEN = re.compile(
    r"""
      (?P<pp>(?:(?<=\n)|\A)[ \t]*\#(?:\\\n|/\*.*?\*/|[^\n])*)
    | (?P<nl>\n)
    | (?P<ws>[ \t\r\f\v]+|\\\n)
    | (?P<comment>//[^\n]*|/\*.*?\*/)
    | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
    | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
    | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
    | (?P<id>[A-Za-z_]\w*)
    | (?P<num>\.?\d(?:[eEpP][+-]|[\w.'])*)
    | (?P<op>::|->|\.\.\.|[{}()\[\];,<>=:~*&!+\-/%^|?.@$\\])
    """,
    re.S | re.X,
)

DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)")
UNDEF = re.compile(r"^\s*#\s*undef\s+(\w+)")
MACRO_NAME = re.compile(r"^[A-Z][A-Z0-9_]+$")
TYPE_KEYS = {"class", "struct", "union", "enum"}
NOT_NAMES = {
    "const", "constexpr", "consteval", "constinit", "static", "inline", "extern", "volatile",
    "unsigned", "signed", "long", "short", "int", "char", "bool", "float", "double", "void",
    "auto", "typename", "template", "decltype", "noexcept", "override", "final", "mutable",
    "thread_local", "operator", "return", "sizeof", "alignas", "alignof", "explicit",
} | TYPE_KEYS


class Scan:
    """What one file declares at namespace scope."""

    def __init__(self, path):
        self.path = path
        self.local = {}       # name -> line, the names the file declares for itself
        self.aliases = {}     # name -> (namespace path, definition) for aliases among them
        self.declared = {}    # (namespace path, name) -> line, every namespace-scope name
        self.directives = {}  # namespace named by a file-scope `using namespace` -> line
        self.defines = {}     # macro -> line, defined and not undefined by the end
        self.anonymous = None  # line of the first anonymous namespace


def tokens(text):
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group(kind)
        if kind == "delim":
            kind = "raw"
        if kind not in ("ws", "nl", "comment"):
            yield kind, value, line
        line += value.count("\n")


def skip_balanced(toks, i, open_, close):
    """Index just past the bracket that closes toks[i] (which is `open_`)."""
    depth = 0
    while i < len(toks):
        v = toks[i][1]
        if v == open_:
            depth += 1
        elif v == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def strip_template_heads(stmt):
    while len(stmt) >= 2 and stmt[0][1] == "template" and stmt[1][1] == "<":
        depth, i = 0, 1
        while i < len(stmt):
            v = stmt[i][1]
            depth += v == "<"
            depth -= v == ">"
            i += 1
            if depth == 0:
                break
        stmt = stmt[i:]
    while len(stmt) >= 2 and stmt[0][1] == "[" and stmt[1][1] == "[":
        stmt = stmt[skip_balanced(stmt, 0, "[", "]"):]
    return stmt


def declarator(stmt, forward=False):
    """(name, kind, keywords) of one namespace-scope declaration, or None.

    kind is "type", "alias", "function" or "variable"; qualified names (definitions of
    something declared elsewhere) and operators give None.
    """
    stmt = strip_template_heads(stmt)
    if not stmt:
        return None
    words = [v for k, v in stmt if k == "id"]
    first = stmt[0][1]
    if first in ("using",):
        if len(stmt) >= 3 and stmt[1][0] == "id" and stmt[2][1] == "=":
            return stmt[1][1], "alias", {" ".join(v for _, v in stmt[3:])}
        return None
    if first in ("static_assert", "friend", "typedef", "asm"):
        if first == "typedef" and stmt[-1][0] == "id":
            return stmt[-1][1], "alias", {" ".join(v for _, v in stmt)}
        return None
    if "operator" in words:
        return None
    keys = set(words[:6])
    # class/struct/enum Name [final] [: bases] -- a type of this file
    for j, (k, v) in enumerate(stmt[:4]):
        if v in TYPE_KEYS:
            rest = stmt[j + 1:]
            while rest and rest[0][1] in ("class", "struct"):
                rest = rest[1:]
            while rest and rest[0][1] == "[" and len(rest) > 1 and rest[1][1] == "[":
                rest = rest[skip_balanced(rest, 0, "[", "]"):]
            if rest and rest[0][0] == "id" and (len(rest) == 1 or rest[1][1] in (":", "final", "{")):
                if forward and len(rest) == 1:
                    return None  # a forward declaration names a type defined elsewhere
                return rest[0][1], "type", keys
            break
    # The declarator name: the identifier before the first top-level `(`, or before `=`, `[`,
    # `{` or the end, skipping template arguments.
    depth_angle = 0
    prev = None
    name = None
    kind = "variable"
    for i, (k, v) in enumerate(stmt):
        if v == "<" and prev is not None and prev[0] == "id":
            depth_angle += 1
        elif v == ">" and depth_angle > 0:
            depth_angle -= 1
        elif depth_angle == 0 and v in ("(", "=", "[", "{"):
            if prev is not None and prev[0] == "id" and prev[1] not in NOT_NAMES:
                qualified = i >= 2 and stmt[i - 2][1] in ("::", "~")
                if qualified or "operator" in [w for _, w in stmt[max(0, i - 3):i]]:
                    return None
                name = prev[1]
                kind = "function" if v == "(" else "variable"
            break
        prev = (k, v)
    else:
        if prev is not None and prev[0] == "id" and prev[1] not in NOT_NAMES:
            if len(stmt) >= 2 and stmt[-2][1] == "::":
                return None
            name = prev[1]
    if name is None:
        return None
    return name, kind, keys


def scan(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    result = Scan(path)
    toks = []
    for kind, value, line in tokens(text):
        if kind == "pp":
            d = DEFINE.match(value)
            u = UNDEF.match(value)
            if d and not value.rstrip().endswith(("_H", "_H_")):
                result.defines[d.group(1)] = line
            elif u:
                result.defines.pop(u.group(1), None)
            continue
        toks.append((kind, value, line))

    # scopes: ("ns", name or "" for anonymous) or ("other", None)
    scopes = []
    stmt = []
    i = 0

    def at_namespace_scope():
        return all(s[0] == "ns" for s in scopes)

    def in_anonymous():
        return any(s[0] == "ns" and s[1] == "" for s in scopes)

    def ns_path():
        return "::".join(s[1] for s in scopes if s[0] == "ns" and s[1] not in ("", "extern \"C\""))

    def record(stmt, line, forward=False):
        d = declarator([(k, v) for k, v, _ in stmt], forward)
        if d is None:
            return
        name, kind, keys = d
        result.declared.setdefault((ns_path(), name), line)
        internal = (
            in_anonymous()
            or "static" in keys
            or kind in ("type", "alias")
            or (kind == "variable" and keys & {"const", "constexpr"} and not keys & {"extern", "inline"})
        )
        if internal:
            result.local.setdefault(name, line)
            if kind == "alias":
                result.aliases[name] = (ns_path(), next(iter(keys)))

    while i < len(toks):
        kind, v, line = toks[i]
        if not at_namespace_scope():
            if v == "{":
                scopes.append(("other", None))
            elif v == "}":
                scopes.pop()
                if at_namespace_scope():
                    stmt = []
                    # `struct X {...} x;` and `T v = {...};` end with the semicolon after the
                    # brace; a function body ends here.
            i += 1
            continue
        if v == ";":
            if stmt:
                words = [t[1] for t in stmt]
                if words[:2] == ["using", "namespace"]:
                    result.directives.setdefault("".join(words[2:]).lstrip(":"), stmt[0][2])
                elif words[0] != "namespace":
                    record(stmt, stmt[0][2], forward=True)
            stmt = []
        elif v == "{":
            words = [t[1] for t in stmt]
            if words[:1] == ["namespace"]:
                scopes.append(("ns", "".join(words[1:])))
                if len(words) == 1 and result.anonymous is None:
                    result.anonymous = line
            elif words[:1] == ["extern"] and len(stmt) == 2 and stmt[1][0] == "str":
                scopes.append(("ns", 'extern "C"'))
            else:
                if stmt and not (stmt[0][0] == "id" and MACRO_NAME.match(stmt[0][1])):
                    record(stmt, stmt[0][2])
                scopes.append(("other", None))
            stmt = []
        elif v == "}":
            if scopes:
                scopes.pop()
            stmt = []
        elif v == "(" and len(stmt) == 1 and stmt[0][0] == "id" and MACRO_NAME.match(stmt[0][1]):
            # A macro call at namespace scope (TEST(...), Q_DECLARE_METATYPE(...)): skip its
            # arguments; what follows is its body or the next declaration.
            i = skip_balanced(toks, i, "(", ")")
            if i < len(toks) and toks[i][1] == "{":
                scopes.append(("other", None))
                i += 1
            elif i < len(toks) and toks[i][1] == ";":
                i += 1
            stmt = []
            continue
        else:
            stmt.append((kind, v, line))
        i += 1
    return result


def scan_headers(header_dirs):
    """Each header under the folders, once, scanned."""
    seen = set()
    for d in header_dirs:
        for root, _, files in os.walk(d):
            for f in files:
                if f.endswith((".h", ".hpp")):
                    p = os.path.realpath(os.path.join(root, f))
                    if p in seen:
                        continue
                    seen.add(p)
                    yield scan(p)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", required=True)
    ap.add_argument("--stamp")
    ap.add_argument("--headers", nargs="*", default=[])
    ap.add_argument("sources", nargs="+")
    args = ap.parse_args()

    scans = [scan(p) for p in args.sources if p.endswith((".cpp", ".cc", ".cxx"))]
    problems = []
    rel = lambda p: os.path.relpath(p)

    owners = {}
    for s in scans:
        for name, line in s.local.items():
            owners.setdefault(name, []).append((s, line))
    for name, where in sorted(owners.items()):
        # The same alias for the same type in the same namespace is one declaration repeated.
        same_alias = {s.aliases.get(name) for s, _ in where}
        if len(same_alias) == 1 and None not in same_alias:
            continue
        if len(where) > 1:
            places = ", ".join(f"{rel(s.path)}:{line}" for s, line in where)
            problems.append(f"`{name}` is declared file-locally by more than one file: {places}")

    for s in scans:
        for macro, line in s.defines.items():
            problems.append(f"{rel(s.path)}:{line}: `#define {macro}` is not `#undef`-ined at the end of the file")

    headers = list(scan_headers(args.headers))
    for h in headers:
        if h.anonymous is not None:
            problems.append(f"{rel(h.path)}:{h.anonymous}: an anonymous namespace in a header")
    names = {}
    for h in headers:
        for (ns, name) in h.declared:
            names.setdefault(ns, set()).add(name)

    directives = {}
    for s in scans:
        for ns, line in s.directives.items():
            directives.setdefault(ns, []).append((s, line))
    if directives:
        for ns, users in sorted(directives.items()):
            exposed = names.get(ns)
            if not exposed:
                continue
            for s in scans:
                if ns in s.directives:
                    continue
                for name in sorted(set(s.local) & exposed):
                    u, uline = users[0]
                    problems.append(
                        f"{rel(s.path)}:{s.local[name]}: file-local `{name}` is also a name of namespace "
                        f"{ns}, which `using namespace {ns};` in {rel(u.path)}:{uline} brings into scope")

    if problems:
        print(f"unity build of {args.target}: files compiled together would see each other's names.", file=sys.stderr)
        for p in problems:
            print(f"  {p}", file=sys.stderr)
        print("Rename the file-local name (say, after what the file is about) or #undef the macro; "
              "see cmake/Ostrel.cmake, 'Unity builds'.", file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
