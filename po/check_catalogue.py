#!/usr/bin/env python3
"""Fails when the Chinese catalogue and the program's messages disagree.

check_catalogue.py SOURCE_DIR PO

Every text that the sources pass to tr() or mark with tr_noop() (found by
xgettext, which joins adjacent literals as the compiler does) must have an
entry in PO with a translation that is not fuzzy and that holds the same set
of {0}, {1}, ... placeholders; an entry that no source uses any more fails
too, so that translators are not left working on dead texts.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_entries import PoError, placeholders, read_po  # noqa: E402

FOLDERS = ("app", "batch", "service", "platform")


def sources(root):
    found = []
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            found += [os.path.relpath(os.path.join(base, n), root) for n in names
                      if n.endswith((".cpp", ".h"))]
    return sorted(found)


def extract(root):
    with tempfile.TemporaryDirectory() as scratch:
        pot = os.path.join(scratch, "messages.pot")
        subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=tr",
                        "--keyword=tr_noop", "--no-wrap", "--output", pot, *sources(root)],
                       cwd=root, check=True)
        if not os.path.exists(pot):  # xgettext writes nothing when it finds nothing
            return []
        return read_po(pot)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_catalogue.py SOURCE_DIR PO")
    root, po_path = sys.argv[1], sys.argv[2]
    try:
        wanted = extract(root)
        have = {e.msgid: e for e in read_po(po_path)}
    except (PoError, subprocess.CalledProcessError) as error:
        sys.exit(str(error))

    problems = []
    for message in wanted:
        where = " ".join(message.references)
        entry = have.get(message.msgid)
        if entry is None:
            problems.append(f"{where}: no entry for {message.msgid!r}")
        elif not entry.msgstr:
            problems.append(f"{po_path}:{entry.line}: no translation of {message.msgid!r}")
        elif entry.fuzzy:
            problems.append(f"{po_path}:{entry.line}: fuzzy translation of {message.msgid!r}")
        elif placeholders(entry.msgstr) != placeholders(entry.msgid):
            problems.append(f"{po_path}:{entry.line}: placeholders differ: {message.msgid!r} has "
                            f"{sorted(placeholders(entry.msgid))}, its translation "
                            f"{sorted(placeholders(entry.msgstr))}")
    used = {m.msgid for m in wanted}
    for msgid, entry in have.items():
        if msgid not in used:
            problems.append(f"{po_path}:{entry.line}: no source uses {msgid!r}")
    for problem in problems:
        print(problem)
    print(f"{len(wanted)} messages, {len(have)} entries, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
