#!/usr/bin/env python3
"""The classes of the program with the most non-static data members.

Keeps an eye on the rule that no class grows past about 30 data members:
lists the classes and structs (nested ones as Outer::Inner) of every C++
file of the source tree except tests/ and build*/, most members first.

    scripts/count-members.py            # the top 10
    scripts/count-members.py -n 25      # the top 25
    scripts/count-members.py --over 30  # only those above 30; exit 1 if any

A member is a declaration in the class's own body that is no function, type,
alias, friend or static; `int a, b;` counts two. The reading is textual (no
preprocessor), which is enough for this code base's style.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
SKIPPED_TOP = ("tests", ".git")

ACCESS = re.compile(r"^\s*(?:(?:public|protected|private)(?:\s+(?:slots|Q_SLOTS))?|signals|Q_SIGNALS)\s*:(?!:)")
# Qt's and the project's macros that stand alone in a class body, without a
# semicolon of their own (Q_OBJECT) or with arguments (Q_PROPERTY(...)).
MACRO = re.compile(r"^\s*Q_[A-Z_]+\b\s*(\((?:[^()]|\([^()]*\))*\))?")
CLASS_HEAD = re.compile(r"\b(class|struct|union)\s+(?:alignas\s*\([^)]*\)\s*)?(?:[A-Z][A-Z0-9_]*\s+)*(\w+(?:::\w+)*)\s*(?:final\s*)?(?::[^;{()]*)?\{")
SKIP_WORDS = {"using", "typedef", "friend", "static", "template", "enum", "class", "struct", "union",
              "static_assert", "namespace", "operator"}


def strip_code(text):
    """The text without comments, string and character literals (kept as
    blanks of the same length, so offsets and lines stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    text = "".join(out)
    # Preprocessor lines (with their continuations) are no declarations.
    return re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def matching(text, i, open_c="{", close_c="}"):
    """The index just past the bracket that closes the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_c:
            depth += 1
        elif text[j] == close_c:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def drop_templates(decl):
    """decl without template argument lists (nested <...>)."""
    out, depth = [], 0
    for c in decl:
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def split_top(decl, sep):
    parts, depth, cur = [], 0, []
    for c in decl:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == sep and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    parts.append("".join(cur))
    return parts


def clean_statement(stmt):
    while True:
        s = ACCESS.sub("", stmt, count=1)
        s = MACRO.sub("", s, count=1) if MACRO.match(s) else s
        if s == stmt:
            return stmt.strip()
        stmt = s


def members_of(stmt):
    """The names a declaration statement adds as non-static data members."""
    stmt = clean_statement(stmt)
    if not stmt:
        return []
    words = re.findall(r"[A-Za-z_]\w*", stmt)
    if not words or words[0] in SKIP_WORDS or "static" in words or "operator" in words:
        return []
    decl = drop_templates(stmt)
    names = []
    for part in split_top(decl, ","):
        part = split_top(part, "=")[0]
        part = re.sub(r"\{.*\}", " ", part, flags=re.S)
        if "(" in part and not re.search(r"\(\s*[&*]", part):
            return []  # a function (or a constructor, or a destructor)
        part = re.sub(r"\[[^\]]*\]", " ", part)  # array sizes
        part = re.sub(r":\s*\w+\s*$", " ", part)  # bit fields
        ids = re.findall(r"[A-Za-z_]\w*", part)
        if len(ids) < 1:
            continue
        names.append(ids[-1])
    # A lone word (a macro such as Q_OBJECT left over) is no declaration.
    if len(names) == 1 and len(re.findall(r"[A-Za-z_]\w*", drop_templates(stmt))) < 2:
        return []
    return names


def scan_body(text, start, end, prefix, path, line_of, found):
    """Reads the body text[start:end] of the class `prefix`, records its
    members and the classes nested in it."""
    count, names = 0, []
    stmt_start = start
    i = start
    while i < end:
        c = text[i]
        if c == "{":
            stmt = text[stmt_start:i]
            head = CLASS_HEAD.search(text, stmt_start, i + 1)
            if head and head.end() == i + 1 and not re.search(r"\benum\s*$", text[stmt_start:head.start()]):
                close = matching(text, i)
                scan_body(text, i + 1, close - 1, prefix + "::" + head.group(2), path, line_of, found)
                # "struct {...} x;" declares members after the body.
                j = text.find(";", close, end)
                j = end if j < 0 else j
                tail = text[close:j].strip()
                if tail and re.match(r"^[A-Za-z_]", tail):
                    extra = [n for n in re.findall(r"[A-Za-z_]\w*", tail)]
                    count += len(split_top(tail, ","))
                    names.extend(extra)
                i = j + 1
                stmt_start = i
                continue
            if re.search(r"\benum\b", clean_statement(stmt)):
                i = matching(text, i)
                continue  # an enum body; its ";" ends the statement
            if "(" in drop_templates(split_top(clean_statement(stmt), "=")[0]) and not re.search(r"=\s*$", stmt):
                # A function body; no ";" needed after it.
                i = matching(text, i)
                stmt_start = i
                continue
            i = matching(text, i)  # a brace initialiser, part of the statement
            continue
        if c == "(":
            i = matching(text, i, "(", ")")
            continue
        if c == ";":
            got = members_of(text[stmt_start:i])
            count += len(got)
            names.extend(got)
            stmt_start = i + 1
        elif c == ":" and ACCESS.match(text[stmt_start:i + 2] + " "):
            stmt_start = i + 1
        i += 1
    # Q_OBJECT and the like before a label leave no trace: labels reset above.
    found.append((count, prefix, path, line_of(start), names))


def classes_in(path, rel):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_code(f.read())
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def line_of(offset):
        lo, hi = 0, len(line_starts)
        while lo + 1 < hi:
            mid = (lo + hi) // 2
            if line_starts[mid] <= offset:
                lo = mid
            else:
                hi = mid
        return lo + 1

    found = []
    pos = 0
    while True:
        m = CLASS_HEAD.search(text, pos)
        if not m:
            break
        before = text[max(0, m.start() - 20):m.start()]
        if re.search(r"\benum\s*$", before):
            pos = m.end()
            continue
        close = matching(text, m.end() - 1)
        scan_body(text, m.end(), close - 1, m.group(2), rel, line_of, found)
        pos = close
    return found


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIPPED_TOP and not d.startswith("build")]
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(dirpath, name)
                yield full, os.path.relpath(full, root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", type=int, default=10, help="how many classes to list (default 10)")
    parser.add_argument("--over", type=int, default=None,
                        help="list only classes with more members than this; exit 1 when there are any")
    parser.add_argument("--names", action="store_true", help="also list the members' names")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    found = []
    for full, rel in source_files(root):
        found.extend(classes_in(full, rel))
    found.sort(key=lambda f: (-f[0], f[1], f[2]))
    if args.over is not None:
        found = [f for f in found if f[0] > args.over]
    else:
        found = found[:args.n]
    for count, name, rel, line, names in found:
        print(f"{count:4d}  {name}  ({rel}:{line})")
        if args.names:
            print("        " + ", ".join(names))
    return 1 if args.over is not None and found else 0


if __name__ == "__main__":
    sys.exit(main())
