#!/usr/bin/env python3
"""Brings a catalogue up to date with the sources: update_catalogue.py SOURCE_DIR PO

xgettext extracts the texts given to tr() or tr_noop() (or their refusal
forms, tr_refusal() and tr_noop_refusal()), or to tr_noop_ctx()
under its context; msgmerge (no fuzzy matching) keeps every translation and
the header, adds each new text with an empty msgstr for the translator, and
msgattrib drops the entries no source uses. What gettext does not do is the
layout the file's header describes: each file's entries under a
"# ---- path" line, and each entry's files on one "#:" line. Run it after
adding messages or merging branches; the catalogue check then names what
still needs a translation.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gettext_tools import ToolError, extract, run  # noqa: E402


def grouped(text):
    out = []
    group = None
    for line in text.splitlines():
        if line.startswith("# ---- "):
            continue
        if line.startswith("#: "):
            if out and out[-1].startswith("#: "):  # msgmerge wraps long reference lines
                out[-1] += line[2:]
                continue
            source = line[3:].split()[0]
            if source != group:
                group = source
                out.append("# ---- " + source)
        out.append(line)
    return "\n".join(out).rstrip("\n") + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: update_catalogue.py SOURCE_DIR PO")
    root, po_path = sys.argv[1], sys.argv[2]
    try:
        merged = run("msgmerge", "--quiet", "--no-fuzzy-matching", "--no-wrap", po_path, "-",
                     text=extract(root))
        text = run("msgattrib", "--no-obsolete", "--no-wrap", "-", text=merged).decode("utf-8")
    except ToolError as error:
        sys.exit(str(error))
    with open(po_path, "w", encoding="utf-8") as f:
        f.write(grouped(text))


if __name__ == "__main__":
    main()
