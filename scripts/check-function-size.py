#!/usr/bin/env python3
"""The functions of the program longer than a limit.

Keeps an eye on the rule that no function of the program grows past about
80 lines unless a comment right above it says why it is kept whole: lists
every function (member functions, constructors with their initialiser
lists, free functions, lambdas kept in a variable at namespace scope) of
every C++ file of the source tree except tests/, bench/ and build folders,
longest first. A lambda or a local class inside a function counts with its
function.

    scripts/check-function-size.py                 # all over 80 lines
    scripts/check-function-size.py --over 60       # another limit
    scripts/check-function-size.py --check         # exit 1 when one over the
                                                   # limit has no reason given
    scripts/check-function-size.py --selftest      # the reader on made-up code

A function's lines run from the first line of its declaration (its template
line, if any) to its closing brace. The reason is a comment block ending
right above that first line with a line that starts "Kept whole:" followed by
the why. The reading is textual: comments, strings and preprocessor lines
are blanked first, which is enough for this code base's style.
"""

import argparse
import importlib.util
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
SKIPPED_TOP = ("tests", "bench", ".git")
KEPT_WHOLE = "Kept whole:"

_spec = importlib.util.spec_from_file_location(
    "count_members", os.path.join(os.path.dirname(os.path.abspath(__file__)), "count-members.py"))
_members = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_members)
strip_code = _members.strip_code

# Labels of a class body (public:, public slots:, signals:, Q_SIGNALS:).
ACCESS_ONLY = re.compile(r"\s*(?:(?:public|protected|private)(?:\s+(?:slots|Q_SLOTS))?|signals|Q_SIGNALS)\s*")
# Macros that stand without a semicolon of their own before a declaration
# (Q_OBJECT, Q_INVOKABLE, Q_DECLARE_METATYPE(X), QT_BEGIN_NAMESPACE).
LEADING_MACRO = re.compile(r"\s*(?:Q_|QT_)[A-Z0-9_]*\b\s*(?:\((?:[^()]|\([^()]*\))*\))?")
NAMESPACE_END = re.compile(r"(?:\bnamespace\b[\w\s:]*|\bextern\s*\"[^\"]*\"\s*)$")
ENUM_END = re.compile(r"\benum\b[^;(){}]*$")
CLASS_END = re.compile(r"\b(?:class|struct|union)\b[^;(){}=]*$")


def matching(text, i):
    """The index just past the bracket that closes the one at i."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for j in range(i, len(text)):
        c = text[j]
        if c in pairs:
            stack.append(pairs[c])
        elif stack and c == stack[-1]:
            stack.pop()
            if not stack:
                return j + 1
    return len(text)


def top_level(head):
    """(index, char) of head's characters outside (), [] and {}."""
    depth = 0
    for k, c in enumerate(head):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            yield k, c
    return


def drop_leading(head):
    """head without access labels and leading Qt macros; returns the offset
    where the declaration proper starts."""
    pos = 0
    while True:
        m = LEADING_MACRO.match(head, pos)
        if m and m.end() > pos and head[m.end():m.end() + 1] != ":":
            pos = m.end()
            continue
        m = re.match(r"\s*(?:(?:public|protected|private)(?:\s+(?:slots|Q_SLOTS))?|signals|Q_SIGNALS)\s*:(?!:)", head[pos:])
        if m:
            pos += m.end()
            continue
        break
    while pos < len(head) and head[pos].isspace():
        pos += 1
    return pos


def has_top_equals(head):
    for k, c in top_level(head):
        if c != "=":
            continue
        before = head[:k].rstrip()
        nxt = head[k + 1:k + 2]
        if nxt == "=" or before.endswith(("=", "!", "<", ">", "operator", "+", "-", "*", "/", "%", "&", "|", "^")):
            continue
        return True
    return False


def in_init_list(head):
    """True when head is a constructor's declaration running into its
    initialiser list (a lone ':' after a closed parameter list)."""
    seen_paren = False
    depth = 0
    for k, c in enumerate(head):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0 and c == ")":
                seen_paren = True
        elif depth == 0 and c == ":" and seen_paren:
            if head[k - 1:k] != ":" and head[k + 1:k + 2] != ":":
                return True
    return False


def function_name(head):
    """The name a function's declaration gives it, for the report."""
    if has_top_equals(head):
        k = next(k for k, c in top_level(head) if c == "=" and head[k + 1:k + 2] != "=")
        ids = re.findall(r"[A-Za-z_]\w*", head[:k])
        return (ids[-1] if ids else "lambda") + " (lambda)"
    depth = 0
    for k, c in enumerate(head):
        if c == "(" and depth == 0:
            m = re.search(r"((?:[A-Za-z_~]\w*\s*(?:<[^;{}()]*>)?\s*::\s*)*~?[A-Za-z_]\w*)\s*(?:<[^;{}()]*>)?\s*$", head[:k])
            if m and re.fullmatch(r"(?:Q|QT)_[A-Z0-9_]+", m.group(1)):
                depth += 1
                continue
            if m and m.group(1).endswith("operator"):
                return re.sub(r"\s+", "", m.group(1)) + "()"
            if m:
                return re.sub(r"\s+", "", m.group(1))
            m = re.search(r"((?:\w+\s*::\s*)*operator\s*\S+)\s*$", head[:k])
            if m:
                return re.sub(r"\s+", "", m.group(1))
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
    return "?"


def functions_in_text(text):
    """(start offset, end offset, name) of each function of text (already
    stripped of comments and strings)."""
    found = []

    def scan(start, end):
        i = start
        stmt_start = start
        while i < end:
            c = text[i]
            if c in "([":
                i = matching(text, i)
                continue
            if c == ";" or c == "}":
                stmt_start = i + 1
            elif c == ":" and text[i + 1:i + 2] != ":" and text[i - 1:i] != ":":
                head = text[stmt_start:i]
                rest = head[drop_leading(head):]
                if ACCESS_ONLY.fullmatch(rest):
                    stmt_start = i + 1
            elif c == "{":
                head = text[stmt_start:i]
                lead = drop_leading(head)
                decl = head[lead:]
                close = matching(text, i)
                if NAMESPACE_END.search(decl):
                    scan(i + 1, close - 1)
                    i = close
                    stmt_start = i
                    continue
                if ENUM_END.search(decl):
                    i = close
                    continue
                if CLASS_END.search(decl) and not re.search(r"\)\s*(?:const\s*)?$", decl):
                    scan(i + 1, close - 1)
                    i = close
                    continue
                has_paren = ")" in decl
                if has_top_equals(decl):
                    after = decl[next(k for k, ch in top_level(decl) if ch == "="):]
                    if re.match(r"=\s*\[", after) and has_paren:
                        found.append((stmt_start + lead, close, function_name(decl)))
                        i = close
                        stmt_start = i
                        continue
                    i = close  # a brace initialiser, part of the statement
                    continue
                if not has_paren:
                    i = close  # a variable with a brace initialiser
                    continue
                if in_init_list(decl) and re.search(r"[\w>]\s*$", decl):
                    i = close  # one member's brace initialiser
                    continue
                found.append((stmt_start + lead, close, function_name(decl)))
                i = close
                stmt_start = i
                continue
            i += 1

    scan(0, len(text))
    return found


def kept_whole(lines, first):
    """True when the comment block right above line index `first` has a line
    starting "Kept whole:" with a reason after it."""
    k = first - 1
    block = []
    while k >= 0:
        s = lines[k].strip()
        if s.startswith("//") or s.startswith("/*") or s.startswith("*") or s.endswith("*/"):
            block.append(s)
            k -= 1
            continue
        break
    for s in block:
        s = re.sub(r"^(?://+|/\*+|\*+)\s*", "", s)
        if s.startswith(KEPT_WHOLE) and s[len(KEPT_WHOLE):].strip(" */"):
            return True
    return False


def functions(source):
    """(first line, line count, name, kept whole) of each function of the
    C++ text `source`; lines count from 1."""
    text = strip_code(source)
    lines = source.split("\n")
    starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def line_of(offset):
        lo, hi = 0, len(starts)
        while lo + 1 < hi:
            mid = (lo + hi) // 2
            if starts[mid] <= offset:
                lo = mid
            else:
                hi = mid
        return lo + 1

    out = []
    for begin, end, name in functions_in_text(text):
        first = line_of(begin)
        last = line_of(end - 1)
        out.append((first, last - first + 1, name, kept_whole(lines, first - 1)))
    return out


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIPPED_TOP and not d.startswith("build")]
        dirnames[:] = [d for d in dirnames if not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt"))]
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(dirpath, name)
                yield full, os.path.relpath(full, root)


# The reader on made-up code: (what, source, expected [(name, first line,
# lines, kept whole)] of the functions over 3 lines).
SELFTEST_CASES = [
    ("a free function and a short one",
     "int shortOne() { return 1; }\n"
     "void f(int a)\n{\n    if (a) {\n        g();\n    }\n}\n",
     [("f", 2, 6, False)]),
    ("a member function with lambdas inside counts as one",
     "void A::run()\n{\n    auto l = [this](int x) {\n        return x;\n    };\n"
     "    connect(a, &A::b, this, [=] {\n        c();\n    });\n}\n",
     [("A::run", 1, 9, False)]),
    ("a constructor whose initialiser list holds brace initialisers",
     "A::A(QObject* p)\n    : QObject(p)\n    , m_a{1}\n    , m_b(QStringList{QStringLiteral(\"x\")})\n"
     "{\n    setup();\n    more();\n}\n",
     [("A::A", 1, 8, False)]),
    ("inline members of a Qt class, past macros and labels",
     "class W : public QWidget {\n    Q_OBJECT\n    Q_PROPERTY(int x READ x)\npublic:\n"
     "    explicit W(QWidget* p) : QWidget(p)\n    {\n        a();\n        b();\n    }\n"
     "public slots:\n    void s()\n    {\n        c();\n        d();\n    }\n};\n",
     [("W", 5, 5, False), ("s", 11, 5, False)]),
    ("namespaces, tables and enums are no functions",
     "namespace x {\nnamespace {\nconst Row kRows[] = {\n    {1, f(2)},\n    {3, f(4)},\n    {5, f(6)},\n};\n"
     "enum class E : int {\n    A,\n    B,\n    C,\n};\nconst QStringList kNames{\n    QStringLiteral(\"a\"),\n"
     "    QStringLiteral(\"b\"),\n};\nint g(int v)\n{\n    return v\n        + 1;\n}\n}\n}\n",
     [("g", 17, 5, False)]),
    ("a lambda kept in a variable at namespace scope",
     "static const auto kPick = [](int v) {\n    if (v)\n        return 1;\n    return 2;\n};\n",
     [("kPick (lambda)", 1, 5, False)]),
    ("a reason right above; a blank line in between is no reason",
     "// Kept whole: one pass over the table reads best.\nvoid a()\n{\n    x();\n    y();\n}\n"
     "// Kept whole: detached by a blank line.\n\nvoid b()\n{\n    x();\n    y();\n}\n"
     "// Kept whole:\nvoid c()\n{\n    x();\n    y();\n}\n",
     [("a", 2, 5, True), ("b", 9, 5, False), ("c", 15, 5, False)]),
    ("a template, a trailing return type, a metatype macro before it",
     "Q_DECLARE_METATYPE(Foo)\n\ntemplate <typename T>\nauto h(T t) -> std::vector<T>\n{\n    return {t,\n        t};\n}\n",
     [("h", 3, 6, False)]),
    ("braces in strings and comments do not count",
     "void s()\n{\n    const char* a = \"{{{\"; // }\n    /* { */\n    q('{');\n}\n",
     [("s", 1, 6, False)]),
    ("an operator and a const member with a reason above a doc comment",
     "// Compares by name.\n// Kept whole: the order of the checks is the rule.\nbool X::operator==(const X& o) const\n"
     "{\n    return a == o.a\n        && b == o.b;\n}\n",
     [("X::operator==", 3, 5, True)]),
]


def selftest():
    failed = 0
    for what, source, expected in SELFTEST_CASES:
        got = [(n, first, count, kept) for first, count, n, kept in functions(source) if count > 3]
        if got != expected:
            print(f"self-test '{what}': expected {expected}, got {got}")
            failed += 1
    if failed:
        return 1
    print(f"function reader self-test passed ({len(SELFTEST_CASES)} cases)")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--over", type=int, default=80, help="the line limit (default 80)")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 when a function over the limit has no 'Kept whole:' comment")
    parser.add_argument("--selftest", action="store_true", help="check the reader on made-up code")
    parser.add_argument("--pending", help="a list of long functions still to be cut, one 'path name' a line: "
                        "they do not fail the check, and a listed one that is short now does (the list only shrinks)")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    if args.selftest:
        return selftest()
    root = os.path.abspath(args.root)

    found = []
    for full, rel in source_files(root):
        with open(full, encoding="utf-8", errors="replace") as f:
            source = f.read()
        for first, count, name, kept in functions(source):
            if count > args.over:
                found.append((count, rel, first, name, kept))
    found.sort(key=lambda f: (-f[0], f[1], f[2]))
    pending = set()
    if args.pending:
        with open(args.pending, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    pending.add(tuple(line.split(None, 1)))
    bare = 0
    for count, rel, first, name, kept in found:
        if kept:
            note = "kept whole"
        elif (rel, name) in pending:
            note = "still to cut (listed)"
        else:
            note = "no reason given"
            bare += 1
        print(f"{count:4d}  {name}  ({rel}:{first})  {note}")
    long_now = {(rel, name) for count, rel, first, name, kept in found}
    done = sorted(pending - long_now)
    for rel, name in done:
        print(f"listed as still to cut, but no longer over {args.over} lines: {name} ({rel}): take it off the list")
    if args.check and (bare or done):
        if bare:
            print(f"{bare} function(s) over {args.over} lines without a '{KEPT_WHOLE}' comment right above: "
                  "cut them into named steps, or say why they are kept whole")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
