"""What the catalogue scripts share: the sources that give texts to the
catalogue, and GNU gettext's own programs run on them (xgettext extracts,
msgmerge merges, msgattrib selects, msgen and msgfmt compile). A compiled
catalogue (.mo) is read back here as a dict of key to translation; the key is
the English text, after its context and \\x04 when it has one.
"""

import os
import struct
import subprocess

FOLDERS = ("app", "batch", "service", "platform")

# What xgettext is told to extract: tr("text", ...), tr_noop("text") and
# tr_noop_ctx("context", "text"), and the refusals of a list, marked
# tr_refusal("text", ...) and tr_noop_refusal("text").
REFUSAL_KEYWORDS = ("--keyword=tr_refusal", "--keyword=tr_noop_refusal")
KEYWORDS = ("--keyword=tr", "--keyword=tr_noop", "--keyword=tr_noop_ctx:1c,2") + REFUSAL_KEYWORDS


class ToolError(Exception):
    pass


def run(*command, text=b""):
    """The standard output of a gettext program given `text` on its input."""
    done = subprocess.run(command, input=text, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise ToolError(f"{command[0]} failed ({done.returncode}): "
                        f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def sources(root, folders=FOLDERS):
    found = []
    for folder in folders:
        for base, _, names in os.walk(os.path.join(root, folder)):
            found += [os.path.join(base, n) for n in names if n.endswith((".cpp", ".h"))]
    return sorted(os.path.relpath(f, root) for f in found)


def extract(root, folders=None, *options):
    """The template (.pot) of the texts the sources give to the catalogue,
    xgettext joining adjacent literals as the compiler does. Its header says
    UTF-8 and nothing else: xgettext's own would add its dates and addresses
    to a catalogue's header, and leaves the charset open when every text is
    ASCII (the empty literal, which --extract-all finds, is that header)."""
    pot = run("xgettext", "--language=C++", "--from-code=UTF-8", *KEYWORDS, *options,
              "--no-wrap", "--add-location=file", "--directory=" + root, "--output=-",
              *sources(root, folders or FOLDERS))
    return (b'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n' +
            pot.partition(b"\n\n")[2])


def compiled(po_text, *options):
    """The translated, not fuzzy entries of a PO text, as msgfmt compiles them
    (`options` may add the fuzzy ones)."""
    if not po_text.strip():
        return {}
    mo = run("msgfmt", *options, "--output-file=-", "-", text=po_text)
    order = "<" if mo[:4] == b"\xde\x12\x04\x95" else ">"
    _, count, keys_at, values_at = struct.unpack(order + "4I", mo[4:20])
    entries = {}
    for i in range(count):
        key_length, key_offset = struct.unpack(order + "2I", mo[keys_at + 8 * i:][:8])
        value_length, value_offset = struct.unpack(order + "2I", mo[values_at + 8 * i:][:8])
        key = mo[key_offset:key_offset + key_length].decode("utf-8")
        if "\0" in key:
            raise ToolError(f"plural forms are not used here: {key!r}")
        if key:  # not the header
            entries[key] = mo[value_offset:value_offset + value_length].decode("utf-8")
    return entries


def keys(po_text):
    """Every key of a PO or POT text, translated or not."""
    if not po_text.strip():
        return []
    return sorted(compiled(run("msgen", "-", text=po_text), "--use-fuzzy"))
