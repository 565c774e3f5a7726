#!/usr/bin/env python3
"""Fails when the guide for staff quotes a message the tool cannot show.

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
"""
import gettext
import os
import re
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]

FILLED = "……"


def translations():
    """The catalogue's translations outside any context, as msgfmt compiles them."""
    with tempfile.TemporaryDirectory() as folder:
        mo = os.path.join(folder, "zh_CN.mo")
        subprocess.run(["msgfmt", "-o", mo, os.path.join(SOURCE, "po", "zh_CN.po")], check=True)
        with open(mo, "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog
    # Plural forms come as (msgid, n) keys; a context as "context\x04msgid".
    return [text for key, text in catalog.items()
            if isinstance(key, str) and key and "\x04" not in key and text]


def catalogue_patterns():
    patterns = []
    for msgstr in translations():
        fixed = re.sub(r"\{[0-9]+\}", "", msgstr)
        if not re.search(r"[0-9A-Za-z\u4e00-\u9fff]", fixed):
            continue
        parts = re.split(r"\{[0-9]+\}", msgstr)
        patterns.append((msgstr, re.compile("(.*)".join(re.escape(p) for p in parts),
                                            re.DOTALL)))
    return patterns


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
    patterns = catalogue_patterns()
    problems = 0
    listed = quotes(guide)
    if not listed:
        print("the guide has no table of errors")
        return 1
    for quote in listed:
        forms = [quote]
        if quote.startswith(FILLED + "："):
            forms.append(quote[len(FILLED + "："):])
        if not any(p.fullmatch(form) for form in forms for _, p in patterns):
            print(f"the guide quotes a message the catalogue does not hold: {quote}")
            problems += 1
    print(f"{len(listed)} quotes, {problems} problems")
    return 1 if problems else 0


sys.exit(main())
