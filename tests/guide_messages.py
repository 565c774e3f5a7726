#!/usr/bin/env python3
"""Fails when the guide for staff quotes a message the tool cannot show, or leaves out
a refusal that a phone list can get.

guide_messages.py SOURCE_DIR

Each quote in the first column of the guide's table of errors (docs/使用说明.md,
the table whose header begins "| 屏幕提示 |"; quotes apart are separated by
" / ") must be what one Chinese message of the catalogue (po/zh_CN.po, outside
the workbook's context) shows, where "……" in the quote stands for text the
message fills in ({0}, {1}, ...) or the system's own words after it. A quote
may begin with the file or number the line names ("……："), which the
message of a list or save failure does not hold itself.
A message made of placeholders and punctuation alone matches anything, and
is left out.

The other way: every refusal of a list, the texts the sources mark with tr_refusal() or
tr_noop_refusal() (the readers' and the list rules' reasons, found by xgettext), must be
what one quote of that table shows, in the same reading of "……", or what a quote's
"……" stands for when the quote is the more general ("部件 …… 已损坏（……）" names each
damaged part, whatever the brackets hold), so that the table, with its 原因 and 处理,
names each refusal a staff member can meet. A new refusal fails here until the guide
has its line.
"""
import gettext
import os
import re
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]

sys.path.insert(0, os.path.join(SOURCE, "po"))
from gettext_tools import REFUSAL_KEYWORDS, keys, run, sources  # noqa: E402

FILLED = "……"


def catalogue():
    """The catalogue's translations outside any context, by English, as msgfmt compiles
    them."""
    with tempfile.TemporaryDirectory() as folder:
        mo = os.path.join(folder, "zh_CN.mo")
        subprocess.run(["msgfmt", "-o", mo, os.path.join(SOURCE, "po", "zh_CN.po")], check=True)
        with open(mo, "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog
    # Plural forms come as (msgid, n) keys; a context as "context\x04msgid".
    return {key: text for key, text in catalog.items()
            if isinstance(key, str) and key and "\x04" not in key and text}


def pattern_of(msgstr):
    """What a quote of `msgstr` may show: "……" (or anything) where it has {0}, {1}, ..."""
    parts = re.split(r"\{[0-9]+\}", msgstr)
    return re.compile("(.*)".join(re.escape(p) for p in parts), re.DOTALL)


def catalogue_patterns(translated):
    patterns = []
    for msgstr in translated.values():
        fixed = re.sub(r"\{[0-9]+\}", "", msgstr)
        if not re.search(r"[0-9A-Za-z\u4e00-\u9fff]", fixed):
            continue
        patterns.append((msgstr, pattern_of(msgstr)))
    return patterns


def refusals():
    """The English of every refusal of a list that the sources mark."""
    pot = run("xgettext", "--language=C++", "--from-code=UTF-8", "--keyword", *REFUSAL_KEYWORDS,
              "--no-wrap", "--directory=" + SOURCE, "--output=-", *sources(SOURCE))
    return keys(b'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n' +
                pot.partition(b"\n\n")[2])


def quoted_pattern(quote):
    """What a quote stands for: anything where it shows "……"."""
    return re.compile("(.*)".join(re.escape(p) for p in quote.split(FILLED)), re.DOTALL)


def forms_of(quote):
    """The quote, and without the file or number a line begins with."""
    forms = [quote]
    if quote.startswith(FILLED + "："):
        forms.append(quote[len(FILLED + "："):])
    return forms


def quotes(guide):
    at = guide.index("| 屏幕提示 |")
    rows = guide[at:].split("\n")[2:]
    found = []
    for row in rows:
        if not row.startswith("| "):
            break
        cell = row[2:row.index(" |", 2)]
        found += [q.strip() for q in cell.split(" / ")]
    return found


def main():
    with open(os.path.join(SOURCE, "docs", "使用说明.md"), encoding="utf-8") as f:
        guide = f.read()
    translated = catalogue()
    patterns = catalogue_patterns(translated)
    problems = 0
    listed = quotes(guide)
    if not listed:
        print("the guide has no table of errors")
        return 1
    for quote in listed:
        if not any(p.fullmatch(form) for form in forms_of(quote) for _, p in patterns):
            print(f"the guide quotes a message the catalogue does not hold: {quote}")
            problems += 1
    marked = refusals()
    if not marked:
        print("no refusal of a list is marked in the sources")
        return 1
    for english in marked:
        chinese = translated.get(english)
        if chinese is None:
            print(f"a refusal of a list is not in the catalogue: {english}")
            problems += 1
            continue
        shown = pattern_of(chinese)
        if not any(shown.fullmatch(form) or quoted_pattern(form).fullmatch(chinese)
                   for quote in listed for form in forms_of(quote)):
            print(f"the guide's table of errors lacks a refusal of a list: {chinese}")
            problems += 1
    print(f"{len(listed)} quotes, {len(marked)} refusals of a list, {problems} problems")
    return 1 if problems else 0


sys.exit(main())
