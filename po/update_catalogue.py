#!/usr/bin/env python3
"""Brings a catalogue up to date with the sources: update_catalogue.py SOURCE_DIR PO

Keeps every translation and the header comment, adds each new text given to
tr() or tr_noop(), or to tr_noop_ctx() under its context, with an empty msgstr
for the translator, drops entries that no source uses, and writes the entries
grouped by source file as the file's header describes. Run it after adding
messages or merging branches; the catalogue check then names what still needs
a translation.
"""

import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_catalogue import extract  # noqa: E402
from po_entries import PoError, read_po  # noqa: E402


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") \
        .replace("\t", "\\t") + '"'


def header_of(path):
    """The file's text through its header entry (msgid ""): comments and the entry."""
    lines = []
    in_header = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            text = line.strip()
            if in_header and not (text.startswith("msgstr") or text.startswith('"')):
                break
            in_header = in_header or text == 'msgid ""'
            lines.append(line)
    return "".join(lines).rstrip("\n") + "\n\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: update_catalogue.py SOURCE_DIR PO")
    root, po_path = sys.argv[1], sys.argv[2]
    try:
        translated = {e.key: e for e in read_po(po_path)}
        messages = extract(root)
    except PoError as error:
        sys.exit(str(error))
    groups = collections.defaultdict(list)
    for m in messages:
        files = list(dict.fromkeys(r.rsplit(":", 1)[0] for r in m.references))
        first_line = int(m.references[0].rsplit(":", 1)[1])
        groups[files[0]].append((first_line, files, m.context or "", m.msgid, m.key))
    out = [header_of(po_path)]
    added = 0
    for source in sorted(groups):
        out.append("# ---- %s\n" % source)
        for _, files, context, msgid, key in sorted(groups[source]):
            old = translated.get(key)
            added += old is None
            out.append("#: %s\n" % " ".join(files))
            if old is not None and old.fuzzy:
                out.append("#, fuzzy\n")
            if key != msgid:
                out.append("msgctxt %s\n" % quoted(context))
            out.append("msgid %s\nmsgstr %s\n\n" %
                       (quoted(msgid), quoted(old.msgstr if old else "")))
    with open(po_path, "w", encoding="utf-8") as f:
        f.write("".join(out).rstrip("\n") + "\n")
    dropped = len(set(translated) - {m.key for m in messages})
    print("%d messages: %d added untranslated, %d unused entries dropped" %
          (len(messages), added, dropped))


if __name__ == "__main__":
    main()
