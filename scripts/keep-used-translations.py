#!/usr/bin/env python3
"""Second half of update-translations.sh.

lupdate only sees tr() and the translate calls it knows; many texts of this
program are looked up through small helpers under a fixed context (the start
screen's pages share the screen's texts, the review's loading bar the review's,
the record readers the backup's). lupdate marks those "vanished" and would drop
their translations. This step keeps every entry lupdate could not find whose
text is still a string literal in the C++ code, and removes the rest: texts that
left the code or live on only in a form (.ui texts are always found by lupdate,
under the form that holds them now).

An entry that had no translation yet is not kept by lupdate at all: given the
file as it was before lupdate, such entries still used are put back (so the
translators still see them).

Usage: keep-used-translations.py TS_FILE TS_BEFORE_LUPDATE SOURCE_DIR...
"""
import os
import re
import sys
from xml.sax.saxutils import unescape

XML_ENTITIES = {"&quot;": '"', "&apos;": "'"}
LITERAL_RUN = re.compile(r'(?:(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"\s*)+')
ONE_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "'": "'", "\\": "\\", "?": "?", "a": "\a",
                  "b": "\b", "f": "\f", "v": "\v"}


def c_unescape(body):
    """The bytes a C++ narrow literal holds (sources are UTF-8), decoded."""
    out = bytearray()
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out += ch.encode("utf-8")
            i += 1
            continue
        nxt = body[i + 1]
        if nxt in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[nxt].encode("utf-8")
            i += 2
        elif nxt in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif nxt == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif nxt in "uU":
            n = 4 if nxt == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8")
            i += 2 + n
        else:
            out += nxt.encode("utf-8")
            i += 2
    return out.decode("utf-8", errors="replace")


def code_literals(dirs):
    """Every string literal of the C++ sources, adjacent pieces joined."""
    found = set()
    for top in dirs:
        for root, _, files in os.walk(top):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                text = re.sub(r"//[^\n]*", "", text)
                for run in LITERAL_RUN.finditer(text):
                    found.add("".join(c_unescape(m.group(1)) for m in ONE_LITERAL.finditer(run.group(0))))
    return found


MESSAGE = re.compile(r"[ \t]*<message(?: [^>]*)?>.*?</message>\n", re.S)
CONTEXT = re.compile(r"<context>\s*<name>([^<]*)</name>\n(.*?)</context>\n", re.S)


def source_of(block):
    return unescape(re.search(r"<source>(.*?)</source>", block, re.S).group(1), XML_ENTITIES)


def messages_by_context(ts):
    return {m.group(1): [b.group(0) for b in MESSAGE.finditer(m.group(2))] for m in CONTEXT.finditer(ts)}


def put_back(ts, before, literals):
    """Entries of the file before lupdate that lupdate left out although the
    code still uses their text; appended to their context (made if gone)."""
    after = messages_by_context(ts)
    returned = 0
    for context, blocks in messages_by_context(before).items():
        present = {source_of(b) for b in after.get(context, [])}
        missing = [b for b in blocks if source_of(b) not in present and source_of(b) in literals]
        if not missing:
            continue
        returned += len(missing)
        if context in after:
            m = re.search(r"<context>\s*<name>%s</name>\n.*?(?=</context>\n)" % re.escape(context), ts, re.S)
            ts = ts[:m.end()] + "".join(missing) + ts[m.end():]
        else:
            ts = ts.replace("</TS>", "<context>\n    <name>%s</name>\n%s</context>\n</TS>" % (context, "".join(missing)), 1)
    return ts, returned


def main():
    ts_path, before_path, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
    literals = code_literals(dirs)
    with open(ts_path, encoding="utf-8") as f:
        ts = f.read()
    with open(before_path, encoding="utf-8") as f:
        before = f.read()
    kept = dropped = 0

    def message(m):
        nonlocal kept, dropped
        block = m.group(0)
        state = re.search(r'<translation type="(vanished|obsolete)"', block)
        if not state:
            return block
        source = unescape(re.search(r"<source>(.*?)</source>", block, re.S).group(1), XML_ENTITIES)
        if source in literals:
            kept += 1
            # Still in use: a vanished (finished) entry is finished again, an
            # obsolete (unfinished) one unfinished.
            if state.group(1) == "vanished":
                return block.replace('<translation type="vanished"', "<translation", 1)
            return block.replace('<translation type="obsolete"', '<translation type="unfinished"', 1)
        dropped += 1
        return ""

    ts = MESSAGE.sub(message, ts)
    ts = re.sub(r"<context>\s*<name>[^<]*</name>\s*</context>\n", "", ts)
    ts, returned = put_back(ts, before, literals)
    with open(ts_path, "w", encoding="utf-8") as f:
        f.write(ts)
    print(f"{ts_path}: kept {kept} entries lupdate did not find but the code still uses, "
          f"put back {returned} untranslated ones, dropped {dropped}")


if __name__ == "__main__":
    main()
