"""Reading the message catalogues in po/ (GNU gettext PO files).

Only what the catalogues use is accepted: msgid/msgstr pairs, each with an
optional msgctxt, with comments, the "fuzzy" flag and continuation lines;
plural forms are refused rather than misread. Shared by the build's
generator and the catalogue check.
"""

import re

PLACEHOLDER = re.compile(r"\{[0-9]+\}")

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b",
            "f": "\f", "v": "\v"}


class PoError(Exception):
    pass


class Entry:
    def __init__(self, line):
        self.line = line  # line number of its msgid
        self.context = None  # its msgctxt, when it has one
        self.msgid = None
        self.msgstr = None
        self.fuzzy = False
        self.references = []

    @property
    def key(self):
        """What the program looks the entry up by: the msgid, after its context
        and \x04 when it has one, as gettext keys a catalogue."""
        return self.msgid if self.context is None else self.context + "\x04" + self.msgid

    def describe(self):
        """The entry named in a problem report."""
        return repr(self.msgid) if self.context is None else \
            f"{self.msgid!r} (context {self.context!r})"


def _unquote(text, path, number):
    text = text.strip()
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise PoError(f"{path}:{number}: expected a quoted text")
    body = text[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in _ESCAPES:
                raise PoError(f"{path}:{number}: unknown escape in {text}")
            out.append(_ESCAPES[body[i + 1]])
            i += 2
            continue
        if c == '"':
            raise PoError(f"{path}:{number}: unescaped quote in {text}")
        out.append(c)
        i += 1
    return "".join(out)


def read_po(path):
    """The entries of the PO file at `path`, the header entry (msgid "") left out."""
    entries = []
    entry = None
    field = None
    flags = set()
    references = []

    def start(number):
        nonlocal entry, flags, references
        finish()
        entry = Entry(number)
        entry.fuzzy = "fuzzy" in flags
        entry.references = references
        flags = set()
        references = []

    def finish():
        nonlocal entry
        if entry is not None:
            if entry.msgid is None:
                raise PoError(f"{path}:{entry.line}: msgctxt without msgid")
            if entry.msgstr is None:
                raise PoError(f"{path}:{entry.line}: msgid without msgstr")
            if entry.msgid != "":
                entries.append(entry)
        entry = None

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            stripped = line.strip()
            if stripped.startswith("#,"):
                finish()
                flags.update(flag.strip() for flag in stripped[2:].split(","))
            elif stripped.startswith("#:"):
                finish()
                references.extend(stripped[2:].split())
            elif stripped.startswith("#") or not stripped:
                continue  # translator comments, obsolete entries (#~), blank lines
            elif stripped.startswith("msgid_plural") or stripped.startswith("msgstr["):
                raise PoError(f"{path}:{number}: plural forms are not used here")
            elif stripped.startswith("msgctxt "):
                start(number)
                entry.context = _unquote(stripped[8:], path, number)
                field = "context"
            elif stripped.startswith("msgid "):
                if entry is None or entry.msgid is not None or entry.context is None:
                    start(number)
                entry.line = number
                entry.msgid = _unquote(stripped[6:], path, number)
                field = "msgid"
            elif stripped.startswith("msgstr "):
                if entry is None or entry.msgstr is not None:
                    raise PoError(f"{path}:{number}: msgstr without its msgid")
                entry.msgstr = _unquote(stripped[7:], path, number)
                field = "msgstr"
            elif stripped.startswith('"'):
                if entry is None:
                    raise PoError(f"{path}:{number}: text outside an entry")
                setattr(entry, field, getattr(entry, field) + _unquote(stripped, path, number))
            else:
                raise PoError(f"{path}:{number}: cannot read this line")
        finish()

    seen = {}
    for e in entries:
        if e.key in seen:
            raise PoError(f"{path}:{e.line}: msgid repeated from line {seen[e.key]}: "
                          f"{e.describe()}")
        seen[e.key] = e.line
    return entries


def placeholders(text):
    return set(PLACEHOLDER.findall(text))
