#!/usr/bin/env python3
"""Writes the C++ table of one message catalogue: make_catalogue.py PO OUT.cpp

The table holds the (key, translation) pairs of the PO file, as msgfmt
compiles it, sorted by the bytes of the key, so that the program finds a text
by binary search without building anything at run time. Fuzzy and
untranslated entries are left out (the English text is shown for them, as
gettext does); the catalogue check in ctest fails on them. Runs on the build
host, whatever the target system.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gettext_tools import ToolError, compiled  # noqa: E402


def cxx_literal(text):
    # Octal escapes of every byte outside printable ASCII: the table is plain
    # ASCII whatever the compiler's source charset, and no following hex digit
    # can run on into an escape.
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\?':
            out.append("\\" + c)
        elif 0x20 <= byte < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_catalogue.py PO OUT.cpp")
    source, target = sys.argv[1], sys.argv[2]
    try:
        with open(source, "rb") as f:
            entries = compiled(f.read())
    except ToolError as error:
        sys.exit(f"{source}: {error}")
    pairs = sorted(entries.items(), key=lambda pair: pair[0].encode("utf-8"))
    lines = [
        "// Generated from " + os.path.basename(source) + " by po/make_catalogue.py; do not edit.",
        '#include "platform/lang/catalogue.h"',
        "",
        "namespace offerscan {",
        "namespace {",
        "constexpr CatalogueEntry kEntries[] = {",
    ]
    for key, translated in pairs:
        lines.append("    {" + cxx_literal(key) + ", " + cxx_literal(translated) + "},")
    if not pairs:
        lines.append('    {"", ""},')
    lines += [
        "};",
        "}  // namespace",
        "",
        "std::span<const CatalogueEntry> chinese_catalogue() {",
        "  return std::span<const CatalogueEntry>(kEntries).first(%d);" % len(pairs),
        "}",
        "",
        "}  // namespace offerscan",
        "",
    ]
    text = "\n".join(lines)
    # Rewriting an unchanged file would only make everything that links it rebuild.
    try:
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
