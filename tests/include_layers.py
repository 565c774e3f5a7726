#!/usr/bin/env python3
"""Fails on an #include that crosses the layers the wrong way.

The layers, lowest first (CMakeLists.txt links the libraries in the same
order):

  platform/error.h            base: the error kinds, includes nothing of ours
  platform/text               base
  platform/lang               text, base
  platform/os                 lang, text, base
  platform/http, platform/xlsx  os and below; neither includes the other
  platform/lists              xlsx, os and below
  service/                    any of platform/
  batch/                      service/ and platform/
  app/                        everything

An include is classified by the file it names, resolved next to the including
file first and from the top of the tree second, so "../batch/x.h" counts as
batch/. Headers of the system and of libraries are not ours and pass.

Usage: include_layers.py SOURCE_DIR       checks the tree, lists each offence
       include_layers.py --self-test      plants an offence of every kind in a
                                          temporary tree and expects each found

It reads sources only, so one run (on Linux) covers both builds.
"""
import os
import re
import sys
import tempfile

PLATFORM_BELOW = {
    "base": set(),
    "text": {"base"},
    "lang": {"text", "base"},
    "os": {"lang", "text", "base"},
    "http": {"os", "lang", "text", "base"},
    "xlsx": {"os", "lang", "text", "base"},
    "lists": {"xlsx", "os", "lang", "text", "base"},
}
PLATFORM = {"platform/" + name for name in PLATFORM_BELOW}
ALLOWED = {"platform/" + name: {"platform/" + below for below in below_set} | {"platform/" + name}
           for name, below_set in PLATFORM_BELOW.items()}
ALLOWED["service"] = PLATFORM | {"service"}
ALLOWED["batch"] = PLATFORM | {"service", "batch"}
ALLOWED["app"] = PLATFORM | {"service", "batch", "app"}

CHECKED_FOLDERS = ("platform", "service", "batch", "app")
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def layer_of(relative):
    """The layer of a path relative to the top of the tree, or None."""
    parts = relative.replace(os.sep, "/").split("/")
    if parts[0] == "platform":
        if len(parts) == 2:
            return "platform/base"  # files directly in platform/, such as error.h
        return "platform/" + parts[1] if "platform/" + parts[1] in ALLOWED else "platform/?" + parts[1]
    if parts[0] in ("service", "batch", "app"):
        return parts[0]
    return None


def resolve(root, including, name):
    """The included file relative to the top of the tree, or None when not ours."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.exists(beside) and os.path.commonpath([root, beside]) == root:
        return os.path.relpath(beside, root)
    relative = os.path.normpath(name)
    if relative.startswith(".."):
        return None
    return relative


def offences(root):
    root = os.path.abspath(root)
    found = []
    for folder in CHECKED_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, file_name)
                relative = os.path.relpath(path, root)
                own = layer_of(relative)
                if own not in ALLOWED:
                    found.append(f"{relative}: platform/ holds a folder the layers do not name")
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(root, path, match.group(1))
                        theirs = layer_of(target) if target else None
                        if theirs is not None and theirs not in ALLOWED[own]:
                            found.append(f"{relative}:{number}: {own} includes {match.group(1)} ({theirs})")
    return found


def self_test():
    # (file, its text, whether it offends)
    tree = [
        ("platform/error.h", "#include <stdexcept>\n", False),
        ("platform/text/utf8.h", '#include "platform/error.h"\n', False),
        ("platform/text/bad.cpp", '#include "platform/lang/message.h"\n', True),
        ("platform/lang/message.cpp", '#include "platform/text/utf8.h"\n', False),
        ("platform/lang/message.h", "\n", False),
        ("platform/lang/bad.cpp", '#include "platform/os/user_language.h"\n', True),
        ("platform/os/user_language.h", "\n", False),
        ("platform/os/console.cpp", '#include "platform/lang/message.h"\n#include <windows.h>\n', False),
        ("platform/os/bad.cpp", '#include "platform/xlsx/workbook.h"\n', True),
        ("platform/os/bad_batch.cpp", '  #  include "batch/driver.h"\n', True),
        ("platform/os/bad_relative.cpp", '#include "../../app/thing.h"\n', True),
        ("platform/xlsx/workbook.h", '#include "platform/os/user_language.h"\n', False),
        ("platform/xlsx/bad.cpp", '#include "platform/http/http_client.h"\n', True),
        ("platform/http/http_client.h", "\n", False),
        ("platform/http/bad.cpp", '#include "platform/xlsx/workbook.h"\n', True),
        ("platform/http/bad_service.cpp", '#include "service/query.h"\n', True),
        ("platform/lists/list.cpp", '#include "platform/xlsx/workbook.h"\n', False),
        ("platform/lists/bad.cpp", '#include "platform/http/http_client.h"\n', True),
        ("platform/gui/window.cpp", "\n", True),
        ("service/query.h", '#include "platform/http/http_client.h"\n', False),
        ("service/bad.cpp", '#include "batch/driver.h"\n', True),
        ("service/bad_app.cpp", '#include <app/thing.h>\n', True),
        ("batch/driver.h", '#include "service/query.h"\n#include "platform/lists/list.h"\n', False),
        ("batch/bad.cpp", '#include "app/thing.h"\n', True),
        ("app/thing.h", '#include "batch/driver.h"\n', False),
    ]
    with tempfile.TemporaryDirectory() as root:
        for relative, text, _ in tree:
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        reported = offences(root)
    expected = sorted(relative for relative, _, offends in tree if offends)
    flagged = sorted({line.split(":")[0] for line in reported})
    if flagged != expected:
        print("self-test: expected offences in", expected)
        print("self-test: found", reported)
        return 1
    print(f"self-test: all {len(expected)} planted offences found, nothing else")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.split("\n\n")[0])
        return 2
    found = offences(sys.argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
